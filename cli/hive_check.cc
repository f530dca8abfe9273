/*
 * Turns a RegHiveProblem into the user's message and checks both profile hives before a command
 * runs, printing each damaged one on stderr.
 */
#include "cli/hive_check.h"

#include <cstdio>

namespace qv::cli {

std::string HiveProblemText(const RegHiveProblem& p) {
  std::string where = p.line > 0 ? "line " + std::to_string(p.line) + ": " : "";
  std::string text;
  if (p.unreadable) {
    text = "the registry hive " + p.path + " cannot be read (" + where + p.what +
           "); nothing is read from it or written to it.\n"
           "  Put back a copy of it, or run 'qv reg repair' to start it afresh (the file\n"
           "  is kept beside it).\n";
  } else {
    text = "the registry hive " + p.path + " is damaged at " + where + p.what;
    if (p.moreLines > 0) text += " (and " + std::to_string(p.moreLines) + " more line(s))";
    text +=
        ".\n"
        "  The rest of it is read, but nothing is written to it until it is repaired:\n"
        "  correct the file, or run 'qv reg repair' to keep what can be read (the file\n"
        "  is kept beside it).\n";
  }
  return text;
}

bool ReportDamagedHives() {
  bool readable = true;
  std::shared_ptr<Registry> reg = Registry::Default();
  for (RegHive hive : {RegHive::kCurrentUser, RegHive::kLocalMachine}) {
    RegHiveProblem problem;
    // Only S_FALSE counts as damage, and only an unreadable hive makes the answer false; a partly
    // damaged one is reported and the command still runs.
    if (reg->check(hive, &problem) != S_FALSE) continue;
    std::fprintf(stderr, "qv: %s", HiveProblemText(problem).c_str());
    if (problem.unreadable) readable = false;
  }
  return readable;
}

}  // namespace qv::cli

// qv reg repair: writes a damaged registry hive anew with what can be read
// of it, the damaged file kept beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/hive_check.h"
#include "platform/registry.h"

namespace qv::cli {
namespace {

// Declared ahead so that kRepair below can name it as its run function.
int RunRepair(const std::vector<std::string>& args);

const Command kRepair = {
    "reg repair", "repair a damaged registry hive, keeping what can be read",
    "Usage: qv reg repair [HKCU|HKLM]\n"
    "\n"
    "A hive file (HKCU.reg, HKLM.reg in the profile) with lines that cannot be\n"
    "read is read only in part, and nothing is written to it, since that would\n"
    "drop the rest; one that is empty or no registry file is not read at all.\n"
    "Every command says so. This command copies each damaged hive file (or\n"
    "the one named) byte for byte to \"<file>.damaged-YYYYMMDD-HHMMSS\" beside\n"
    "it, then writes the hive anew with what could be read (an unreadable one\n"
    "as an empty hive). What was lost can be looked up in the copy and set\n"
    "again with 'qv reg set' or 'qv reg import'. Sound hives are left alone.\n"
    "\n"
    "Exit status: 0 every hive is sound now, 1 a hive could not be repaired,\n"
    "2 usage error.\n",
    RunRepair};
// Registers the command at static initialisation through RegisterCommand; the name "reg repair" is
// also what main compares against to skip the hive report before this command runs.
QV_COMMAND(kRepair.name, kRepair.summary, kRepair.help, kRepair.run);

int RunRepair(const std::vector<std::string>& args) {
  // With no argument both hives are handled, HKCU first; a named hive narrows the list to that
  // one.
  std::vector<RegHive> hives = {RegHive::kCurrentUser, RegHive::kLocalMachine};
  if (args.size() > 1) return Usage(kRepair, "at most one hive is named");
  if (args.size() == 1) {
    RegHive hive;
    std::string path;
    // A key path after the hive name, such as "HKCU\Software", fails as well, since only whole
    // hives are repaired.
    if (Failed(ParseRegKeyName(args[0], &hive, &path)) || !path.empty())
      return Usage(kRepair, "unknown hive '" + args[0] + "' (HKCU or HKLM)");
    hives = {hive};
  }
  std::shared_ptr<Registry> reg = Registry::Default();
  int rc = 0;
  for (RegHive hive : hives) {
    RegHiveProblem problem;
    // Only S_FALSE counts as damage; every other answer of check is printed as sound and the hive
    // is skipped.
    if (reg->check(hive, &problem) != S_FALSE) {
      std::printf("%s: sound\n", reg->hivePath(hive).c_str());
      continue;
    }
    // HiveProblemText ends its lines in "\n", so no newline is added here.
    std::fprintf(stderr, "qv: %s", HiveProblemText(problem).c_str());
    std::string saved;
    if (reg->repair(hive, &saved) != S_OK) {
      // saved may be set even when repair fails, and then the copy's name is shown; rc stays 1,
      // but the loop goes on to the next hive.
      rc = Fail("cannot repair " + problem.path + (saved.empty() ? "" : " (its copy: " + saved + ")"));
      continue;
    }
    // The path of the damaged file comes from the problem that check filled in, while sound hives
    // print hivePath.
    std::printf("%s: repaired; the damaged file is kept as %s\n", problem.path.c_str(),
                saved.c_str());
  }
  return rc;
}

}  // namespace
}  // namespace qv::cli

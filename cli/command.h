// The command table of the console program `qv`. Each command lives in a
// file of its own (cmd_<name>.cc) and registers itself with QV_COMMAND.
#pragma once

#include <string>
#include <vector>

namespace qv::cli {

// A command answers the process exit status: 0 success, 1 failure of the
// work, 2 a usage error.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;     // "addr", "pkt dump", "reg import", ...
  const char* summary;  // one line for `qv --help`
  const char* help;     // the whole text of `qv NAME --help`
  CommandFn run;
};

// Adds a command to the table; used by QV_COMMAND at static initialisation.
bool RegisterCommand(const Command& c);

// The registered commands, sorted by name.
const std::vector<Command>& Commands();

// True when args holds "--help" or "-h".
bool WantsHelp(const std::vector<std::string>& args);

// Prints "qv: <text>" on stderr and answers 2 (usage) or 1.
int Usage(const Command& c, const std::string& text);
int Fail(const std::string& text);

}  // namespace qv::cli

#define QV_CONCAT2(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT2(a, b)
#define QV_COMMAND(name, summary, help, fn)                     \
  static const bool QV_CONCAT(qv_registered_, __LINE__) =       \
      ::qv::cli::RegisterCommand({name, summary, help, fn})

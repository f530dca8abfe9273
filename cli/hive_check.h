// What every command says about a damaged registry hive of the profile:
// the file, the line at fault and what the user can do about it.
#pragma once

#include <string>

#include "platform/registry.h"

namespace qv::cli {

// The message for a damaged hive (no "qv: " before it; lines end with
// "\n"): the file, the line and what is wrong there, what the damage means
// for reading and writing, and what to do ("qv reg repair").
std::string HiveProblemText(const RegHiveProblem& problem);

// Before a command runs: prints HiveProblemText on stderr for each damaged
// hive of the profile. False when a hive cannot be read at all (then the
// command does not run: everything it read or wrote there would mislead).
bool ReportDamagedHives();

}  // namespace qv::cli

// The account of the last poll, send or make-packet command, as text
// (report_text.h), and the text of the last error or warning box of a
// gateway command: what a desktop host shows in its windows, the console
// host prints (see contract/gateway_console.h).
#pragma once

#include <string>

#include "ftn/engine/report_text.h"

namespace qv::ftn {

// The process-wide text of the last command ("" before any).
void SetLastCommandReport(std::string text);
const char* LastCommandReport();

// The process-wide text of the last error or warning box of a command (""
// when none since ClearLastCommandError).
void SetLastCommandError(std::string text);
void ClearLastCommandError();
const char* LastCommandError();

}  // namespace qv::ftn

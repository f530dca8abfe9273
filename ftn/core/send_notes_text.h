// What the conversion of an outgoing message changed (SendNotes), as lines
// for the user: what the gateway reports after a send and what `qv msg
// to-ftn` prints. Each line is "what value", the name padded to 11 columns
// and "\n" ended, as in every report of the gateway.
#pragma once

#include <string>

#include "ftn/core/ftn_message.h"

namespace qv::ftn {

// Appends the line "what value" to *out; nothing when `value` is empty.
void AppendReportLine(std::string* out, const char* what, const std::string& value);

// What the conversion changed of a message on its way out, one line each
// (the empty ones left out): shortened (the fields cut), text (an HTML
// part), not decoded (bad base64), charset (unknown), unmappable (the
// count of "?"), not sent (the MIME parts left out).
void AppendSendNotes(std::string* out, const SendNotes& notes);

}  // namespace qv::ftn

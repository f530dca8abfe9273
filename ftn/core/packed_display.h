// A packed message shown as text for a person: the header fields, then the
// message text with its kludges marked. Used by the console tools and by
// the tests that compare written messages with expected texts.
#pragma once

#include <string>
#include <string_view>

#include "ftn/core/packet_file.h"

namespace qv::ftn {

// The visible mark of the byte 0x01 that begins a kludge line.
inline constexpr std::string_view kKludgeMark = "^A";

// The message text for display: every line end (CR, or CR LF) becomes LF,
// the byte 0x01 becomes "^A", and the text is converted from code page 866
// to UTF-8.
std::string DisplayFtnText(std::string_view text866);

// The whole message, in UTF-8:
//   From: Ivan Petrov, 5020/1234
//   To: All, 5020/1
//   Subject: ...
//   Date: 12 Dec 26  18:35:11
//   Attributes: Private Local      ("-" when none)
//   (an empty line, then DisplayFtnText of the text)
std::string DisplayPackedMessage(const PackedMessage& message);

}  // namespace qv::ftn

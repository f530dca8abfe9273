// Reads single header values straight from the bytes of an Internet message,
// without parsing it: enough for the store's index (date, and whatever the
// duplicate key supplier reads) and for listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::client {

// Finds the first header called `name` (letter case ignored) in the header
// block of `message` (which ends at the first empty line). Continuation lines
// are unfolded (their line ends removed, their leading blanks kept) and the
// value is trimmed of blanks at both ends; the bytes are otherwise as stored.
// True when the header is present.
bool FindRawHeader(std::string_view message, std::string_view name, std::string* value);

// Reads a Date header as a mail client does: RFC 5322 dates ("Sat, 12 Dec
// 2026 18:10:58 +0300", zone names and comments allowed, two-digit years),
// the FTN form "12 Dec 26  18:10:58" and asctime's "Sat Dec 12 18:10:58 2026".
// A date without a zone is taken as UTC. True with the file time in *out.
bool ParseMailDate(std::string_view text, int64_t* out);

}  // namespace qv::client

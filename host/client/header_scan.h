// Reads single header values straight from the bytes of an Internet message,
// without parsing it: enough for the store's index (dupe key, date) and for
// listings.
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

// The header that carries the duplicate key of a message without MSGID (the
// gateway computes it from the FTN message), as eight hexadecimal digits.
inline constexpr char kDupeKeyHeader[] = "QV-FTN-DupeKey";

// The duplicate key of a stored message: CRC-32 of its "X-FTN-MSGID" value;
// without one (or with an empty one) the value of "QV-FTN-DupeKey"; 0 when
// it has neither.
uint32_t DupeKeyOf(std::string_view message);

// The duplicate key of an "X-FTN-MSGID" value as it stands after the colon:
// CRC-32 of the value unfolded and trimmed as FindRawHeader does (0 for an
// empty value). Whoever computes a key before the message is stored uses
// this, so that it equals the key the store keeps.
uint32_t DupeKeyOfValue(std::string_view rawValue);

// The "QV-FTN-DupeKey" value of a key ("%08X"), and the key of such a value
// (unfolded and trimmed as FindRawHeader does; 0 unless it is eight
// hexadecimal digits).
std::string FormatDupeKey(uint32_t key);
uint32_t ParseDupeKey(std::string_view rawValue);

// Reads a Date header as a mail client does: RFC 5322 dates ("Sat, 12 Dec
// 2026 18:10:58 +0300", zone names and comments allowed, two-digit years),
// the FTN form "12 Dec 26  18:10:58" and asctime's "Sat Dec 12 18:10:58 2026".
// A date without a zone is taken as UTC. True with the file time in *out.
bool ParseMailDate(std::string_view text, int64_t* out);

}  // namespace qv::client

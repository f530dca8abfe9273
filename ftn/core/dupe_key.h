// The duplicate key of a message: the gateway's rule, which it supplies to
// the store (client::Store::Open) and uses itself before a message is
// stored. A message with a MSGID is keyed by CRC-32 of its "X-FTN-MSGID"
// value; echomail without one by a CRC-32 of its contents, written to the
// stored message as "QV-FTN-DupeKey" so that the store finds it again. The
// keys are kept in the store files: none of these computations may change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ftn/core/ftn_message.h"

namespace qv::ftn {

// The header that carries the duplicate key of a message without MSGID, as
// eight hexadecimal digits.
inline constexpr char kDupeKeyHeader[] = "QV-FTN-DupeKey";

// The duplicate key of a stored message (its Internet text, read without
// parsing): CRC-32 of its "X-FTN-MSGID" value; without one (or with an empty
// one) the value of "QV-FTN-DupeKey"; 0 when it has neither. This is the
// function the gateway's openers give to client::Store::Open.
uint32_t StoredDupeKey(std::string_view message);

// The duplicate key of an "X-FTN-MSGID" value as it stands after the colon:
// CRC-32 of the value unfolded and trimmed as client::FindRawHeader does (0
// for an empty value). Whoever computes a key before the message is stored
// uses this, so that it equals the key the store keeps.
uint32_t DupeKeyOfValue(std::string_view rawValue);

// The "QV-FTN-DupeKey" value of a key ("%08X"), and the key of such a value
// (unfolded and trimmed as client::FindRawHeader does; 0 unless it is eight
// hexadecimal digits).
std::string FormatDupeKey(uint32_t key);
uint32_t ParseDupeKey(std::string_view rawValue);

// CRC-32 over the message as it was packed: the area (ASCII letters in
// upper case, as areas are matched), the from and to names, the subject,
// the date text and the lines of the text, each piece ended by a zero byte.
// The text's lines end at CR or LF; left out are empty lines, the AREA line
// and the SEEN-BY and PATH lines, which the nodes on the way change. Never
// 0 (a CRC of 0 becomes 1). The key is kept in the stored messages
// ("QV-FTN-DupeKey"): the computation must not change.
uint32_t ContentDupeKey(const FtnMessage& message);

}  // namespace qv::ftn

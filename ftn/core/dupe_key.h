// The duplicate key of an echomail message that carries no MSGID, so that a
// packet received twice does not store it twice. Messages with a MSGID are
// keyed by it (client::DupeKeyOfValue) and never by this.
#pragma once

#include <cstdint>

#include "ftn/core/ftn_message.h"

namespace qv::ftn {

// CRC-32 over the message as it was packed: the area (ASCII letters in
// upper case, as areas are matched), the from and to names, the subject,
// the date text and the lines of the text, each piece ended by a zero byte.
// The text's lines end at CR or LF; left out are empty lines, the AREA line
// and the SEEN-BY and PATH lines, which the nodes on the way change. Never
// 0 (a CRC of 0 becomes 1). The key is kept in the stored messages
// ("QV-FTN-DupeKey"): the computation must not change.
uint32_t ContentDupeKey(const FtnMessage& message);

}  // namespace qv::ftn

// Reading the text of a received FTN message: the AREA line, the head of
// kludges, the body and the tail, and the control lines that become the
// stored message's "X-FTN-" headers.
#pragma once

#include "ftn/core/ftn_message.h"
#include "platform/status.h"

namespace qv::ftn {

// Splits message->text as SplitFtnText does (ftn_text.h: the line end,
// the AREA line, head, body and the closing block as tail) and fills area,
// lineEnd, doubleCr, head, body, tail, controlLines, codePage and warning:
//  - doubleCr: from the CR that ends the AREA line on (the start of the
//    text for netmail), the first two consecutive CRs are directly
//    followed by 0x01 ("AREA:X\r\r\x01MSGID: ...").
//  - Control lines, in text order: each kludge line of the head and of the
//    body, and each line of the tail. Empty lines are dropped.
//    Continuations: lines starting with "<" after an RFC-References line
//    are appended as "\r\n    " and the line; lines starting with
//    "SEEN-BY" (any case) after a SEEN-BY line are appended as "\r\n" and
//    the line. Other lines of the body never become control lines.
//  - codePage and warning: CharsetOfMessage (ftn_charset.h), which looks
//    at the names, subject and date as well: set them first (fromPacked
//    does).
// Never reads outside the text. S_OK; E_POINTER for null.
HRESULT parseFtnText(FtnMessage* message);

}  // namespace qv::ftn

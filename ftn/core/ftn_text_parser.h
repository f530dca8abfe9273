// Reading the text of a received FTN message: the AREA line, the head of
// kludges, the body and the tail, and the control lines that become the
// stored message's "X-FTN-" headers.
#pragma once

#include "ftn/core/ftn_message.h"
#include "platform/status.h"

namespace qv::ftn {

// Splits message->text (lines end at CR; an LF right after a CR belongs to
// the line end; a text without CR is one line) and fills area, doubleCr,
// head, body, tail and controlLines:
//  1. A first line starting with "AREA:" (any case) gives the area (the
//     rest of the line, trimmed) and is consumed; otherwise it is netmail.
//  2. doubleCr: from the CR that ends the AREA line on (the start of the
//     text for netmail), the first two consecutive CRs are directly
//     followed by 0x01 ("AREA:X\r\r\x01MSGID: ...").
//  3. Head: kludge and empty lines; each kludge becomes a control line. A
//     line starting with "<" right after an RFC-References kludge continues
//     it. The first other line begins the body.
//  4. Body: up to the first tail line (IsTailLine), else to the end.
//  5. Tail: every line to the end becomes a control line.
// Empty lines are dropped. Continuations: lines starting with "<" after an
// RFC-References line are appended as "\r\n    " and the line; lines
// starting with "SEEN-BY" (any case) after a SEEN-BY line are appended as
// "\r\n" and the line. Never reads outside the text. S_OK; E_POINTER for
// null.
HRESULT parseFtnText(FtnMessage* message);

}  // namespace qv::ftn

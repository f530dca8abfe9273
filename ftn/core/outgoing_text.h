// The text that a message written in the mail client sends through FTN:
// the message's readable text in code page 866, whatever MIME form it was
// written in.
#pragma once

#include <string>
#include <string_view>

#include "ftn/core/ftn_message.h"
#include "host/client/mime_message.h"
#include "platform/status.h"

namespace qv::ftn {

struct OutgoingText {
  std::string text;  // code page 866
  // The body went as stored: a single text/plain part in KOI8-R (or
  // without charset) and without transfer encoding, what the gateway's
  // own compose writes. Its Content-Type then still describes the text.
  bool asStored = false;
  bool found = false;  // the message has a text part
};

// The text of `mime` (loaded from `source`):
//  - as stored (see above): the body bytes converted from KOI8-R, byte for
//    byte as ever;
//  - otherwise the first text/plain part, else the first text/html part
//    without its tags, decoded from quoted-printable or base64 (base64
//    that is not valid goes as it stands) and converted from its charset
//    through iconv.
// Characters that code page 866 lacks become "?". `notes` gets the count
// of those, the parts not sent, the base64 that was not decoded, an
// unknown charset, an HTML source.
HRESULT BuildOutgoingText(std::string_view source, client::MimeMessage* mime,
                          OutgoingText* out, SendNotes* notes);

}  // namespace qv::ftn

// The text of a message as a reader sees it: the part that a mail reader
// shows, decoded from its transfer encoding and its charset, and the parts
// beside it.
//
//   MessageText t;
//   if (ReadMessageText(source, &t) == S_OK && t.found) Show(t.text);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qv::client {

struct MessageText {
  bool found = false;         // the message has a text part
  std::string text;           // UTF-8, without zero bytes
  std::string contentType;    // of the text part, lower case: "text/plain", "text/html"
  std::string charset;        // its charset parameter as written; "" without one
  std::string transferEncoding;  // its Content-Transfer-Encoding, lower case; "" without one
  bool fromHtml = false;      // the text is that of an HTML part without its tags
  bool wholeMessage = false;  // the text part is the message itself (no multipart)
  // The part's base64 is not valid base64: `text` holds its bytes as they
  // stand (taken in its charset).
  bool notDecoded = false;
  // Bytes that are not valid in the charset, or a charset that iconv does
  // not know (the bytes are then read as UTF-8): each such byte is U+FFFD.
  size_t invalidBytes = 0;
  bool unknownCharset = false;
  // Every other part of the message, in order: "type/subtype" followed by
  // " (file name)" when it has one.
  std::vector<std::string> otherParts;
};

// Reads the message `source`: the text part is the first part of type
// text/plain that is not an attachment (Content-Disposition "attachment"),
// else the first such part of type text/html, whose text is taken without
// its tags (HtmlToText); a message without Content-Type is text/plain.
// Quoted-printable and base64 are decoded; the charset is converted to
// UTF-8 through iconv (without a charset parameter: UTF-8 when the bytes
// are valid UTF-8, else the ANSI code page). A message/rfc822 part counts
// as one other part. S_OK (found false when no part is text); E_FAIL when `source`
// cannot be read as a message; E_POINTER for null.
HRESULT ReadMessageText(std::string_view source, MessageText* out);

// True when `encoded` is valid base64: the alphabet, line ends and blanks,
// "=" padding only at the end, the number of characters a multiple of four.
bool IsValidBase64(std::string_view encoded);

// `bytes` of the MIME charset `charset` in UTF-8; each byte not valid in it
// becomes U+FFFD and is counted in *invalid. False when iconv does not know
// the charset (*out then empty).
bool DecodeCharset(const std::string& charset, std::string_view bytes, std::string* out,
                   size_t* invalid);

}  // namespace qv::client

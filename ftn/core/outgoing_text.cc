/*
 * Picks the text that a mail-client message sends through FTN. A plain KOI8-R body is taken
 * straight from the message object; any other form goes through the text that ReadMessageText
 * extracts. Both paths end in code page 866, and the characters that could not be mapped are
 * counted into the caller's notes.
 */
#include "ftn/core/outgoing_text.h"

#include <algorithm>

#include "ftn/core/byte_codepage.h"
#include "ftn/core/text_trim.h"
#include "host/client/message_text.h"
#include "platform/codepage.h"

namespace qv::ftn {
namespace {

size_t CountQuestionMarks(std::string_view s) {
  return static_cast<size_t>(std::count(s.begin(), s.end(), '?'));
}

bool IsUnencoded(const std::string& cte) {
  return cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary";
}

// The text converted into code page 866; *unmappable counts the characters
// that became "?" on the way.
std::string To866(int from, std::string_view text, size_t* unmappable) {
  // The unmappable count is the growth in '?' characters. For "a?b" with one unconvertible
  // character, before is 1 and after is 2, which adds 1; a count that does not grow adds nothing.
  std::string out = ConvertBytes(from, kCodePage866, text);
  size_t before = CountQuestionMarks(text), after = CountQuestionMarks(out);
  *unmappable += after > before ? after - before : 0;
  return out;
}

}  // namespace

HRESULT BuildOutgoingText(std::string_view source, client::MimeMessage* mime, OutgoingText* out,
                          SendNotes* notes) {
  if (!mime || !out || !notes) return E_POINTER;
  *out = OutgoingText();
  client::MessageText t;
  HRESULT hr = client::ReadMessageText(source, &t);
  if (Failed(hr)) return hr;
  out->found = t.found;
  // Only this path reads the body from `mime` itself, and it leaves the other notes as they were.
  if (t.found && t.wholeMessage && t.contentType == "text/plain" &&
      (t.charset.empty() || EqualsNoCase(t.charset, "koi8-r")) &&
      IsUnencoded(t.transferEncoding)) {
    std::string body;
    mime->GetBody(&body);
    out->asStored = true;
    out->text = To866(kCodePageKoi8r, body, &notes->unmappable);
    return S_OK;
  }
  notes->partsLeftOut = t.otherParts;
  notes->notDecoded = t.notDecoded;
  notes->fromHtml = t.fromHtml;
  if (t.unknownCharset) notes->unknownCharset = t.charset;
  // Without a text part, found stays false and the text stays empty, but the notes above are
  // already set.
  if (!t.found) return S_OK;
  // Characters not valid in their charset arrive as U+FFFD and leave as "?".
  out->text = To866(kCodePageUtf8, t.text, &notes->unmappable);
  return S_OK;
}

}  // namespace qv::ftn

/*
 * Turns the source of a stored Internet message into an FTN message and hands it on for packing.
 * fromInternetMessage loads the source into a MimeMessage and reads headers through SourceHeaders,
 * which returns KOI8-R text. It cuts names and subject to the packed limits, refuses messages it
 * cannot send by setting notes.refusal, and fills the kludges, text and packed numbers. ToOutgoing
 * copies the result into an OutgoingMessage, and writeToPacket appends it. The only shared state
 * is a process-wide atomic counter that keeps new MSGID serials apart.
 */
#include "ftn/core/from_internet.h"

#include <atomic>
#include <cstdio>

#include "ftn/core/byte_codepage.h"
#include "ftn/core/ftn_address.h"
#include "ftn/core/ftn_time.h"
#include "ftn/core/outgoing_text.h"
#include "ftn/core/text_trim.h"
#include "host/client/mime_message.h"
#include "platform/codepage.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;
using client::TextForm;

// The counter is atomic, so calls from several threads, or in the same second with the same names,
// still get different serials.
std::atomic<uint32_t> g_msgidCounter{0};

std::string Format(const FtnAddress& a, HRESULT (FtnAddress::*form)(std::string*) const) {
  std::string out;
  (a.*form)(&out);
  return out;
}

// Local time minus UTC at `now`, in whole hours.
int LocalOffsetHours(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 3600);
}

class SourceHeaders {
 public:
  explicit SourceHeaders(MimeMessage* mime) : mime_(mime) {}
  // Presence is tested in the raw form, so it does not depend on code page conversion.
  bool has(std::string_view name) const {
    std::string v;
    return mime_->GetHeader(name, &v, TextForm::kRaw) == S_OK;
  }
  // The value in KOI8-R; empty when missing.
  std::string get(std::string_view name) const {
    std::string v;
    // A missing header and an empty one both read as "", so every fallback below treats them
    // alike.
    if (mime_->GetHeader(name, &v, TextForm::kAnsi) != S_OK) return "";
    return ConvertBytes(AnsiCodePage(), kCodePageKoi8r, v);
  }

 private:
  MimeMessage* mime_;
};

// Cuts a name or the subject (KOI8-R: one byte a character, as in code
// page 866) to what a packed message holds, without blanks at its end;
// notes the cut under `what`. Blanks at the end of a short one go too.
void FitField(std::string* field, size_t limit, const char* what, SendNotes* notes) {
  // One byte is one character here, so `limit` counts characters. A cut that leaves blanks at the
  // end loses them in the trim below.
  if (field->size() > limit) {
    field->resize(limit);
    notes->shortened.push_back(what);
  }
  field->resize(TrimEnd(*field).size());
}

HRESULT Refuse(FtnMessage* m, std::string text) {
  m->notes.refusal = std::move(text);
  return E_FAIL;
}

// For parts "image/png" and "application/pdf", this gives the base text followed by " It holds:
// image/png, application/pdf.". With no parts, only the base text is returned.
std::string NoTextText(const std::vector<std::string>& parts) {
  std::string list;
  for (const std::string& p : parts) list += (list.empty() ? "" : ", ") + p;
  return std::string(kNoTextPartText) + (list.empty() ? "" : " It holds: " + list + ".");
}

}  // namespace

uint32_t NextMsgidSerial(std::time_t now, std::string_view senderName,
                         std::string_view recipientName, std::string_view subject) {
  uint32_t crc = Crc32(TimeText(now));
  for (std::string_view s : {senderName, recipientName, subject})
    crc = Crc32Update(crc, s.data(), s.size());
  // The register is not finished before the counter is added. The first call adds 1, the next 2,
  // and so on.
  uint32_t reg = ~crc;  // the register, not finished
  uint32_t counter = g_msgidCounter.fetch_add(1) + 1;
  return ~(reg + counter);
}

HRESULT fromInternetMessage(std::string_view source, FtnMessage* m, std::time_t now) {
  if (!m) return E_POINTER;
  *m = FtnMessage();
  ComPtr<MimeMessage> mime = MimeMessage::Create();
  if (!mime || mime->Load(source) != S_OK) return E_FAIL;
  SourceHeaders h(mime.get());

  m->area = h.get("X-FTN-AREA");
  m->subject = h.get("Subject");

  // Recipient: netmail to an Internet mailbox goes through the gateway.
  std::string to = h.get("To");
  m->recipient.setFromText(to.c_str());
  if (!m->isEchomail() && !m->recipient.hasFtnAddress) {
    // The gateway delivers to Internet mailboxes only: a bare name would be
    // lost there.
    if (m->recipient.mailAddress.find('@') == std::string::npos)
      return Refuse(m, kNoRecipientAddressText);
    // The original To line is kept for the top of the text, and the recipient is replaced by the
    // gateway.
    m->redirectedTo = "To: " + to;
    m->recipient.setFromFtn(kDefaultGatewayName, kDefaultGatewayAddress, kGatewayDomain);
  }
  // Sender.
  if (h.has("From") && m->sender.setFromText(h.get("From").c_str()) != S_OK) return E_NOINTERFACE;
  m->fromUserName = m->sender.displayName;
  m->toUserName = m->recipient.displayName;
  FitField(&m->toUserName, kMaxPackedName, "to name", &m->notes);
  FitField(&m->fromUserName, kMaxPackedName, "from name", &m->notes);
  FitField(&m->subject, kMaxPackedSubject, "subject", &m->notes);
  // The checks come after the trim, so a name made only of blanks is refused as well.
  if (m->fromUserName.empty()) return Refuse(m, kNoSenderNameText);
  if (m->toUserName.empty()) return Refuse(m, kNoRecipientNameText);
  const FtnAddress& from = m->sender.address;
  const FtnAddress& dest = m->recipient.address;
  const std::string fromFull = Format(from, &FtnAddress::formatFull);

  if (!m->isEchomail()) {
    std::string to3d = Format(dest, &FtnAddress::format3D);
    std::string from3d = Format(from, &FtnAddress::format3D);
    // INTL is written only when both addresses have a 3D form. A sender at 2:5020/1234.5 also gets
    // FMPT "5".
    if (!to3d.empty() && !from3d.empty()) m->intl = to3d + " " + from3d;
    if (dest.point != 0) m->topt = std::to_string(dest.point);
    if (from.point != 0) m->fmpt = std::to_string(from.point);
  }

  m->msgid = h.get("X-FTN-MSGID");
  // The placeholder is matched without regard to case.
  if (m->msgid.empty() || EqualsNoCase(m->msgid, kMsgidPlaceholder)) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x",
                  NextMsgidSerial(now, m->fromUserName, m->toUserName, m->subject));
    // The result has the form "2:5020/1234.5 " followed by eight lower-case hex digits.
    m->msgid = fromFull + " " + serial;
  }
  m->reply = h.get("X-FTN-REPLY");
  m->tz = h.get("X-FTN-TZ");
  if (m->tz.empty()) m->tz = std::to_string(LocalOffsetHours(now));

  std::string date = h.get("Date");
  // Only a date starting with a digit is taken, cut to kFtnDateSize. An RFC date that begins with
  // a weekday name uses FtnDateFor(now) instead.
  if (!date.empty() && date[0] >= '0' && date[0] <= '9') {
    m->date = date.substr(0, kFtnDateSize);
  } else {
    m->date = FtnDateFor(now);
  }

  OutgoingText text;
  HRESULT hr = BuildOutgoingText(source, mime.get(), &text, &m->notes);
  if (Failed(hr)) return hr;
  // The refusal lists the parts that were left out when building the text.
  if (!text.found) return Refuse(m, NoTextText(m->notes.partsLeftOut));
  if (!m->isEchomail() && Trim(text.text).empty()) return Refuse(m, kEmptyNetmailText);

  // The RFC kludges describe the text only when it goes as stored.
  if (text.asStored && h.has("MIME-Version")) {
    m->rfcMimeVersion = h.get("MIME-Version");
    m->rfcContentType = h.get("Content-Type");
    for (char& c : m->rfcContentType)
      if (c == '\r' || c == '\n') c = ' ';
    m->rfcContentTransferEncoding = h.get("Content-Transfer-Encoding");
  }
  std::string references = h.get("References");
  size_t lastId = references.rfind('<');
  // Only the last id is kept: "<a@x> <b@y>" gives "<b@y>".
  if (lastId != std::string::npos) m->rfcReferences = references.substr(lastId);

  m->tearline = h.get("X-FTN-Tearline");
  if (m->tearline.empty()) m->tearline = kDefaultTearline;
  m->origin = h.get("X-FTN-Origin");
  if (m->origin.empty()) m->origin = kDefaultOrigin;
  // Appends the sender's address unless the origin already contains it, so it never appears twice.
  if (!fromFull.empty() && m->origin.find(fromFull) == std::string::npos)
    m->origin += " (" + fromFull + ")";
  m->seenBy = Format(from, &FtnAddress::formatNetNode);

  // The text is moved in last, after the checks on text.text above.
  m->setOwnedText(std::move(text.text));

  m->type = kPackedMessageType;
  m->origNode = from.node;
  m->origNet = from.net;
  m->destNode = dest.node;
  m->destNet = dest.net;
  m->attribute = m->isEchomail() ? 0 : kNetmailAttributes;
  m->cost = 0;
  return S_OK;
}

OutgoingMessage ToOutgoing(const FtnMessage& m) {
  OutgoingMessage o;
  // Copies only the PackedNumbers base part of the message.
  static_cast<PackedNumbers&>(o) = m;
  o.codePage = kCodePageKoi8r;
  o.date = m.date;
  o.toUserName = m.toUserName;
  o.fromUserName = m.fromUserName;
  o.subject = m.subject;
  o.area = m.area;
  o.intl = m.intl;
  o.topt = m.topt;
  o.fmpt = m.fmpt;
  o.flags = m.flags;
  o.msgid = m.msgid;
  o.reply = m.reply;
  o.tz = m.tz;
  o.rfcMimeVersion = m.rfcMimeVersion;
  o.rfcContentType = m.rfcContentType;
  o.rfcContentTransferEncoding = m.rfcContentTransferEncoding;
  o.rfcReferences = m.rfcReferences;
  o.redirectedTo = m.redirectedTo;
  // The header says the body points into m.text, so `m` must stay alive and unchanged while the
  // result is used.
  o.body = m.text;
  o.bodyCodePage = kCodePage866;
  o.tearline = m.tearline;
  o.origin = m.origin;
  o.seenBy = m.seenBy;
  return o;
}

HRESULT writeToPacket(const FtnMessage& message, PacketFile* packet) {
  if (!packet) return E_POINTER;
  return packet->appendMessage(ToOutgoing(message));
}

}  // namespace qv::ftn

#include "ftn/core/to_internet.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "ftn/core/byte_codepage.h"
#include "ftn/core/dupe_key.h"
#include "ftn/core/ftn_address.h"
#include "ftn/core/ftn_id.h"
#include "ftn/core/ftn_text.h"
#include "ftn/core/origin_address.h"
#include "ftn/core/text_trim.h"
#include "host/client/header_scan.h"
#include "platform/codepage.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;
using client::TextForm;

constexpr std::string_view kCrLf = "\r\n";
// The Content-Type header of a message without an RFC-Content-Type kludge,
// stored in KOI8-R (the usual) or in UTF-8.
constexpr std::string_view kDefaultContentType = "Content-Type: text/plain;\r\n\tcharset=\"koi8-r\"";
constexpr std::string_view kUtf8ContentType = "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"";

// A header value on one line: CR and LF become blanks.
void AppendOneLine(std::string* out, std::string_view value) {
  size_t start = out->size();
  out->append(value);
  for (size_t i = start; i < out->size(); ++i)
    if ((*out)[i] == '\r' || (*out)[i] == '\n') (*out)[i] = ' ';
}

// A text of the packed message (in its code page) in the stored code page,
// on one line.
std::string StoredLine(const FtnMessage& m, int stored, std::string_view text) {
  std::string line;
  AppendOneLine(&line, text);
  return ConvertBytes(m.codePage, stored, line);
}

// True when KOI8-R holds every character of `text` (code page `from`).
bool Koi8rHolds(int from, std::string_view text) {
  std::string unicode = ConvertText(from, kCodePageUtf8, text);
  std::string back = ConvertText(kCodePageKoi8r, kCodePageUtf8,
                                 ConvertText(kCodePageUtf8, kCodePageKoi8r, unicode));
  return back == unicode;
}

// The code page of the stored message. Code page 866 text becomes KOI8-R
// (the few characters that KOI8-R lacks get our fixed replacements). Text in
// another code page becomes KOI8-R when KOI8-R holds all of it, UTF-8
// otherwise; with a Content-Type kludge of its own, which names its charset,
// it keeps its code page.
int StoredCodePageOf(const FtnMessage& m) {
  if (m.codePage == kCodePage866 || m.codePage == kCodePageKoi8r) return kCodePageKoi8r;
  for (const ControlLine& c : m.controlLines)
    if (c.kind == kKindRfcContentType) return m.codePage;
  for (std::string_view piece : {m.text, std::string_view(m.toUserName),
                                 std::string_view(m.fromUserName), std::string_view(m.subject),
                                 std::string_view(m.date)})
    if (!Koi8rHolds(m.codePage, piece)) return kCodePageUtf8;
  return kCodePageKoi8r;
}

void AppendHeader(std::string* out, std::string_view name, std::string_view value) {
  out->append(name);
  out->append(": ");
  AppendOneLine(out, value);
  out->append(kCrLf);
}

// True when the body opens with the header lines of a gateway: its first
// line starts with "From: " (any case) and every line up to the first empty
// line (read as the body is written) is a header line or the continuation
// of one (a leading blank or tab and more than blanks). A body that has no
// empty line, or another line before it, has no header block: it is written
// whole.
bool BodyOpensWithHeaders(const FtnMessage& m) {
  if (!StartsWithNoCase(m.body, "From: ")) return false;
  std::string_view line;
  for (FtnLineReader lines(m.body, m.lineEnd, m.doubleCr); lines.next(&line);) {
    if (IsKludgeLine(line)) continue;
    if (line.empty()) return true;
    if (line.find('\n') != std::string_view::npos) return false;
    bool continuation = line[0] == ' ' || line[0] == '\t';
    if (continuation ? line.find_first_not_of(" \t") == std::string_view::npos
                     : !HasHeaderShape(line))
      return false;
  }
  return false;
}

// The text after `prefix` in a header text ("" when it ends within it).
std::string_view After(std::string_view headerText, std::string_view prefix) {
  return headerText.size() > prefix.size() ? headerText.substr(prefix.size()) : std::string_view();
}

// The header line of an RFC- control line without its "X-FTN-RFC-" (or
// "RFC-") in front: "Content-Type: text/plain".
std::string_view WithoutRfcPrefix(std::string_view headerText) {
  if (StartsWithNoCase(headerText, "X-FTN-RFC-")) return headerText.substr(10);
  if (StartsWithNoCase(headerText, "RFC-")) return headerText.substr(4);
  return headerText;
}

// ---- Step two: the headers derived from the loaded text. The same steps
// run over the message object and over the header block as text, so the
// two forms cannot drift apart.

// The header access of step two over the message object. Every operation
// succeeds: the object takes any value.
class ObjectHeaders {
 public:
  explicit ObjectHeaders(MimeMessage* mime) : mime_(mime) {}

  // The raw value of the first header called `name` (the X-FTN- headers
  // hold KOI8-R), trimmed; empty when it is missing.
  std::string Get(std::string_view name) const {
    std::string v;
    if (mime_->GetHeader(name, &v, TextForm::kRaw) != S_OK) return "";
    return std::string(Trim(v));
  }
  bool Has(std::string_view name) const {
    std::string v;
    return mime_->GetHeader(name, &v, TextForm::kRaw) == S_OK;
  }
  // The raw value, folds included; empty when it is missing.
  std::string Raw(std::string_view name) const {
    std::string v;
    if (mime_->GetHeader(name, &v, TextForm::kRaw) != S_OK) return "";
    return v;
  }
  bool SetRaw(std::string_view name, std::string_view value) {
    mime_->SetHeader(name, value, TextForm::kRaw);
    return true;
  }
  bool SetAnsi(std::string_view name, std::string_view value) {
    mime_->SetHeader(name, value);
    return true;
  }
  bool Delete(std::string_view name) {
    mime_->DeleteHeader(name);
    return true;
  }
  // The To header decoded into the ANSI code page ("" when missing).
  bool ToAnsi(std::string* out) const {
    out->clear();
    mime_->GetHeader("To", out, TextForm::kAnsi);
    return true;
  }

 private:
  MimeMessage* mime_;
};

// The header access of step two over the header block of the step-one text,
// for messages of the common shape: every header line "Name:value" with a
// name of printable ASCII, continuation lines only after a header line, CR LF
// line ends only, no NUL, the default Content-Type. An operation that the
// text form cannot do exactly as the message object would answers false, and
// the caller takes the message object instead.
class TextHeaders {
 public:
  // Reads the header block of `text`, which must outlive the object; false
  // when it is not of the common shape.
  bool Load(std::string_view text) {
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view block = text.substr(0, end + 2);
    body_ = text.substr(end + 2);
    if (block.find('\0') != std::string_view::npos) return false;
    size_t pos = 0;
    while (pos < block.size()) {
      size_t cr = block.find('\r', pos);
      std::string_view line = block.substr(pos, cr - pos);
      if (line.empty() || block.compare(cr, 2, kCrLf) != 0 ||
          line.find('\n') != std::string_view::npos)
        return false;
      pos = cr + 2;
      if (line[0] == ' ' || line[0] == '\t') {
        if (fields_.empty()) return false;
        std::string_view& f = fields_.back().text;
        f = std::string_view(f.data(), line.data() + line.size() - f.data());
        continue;
      }
      size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos) return false;
      for (size_t i = 0; i < colon; ++i)
        if (line[i] <= 32 || line[i] >= 127) return false;
      fields_.push_back({colon, line, static_cast<long>(fields_.size())});
    }
    return true;
  }

  std::string Get(std::string_view name) const {
    const Field* f = Find(name);
    return f ? std::string(Trim(f->value())) : std::string();
  }
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  std::string Raw(std::string_view name) const {
    const Field* f = Find(name);
    return f ? std::string(f->value()) : std::string();
  }
  // Sets `name` as the message object does: the first copy takes the value
  // in its place (keeping the name as written), later copies go; a missing
  // header is added at the end.
  bool SetRaw(std::string_view name, std::string_view value) {
    for (char c : value)
      if (c == '\r' || c == '\n' || c == '\0') return false;
    std::string line;
    Field* first = nullptr;
    for (Field& f : fields_) {
      if (!f.deleted && f.is(name)) {
        if (!first) first = &f; else f.deleted = true;
      }
    }
    line.assign(first ? first->text.substr(0, first->nameLength) : name);
    line.push_back(':');
    if (!value.empty()) line.append(" ").append(value);
    std::string_view text = owned_.emplace_back(std::move(line));
    if (first) {
      first->text = text;
    } else {
      fields_.push_back({name.size(), text, -1});
    }
    return true;
  }
  // Only ASCII values: others would be written as encoded words.
  bool SetAnsi(std::string_view name, std::string_view value) {
    for (char c : value)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return SetRaw(name, value);
  }
  bool Delete(std::string_view name) {
    for (Field& f : fields_)
      if (f.is(name)) f.deleted = true;
    return true;
  }
  // The To value in the ANSI code page: its bytes are KOI8-R (the default
  // charset); encoded words need the message object.
  bool ToAnsi(std::string* out) const {
    out->clear();
    const Field* f = Find("To");
    if (!f) return true;
    std::string_view v = f->value();
    if (v.find("=?") != std::string_view::npos || v.find('\r') != std::string_view::npos)
      return false;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    std::string utf8;
    if (Failed(ConvertCodePage(kCodePageKoi8r, kCodePageUtf8, v, &utf8))) return false;
    return Succeeded(ConvertCodePage(kCodePageUtf8, AnsiCodePage(), utf8, out));
  }

  // True when the one Content-Type header is the default that step one
  // writes (text/plain in KOI8-R).
  bool HasDefaultContentType() const {
    const Field* found = nullptr;
    for (const Field& f : fields_) {
      if (!f.is("Content-Type")) continue;
      if (found) return false;
      found = &f;
    }
    return found && found->text == kDefaultContentType;
  }

  // The whole message: the header block as it stands now, the blank line and
  // the body. The message object keeps the Content- headers with its MIME
  // part and merges the two lists on writing: a loaded header goes before
  // the part's next loaded header when it stood before it in the text, a
  // header added later goes before it too; the rest of each list follows.
  void Source(std::string* out) const {
    out->clear();
    out->reserve(body_.size() + 1024);
    std::vector<const Field*> own, part;
    for (const Field& f : fields_) {
      if (f.deleted) continue;
      (StartsWithNoCase(f.text, "Content-") ? part : own).push_back(&f);
    }
    auto put = [out](const Field* f) {
      out->append(f->text);
      out->append(kCrLf);
    };
    size_t i = 0, j = 0;
    while (i < own.size() && j < part.size() && part[j]->offset >= 0) {
      if (own[i]->offset < part[j]->offset) put(own[i++]);
      else put(part[j++]);
    }
    while (i < own.size()) put(own[i++]);
    while (j < part.size()) put(part[j++]);
    out->append(body_);
  }

 private:
  struct Field {
    size_t nameLength;
    std::string_view text;  // "Name:value", continuation lines included
    long offset;       // place in the loaded block; -1 for a header added later
    bool deleted = false;
    bool is(std::string_view name) const {
      return nameLength == name.size() && StartsWithNoCase(text, name);
    }
    std::string_view value() const { return text.substr(nameLength + 1); }
  };
  const Field* Find(std::string_view name) const {
    for (const Field& f : fields_)
      if (!f.deleted && f.is(name)) return &f;
    return nullptr;
  }

  std::vector<Field> fields_;  // views into the loaded text or into owned_
  std::deque<std::string> owned_;  // the lines set since (stable addresses)
  std::string_view body_;  // from the blank line on
};

// The n-th blank-separated word of `text` (0-based), leading blanks skipped.
std::string_view Word(std::string_view text, int n) {
  size_t pos = 0;
  for (int i = 0;; ++i) {
    pos = text.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) return {};
    size_t end = text.find(' ', pos);
    if (i == n) return text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (end == std::string_view::npos) return {};
    pos = end;
  }
}

// The mailbox text of `name` at the address of an INTL word, with the point
// of a TOPT/FMPT value; "" when the address is not valid.
std::string FromIntl(const std::string& name, std::string_view word, const std::string& pointText) {
  if (word.empty()) return "";
  GatewayName g;
  if (g.setFromFtn(name.c_str(), std::string(word).c_str(), kGatewayDomain) != S_OK) return "";
  if (!pointText.empty())
    g.address.point = static_cast<uint16_t>(std::strtoul(pointText.c_str(), nullptr, 10));
  std::string out;
  if (g.formatForDisplay(&out) != S_OK) return "";
  return out;
}

// "name" <name@labels.gateway-domain> of an FTN id; "" without labels.
std::string FromFtnId(const std::string& name, const std::string& id) {
  std::string labels = GatewayLabelsFromFtnId(id);
  if (labels.empty()) return "";
  return "\"" + name + "\" <" + name + "@" + labels + "." + kGatewayDomain + ">";
}

std::string NameOnly(const std::string& name) { return "\"" + name + "\" <" + name + ">"; }

// Where the sender's or the recipient's mailbox comes from: the word of
// the INTL value, the kludge with the point, the FTN id, and (sender only)
// the Internet address to take when the id has no FTN address.
struct MailboxSources {
  int intlWord;
  const char* pointHeader;
  const char* idHeader;
  const char* replyAddrHeader;  // null: none
};
constexpr MailboxSources kSender = {1, "X-FTN-FMPT", "X-FTN-MSGID", "X-FTN-REPLYADDR"};
constexpr MailboxSources kRecipient = {0, "X-FTN-TOPT", "X-FTN-REPLY", nullptr};

// The sender's address when neither INTL nor the MSGID gives one: the last
// bracketed address of the (last) origin line, else the message's origin
// net/node in the zone of the packet it came in (its point from FMPT, or
// from the packet when the packet comes from the sender's own node).
// Invalid when none of these is known.
FtnAddress SenderFallback(const FtnMessage& m, const std::string& fmpt) {
  FtnAddress a;
  for (auto it = m.controlLines.rbegin(); it != m.controlLines.rend(); ++it) {
    if (it->kind != kKindOrigin) continue;
    if (OriginAddress(it->headerText, &a) == S_OK) return a;
    break;
  }
  const FtnAddress& p = m.packetOrigin;
  a = FtnAddress(p.zone, m.origNet, m.origNode, 0);
  if (!fmpt.empty())
    a.point = static_cast<uint16_t>(std::strtoul(fmpt.c_str(), nullptr, 10));
  else if (p.net == m.origNet && p.node == m.origNode)
    a.point = p.point;
  return a.isValid() ? a : FtnAddress();
}

// The From or To value when the message lacks one: from INTL, else from the
// FTN id (or REPLYADDR), else (the sender only) from `fallback` when it is
// valid, else the name alone.
template <typename Headers>
std::string DeriveMailbox(const Headers& h, const std::string& name, const MailboxSources& src,
                          const FtnAddress& fallback = FtnAddress()) {
  std::string s = FromIntl(name, Word(h.Get("X-FTN-INTL"), src.intlWord), h.Get(src.pointHeader));
  if (!s.empty()) return s;
  std::string id = h.Get(src.idHeader);
  if (!id.empty()) {
    s = FromFtnId(name, id);
    if (!s.empty()) return s;
    std::string replyAddr = src.replyAddrHeader ? h.Get(src.replyAddrHeader) : "";
    if (!replyAddr.empty()) {
      GatewayName g;
      g.setFromPair(name.c_str(), replyAddr.c_str());
      return g.fullText;
    }
  }
  std::string text;
  if (fallback.isValid() && fallback.formatFull(&text) == S_OK) {
    s = FromIntl(name, text, "");
    if (!s.empty()) return s;
  }
  return NameOnly(name);
}

// Message-ID or References: the RFC kludge's value unless LINK_BY_MSGID
// (deleted with REMOVE_DUP_FTN_RFC once carried over), else rule I of the
// FTN id.
template <typename Headers>
bool DeriveLink(Headers& h, const char* header, const char* rfcHeader, const char* ftnHeader,
                const MappingOptions& options) {
  if (h.Has(header)) return true;
  std::string rfc = h.Get(rfcHeader);
  if (!rfc.empty() && !options.linkByMsgid) {
    if (!h.SetRaw(header, rfc)) return false;
    return !options.removeDupFtnRfc || h.Delete(rfcHeader);
  }
  std::string id = h.Get(ftnHeader);
  return id.empty() || h.SetRaw(header, MessageIdFromFtnId(id));
}

bool EndsName(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == ')' || c == ',' || c == '.' || c == ';';
}

// True when one of the points' names stands as a whole name in `to`.
bool AddressedToMe(const std::string& toDisplayName, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (size_t at = toDisplayName.find(name); at != std::string::npos;
         at = toDisplayName.find(name, at + 1)) {
      size_t end = at + name.size();
      if (end == toDisplayName.size() || EndsName(toDisplayName[end])) return true;
    }
  }
  return false;
}

// Step two over loaded headers: the missing From, To, Message-ID and
// References, the to-me test, the dupe key and the gateway's own headers.
// False when `h` could not do one of the steps.
template <typename Headers>
bool DeriveHeaders(Headers& h, FtnMessage* m, const MappingOptions& options, int stored) {
  // From and To are written as bytes of the stored code page, like the rest
  // of the header block: the FTN names go into the local part of the
  // mailbox too, where no encoded word may stand.
  if (!h.Has("From") &&
      !h.SetRaw("From", DeriveMailbox(h, StoredLine(*m, stored, m->fromUserName), kSender,
                                      SenderFallback(*m, h.Get("X-FTN-FMPT")))))
    return false;
  if (!h.Has("To") &&
      !h.SetRaw("To", DeriveMailbox(h, StoredLine(*m, stored, m->toUserName), kRecipient)))
    return false;
  if (!DeriveLink(h, "Message-ID", "X-FTN-RFC-Message-ID", "X-FTN-MSGID", options) ||
      !DeriveLink(h, "References", "X-FTN-RFC-References", "X-FTN-REPLY", options))
    return false;

  m->toMe = false;
  if (m->isEchomail() && options.makeCc) {
    std::string toText;
    if (!h.ToAnsi(&toText)) return false;
    GatewayName to;
    to.setFromText(toText.c_str());
    m->toMe = AddressedToMe(to.displayName, options.pointNames);
  }

  if (options.removeDupFtnRfc) {
    h.Delete("X-FTN-RFC-MIME-Version");
    h.Delete("X-FTN-RFC-Content-Type");
    h.Delete("X-FTN-RFC-Content-Transfer-Encoding");
  }
  m->dupeKey = DupeKeyOfValue(h.Raw("X-FTN-MSGID"));
  // Echomail without a MSGID carries a key made from its contents; no other
  // message carries one (a copy from the text's own header lines goes).
  if (m->dupeKey == 0 && m->isEchomail()) {
    m->dupeKey = ContentDupeKey(*m);
    if (!h.SetRaw(kDupeKeyHeader, FormatDupeKey(m->dupeKey))) return false;
  } else {
    h.Delete(kDupeKeyHeader);
  }

  if (m->attribute != 0 && !h.SetAnsi("QV-FTN-MsgAttrs", AttributeNames(m->attribute)))
    return false;
  std::string area =
      m->isEchomail() ? ConvertBytes(kCodePage866, kCodePage1251, m->area) : "NETMAIL";
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "'  %d/%d >> %d/%d", m->origNet, m->origNode, m->destNet,
                m->destNode);
  return h.SetAnsi("QV-FTN-MsgInfo", "-- '" + area + numbers) &&
         h.SetAnsi("QV-Produced", kProducedValue);
}

// Step one into the code page `stored` (StoredCodePageOf).
std::string BuildText(const FtnMessage& m, const MappingOptions& options, int stored) {
  std::string t;  // the message's code page until the end
  t.reserve(m.text.size() * (options.includeFtnSource ? 2 : 1) + 1024);
  if (m.isEchomail()) AppendHeader(&t, "X-FTN-AREA", m.area);
  AppendHeader(&t, "Date", m.date);
  AppendHeader(&t, "Subject", m.subject);
  AppendHeader(&t, "X-Comment-To", m.toUserName);

  std::vector<std::string> bodyTail;  // tear and origin lines kept for the body
  bool sawVersion = false, sawType = false;
  for (const ControlLine& c : m.controlLines) {
    if ((c.kind == kKindTear || c.kind == kKindOrigin) && options.ftnTear) {
      if (c.kind == kKindTear) {
        bodyTail.push_back("---" + std::string(After(c.headerText, kTearlinePrefix)));
      } else {
        bodyTail.push_back(" * Origin:" + std::string(After(c.headerText, kOriginPrefix)));
      }
      continue;
    }
    if (c.kind == kKindSeenBy && options.removeSeenBy) continue;
    if (c.kind == kKindPath && options.removeFtnPath) continue;
    t.append(c.headerText);
    t.append(kCrLf);
    if (c.kind == kKindRfcMimeVersion || c.kind == kKindRfcContentType ||
        c.kind == kKindRfcContentTransferEncoding) {
      t.append(WithoutRfcPrefix(c.headerText));
      t.append(kCrLf);
      sawVersion |= c.kind == kKindRfcMimeVersion;
      sawType |= c.kind == kKindRfcContentType;
    }
  }
  if (!sawType) {
    t.append(stored == kCodePageUtf8 ? kUtf8ContentType : kDefaultContentType);
    t.append("\r\nContent-Transfer-Encoding: 8bit\r\n");
  } else if (!sawVersion) {
    t.append("MIME-Version: 1.0\r\n");
  }
  if (!BodyOpensWithHeaders(m)) t.append(kCrLf);

  // The body lines; its kludge lines are control lines already.
  std::string_view line;
  for (FtnLineReader lines(m.body, m.lineEnd, m.doubleCr); lines.next(&line);) {
    if (IsKludgeLine(line)) continue;
    t.append(line);
    t.append(kCrLf);
  }
  for (const std::string& line : bodyTail) {
    t.append(line);
    t.append(kCrLf);
  }

  if (options.includeFtnSource) {
    t.append("\r\n========FTN MESSAGE SOURCE:========\r\n");
    for (size_t i = 0; i < m.text.size(); ++i) {
      char c = m.text[i];
      if (c == m.lineEnd) {
        t.append(kCrLf);
        if (c == '\r' && i + 1 < m.text.size() && m.text[i + 1] == '\n') ++i;
      } else {
        t.push_back(c == '\x01' ? '@' : c);
      }
    }
    t.append("\r\n========FTN MESSAGE END============");
  }

  ConvertBytesInPlace(m.codePage, stored, &t);
  return t;
}

}  // namespace

std::string BuildInternetText(const FtnMessage& m, const MappingOptions& options) {
  return BuildText(m, options, StoredCodePageOf(m));
}

HRESULT toInternetMessage(FtnMessage* m, MimeMessage* mime, const MappingOptions& options) {
  if (!m || !mime) return E_POINTER;
  const int stored = StoredCodePageOf(*m);
  HRESULT hr = mime->Load(BuildText(*m, options, stored));
  if (hr != S_OK) return Failed(hr) ? hr : E_FAIL;
  ObjectHeaders headers(mime);
  DeriveHeaders(headers, m, options, stored);
  mime->SetAttribute(client::kAttAccountId, options.accountId);
  mime->SetAttribute(client::kAttAccountName, options.accountName);
  return mime->Commit();
}

HRESULT toInternetSourceDirect(FtnMessage* m, const MappingOptions& options, std::string* source) {
  if (!m || !source) return E_POINTER;
  // Messages stored in another charset than KOI8-R, and messages with a
  // Content-Type of their own (RFC kludges), which carry their own charset
  // and MIME structure: the message object reads those.
  const int stored = StoredCodePageOf(*m);
  if (stored != kCodePageKoi8r) return S_FALSE;
  std::string text = BuildText(*m, options, stored);
  TextHeaders headers;
  if (!headers.Load(text)) return S_FALSE;
  if (!headers.HasDefaultContentType()) return S_FALSE;
  if (!DeriveHeaders(headers, m, options, stored)) return S_FALSE;
  headers.Source(source);
  return S_OK;
}

HRESULT toInternetSource(FtnMessage* m, const MappingOptions& options, MimeMessage* scratch,
                         std::string* source) {
  if (!m || !scratch || !source) return E_POINTER;
  HRESULT hr = toInternetSourceDirect(m, options, source);
  if (hr != S_FALSE) return hr;
  scratch->InitNew();
  hr = toInternetMessage(m, scratch, options);
  if (hr != S_OK) return Failed(hr) ? hr : E_FAIL;
  return scratch->GetSource(source);
}

uint32_t DupeKeyOf(MimeMessage* mime) {
  if (!mime) return 0;
  ObjectHeaders h(mime);
  if (uint32_t key = DupeKeyOfValue(h.Raw("X-FTN-MSGID"))) return key;
  return ParseDupeKey(h.Raw(kDupeKeyHeader));
}

}  // namespace qv::ftn

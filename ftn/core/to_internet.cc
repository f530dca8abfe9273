#include "ftn/core/to_internet.h"

#include <cstdio>
#include <cstdlib>

#include "ftn/core/byte_codepage.h"
#include "ftn/core/ftn_address.h"
#include "ftn/core/ftn_id.h"
#include "ftn/core/text_trim.h"
#include "platform/codepage.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;
using client::TextForm;

constexpr std::string_view kCrLf = "\r\n";

// A header value on one line: CR and LF become blanks.
void AppendOneLine(std::string* out, std::string_view value) {
  for (char c : value) out->push_back(c == '\r' || c == '\n' ? ' ' : c);
}

// A text of the packed message (code page 866) in KOI8-R, on one line.
std::string Koi8Line(std::string_view text866) {
  std::string line;
  AppendOneLine(&line, text866);
  return ConvertBytes(kCodePage866, kCodePageKoi8r, line);
}

void AppendHeader(std::string* out, std::string_view name, std::string_view value) {
  out->append(name);
  out->append(": ");
  AppendOneLine(out, value);
  out->append(kCrLf);
}

// Calls fn(line) for each line of `text` (CR ends a line, an LF after the
// CR belongs to the line end); with `skipDoubleCr`, one CR right after a
// line end is skipped as well.
template <typename Fn>
void ForEachLine(std::string_view text, bool skipDoubleCr, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t cr = text.find('\r', pos);
    if (cr == std::string_view::npos) {
      fn(text.substr(pos));
      return;
    }
    fn(text.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (skipDoubleCr && pos < text.size() && text[pos] == '\r') ++pos;
  }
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

// ---- Step two helpers.

// The value of a header as it stands in the message (the X-FTN- headers
// hold KOI8-R), trimmed; empty when it is missing.
std::string Get(MimeMessage* mime, std::string_view name) {
  std::string v;
  if (mime->GetHeader(name, &v, TextForm::kRaw) != S_OK) return "";
  return std::string(Trim(v));
}

bool Has(MimeMessage* mime, std::string_view name) {
  std::string v;
  return mime->GetHeader(name, &v, TextForm::kRaw) == S_OK;
}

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

// The From or To value when the message lacks one: from INTL, else from the
// FTN id (or REPLYADDR), else the name alone.
std::string DeriveMailbox(MimeMessage* mime, const std::string& name, const MailboxSources& src) {
  std::string s =
      FromIntl(name, Word(Get(mime, "X-FTN-INTL"), src.intlWord), Get(mime, src.pointHeader));
  if (!s.empty()) return s;
  std::string id = Get(mime, src.idHeader);
  if (!id.empty()) {
    s = FromFtnId(name, id);
    if (!s.empty()) return s;
    std::string replyAddr = src.replyAddrHeader ? Get(mime, src.replyAddrHeader) : "";
    if (!replyAddr.empty()) {
      GatewayName g;
      g.setFromPair(name.c_str(), replyAddr.c_str());
      return g.fullText;
    }
  }
  return NameOnly(name);
}

// Message-ID or References: the RFC kludge's value unless LINK_BY_MSGID
// (deleted with REMOVE_DUP_FTN_RFC once carried over), else rule I of the
// FTN id.
void DeriveLink(MimeMessage* mime, const char* header, const char* rfcHeader,
                const char* ftnHeader, const MappingOptions& options) {
  if (Has(mime, header)) return;
  std::string rfc = Get(mime, rfcHeader);
  if (!rfc.empty() && !options.linkByMsgid) {
    mime->SetHeader(header, rfc, TextForm::kRaw);
    if (options.removeDupFtnRfc) mime->DeleteHeader(rfcHeader);
    return;
  }
  std::string id = Get(mime, ftnHeader);
  if (!id.empty()) mime->SetHeader(header, MessageIdFromFtnId(id), TextForm::kRaw);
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

}  // namespace

std::string BuildInternetText(const FtnMessage& m, const MappingOptions& options) {
  std::string t;  // code page 866 until the end
  t.reserve(m.text.size() + 512);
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
    t.append("Content-Type: text/plain;\r\n\tcharset=\"koi8-r\"\r\nContent-Transfer-Encoding: 8bit\r\n");
  } else if (!sawVersion) {
    t.append("MIME-Version: 1.0\r\n");
  }
  if (!StartsWithNoCase(m.body, "From: ")) t.append(kCrLf);

  ForEachLine(m.body, m.doubleCr, [&t](std::string_view line) {
    t.append(line);
    t.append(kCrLf);
  });
  for (const std::string& line : bodyTail) {
    t.append(line);
    t.append(kCrLf);
  }

  if (options.includeFtnSource) {
    t.append("\r\n========FTN MESSAGE SOURCE:========\r\n");
    for (size_t i = 0; i < m.text.size(); ++i) {
      char c = m.text[i];
      if (c == '\r') {
        t.append(kCrLf);
        if (i + 1 < m.text.size() && m.text[i + 1] == '\n') ++i;
      } else {
        t.push_back(c == '\x01' ? '@' : c);
      }
    }
    t.append("\r\n========FTN MESSAGE END============");
  }

  return ConvertBytes(kCodePage866, kCodePageKoi8r, t);
}

HRESULT toInternetMessage(FtnMessage* m, MimeMessage* mime, const MappingOptions& options) {
  if (!m || !mime) return E_POINTER;
  HRESULT hr = mime->Load(BuildInternetText(*m, options));
  if (hr != S_OK) return Failed(hr) ? hr : E_FAIL;

  // From and To are written as KOI8-R bytes, like the rest of the header
  // block: the FTN names go into the local part of the mailbox too, where
  // no encoded word may stand.
  if (!Has(mime, "From"))
    mime->SetHeader("From", DeriveMailbox(mime, Koi8Line(m->fromUserName), kSender), TextForm::kRaw);
  if (!Has(mime, "To"))
    mime->SetHeader("To", DeriveMailbox(mime, Koi8Line(m->toUserName), kRecipient), TextForm::kRaw);
  DeriveLink(mime, "Message-ID", "X-FTN-RFC-Message-ID", "X-FTN-MSGID", options);
  DeriveLink(mime, "References", "X-FTN-RFC-References", "X-FTN-REPLY", options);

  m->toMe = false;
  if (m->isEchomail() && options.makeCc) {
    std::string toText;
    mime->GetHeader("To", &toText, TextForm::kAnsi);
    GatewayName to;
    to.setFromText(toText.c_str());
    m->toMe = AddressedToMe(to.displayName, options.pointNames);
  }

  if (options.removeDupFtnRfc) {
    mime->DeleteHeader("X-FTN-RFC-MIME-Version");
    mime->DeleteHeader("X-FTN-RFC-Content-Type");
    mime->DeleteHeader("X-FTN-RFC-Content-Transfer-Encoding");
  }
  m->dupeKey = DupeKeyOf(mime);

  if (m->attribute != 0) mime->SetHeader("QV-FTN-MsgAttrs", AttributeNames(m->attribute));
  std::string area =
      m->isEchomail() ? ConvertBytes(kCodePage866, kCodePage1251, m->area) : "NETMAIL";
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "'  %d/%d >> %d/%d", m->origNet, m->origNode, m->destNet,
                m->destNode);
  mime->SetHeader("QV-FTN-MsgInfo", "-- '" + area + numbers);
  mime->SetHeader("QV-Produced", kProducedValue);
  mime->SetAttribute(client::kAttAccountId, options.accountId);
  mime->SetAttribute(client::kAttAccountName, options.accountName);
  return mime->Commit();
}

uint32_t DupeKeyOf(MimeMessage* mime) {
  std::string v;
  if (!mime || mime->GetHeader("X-FTN-MSGID", &v, TextForm::kRaw) != S_OK) return 0;
  v.resize(TrimEnd(v).size());
  return v.empty() ? 0 : Crc32(v);
}

}  // namespace qv::ftn

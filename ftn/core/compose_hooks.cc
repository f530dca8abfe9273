/*
 * Reads the source message's From, area and reply id into a ComposeSource, then sets the FTN
 * headers of a draft through a HeaderSetter, one setHeader call per header in a fixed order.
 * prepareCompose serves the four compose commands and restoreCompose the reopening of an unsent
 * draft. Only a netmail reply can get a reply address, and only when the sender has no FTN
 * address.
 */
#include "ftn/core/compose_hooks.h"

#include <cstdio>

#include "ftn/core/from_internet.h"
#include "ftn/core/ftn_address.h"
#include "ftn/core/gateway_name.h"
#include "ftn/core/text_trim.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;
using client::TextForm;

// A missing header and a failed read both give "", so callers cannot tell an absent header from an
// empty one.
std::string Get(MimeMessage* m, std::string_view name) {
  std::string v;
  if (m->GetHeader(name, &v, TextForm::kAnsi) != S_OK) v.clear();
  return v;
}

bool Has(MimeMessage* m, std::string_view name) {
  std::string v;
  return m->GetHeader(name, &v, TextForm::kRaw) == S_OK;
}

// The reply address of a netmail reply to a message from `from`; "" when
// the sender is reached through FTN directly.
std::string ReplyAddress(MimeMessage* source, const std::string& from) {
  GatewayName sender;
  sender.setFromText(from.c_str());
  if (sender.hasFtnAddress) return "";
  GatewayName g;
  if (Has(source, "X-FTN-REPLYTO")) {
    std::string v = Get(source, "X-FTN-REPLYTO");
    size_t blank = v.find(' ');
    std::string address = v.substr(0, blank);
    // The address is the text before the first blank; with no blank the whole value is the address
    // and the name falls back to the default.
    std::string name(blank == std::string::npos ? "" : Trim(std::string_view(v).substr(blank)));
    if (name.empty()) name = kDefaultGatewayName;
    // An address setFromFtn rejects gives "" rather than the default gateway.
    if (g.setFromFtn(name.c_str(), address.c_str(), kGatewayDomain) != S_OK) return "";
    return g.fullText;
  }
  g.setFromFtn(kDefaultGatewayName, kDefaultGatewayAddress, kGatewayDomain);
  return g.fullText;
}

// True when a private reply to a message from `from` can reach its sender:
// through FTN, through the gateway to his Internet address, or to the
// address of his "X-FTN-REPLYTO".
bool Reachable(MimeMessage* source, const std::string& from) {
  GatewayName sender;
  sender.setFromText(from.c_str());
  // An '@' in the mail address is taken as an Internet address the gateway can reach.
  return sender.hasFtnAddress || sender.mailAddress.find('@') != std::string::npos ||
         Has(source, "X-FTN-REPLYTO");
}

}  // namespace

std::string AreaFromNewsgroups(std::string_view groups) {
  size_t cut = groups.find(',');
  // The comma wins whenever there is one: in "a;b,c" the cut is at the comma, giving "A;B".
  if (cut == std::string_view::npos) cut = groups.find(';');
  std::string area(groups.substr(0, cut));
  // A leading "fido7." (after blanks) stands for nothing.
  std::string_view trimmed = Trim(area);
  if (StartsWithNoCase(trimmed, "fido7.")) trimmed.remove_prefix(6);
  // Example: "  FIDO7.su.general , x" is cut to "  FIDO7.su.general ", trimmed, stripped of six
  // characters and trimmed again to "su.general".
  area.assign(Trim(trimmed));
  for (char& c : area)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return area;
}

ComposeSource ReadComposeSource(MimeMessage* source) {
  ComposeSource s;
  if (!source) return s;
  s.area = Get(source, "X-FTN-AREA");
  s.replyId = Get(source, "X-FTN-MSGID");
  s.from = Get(source, "From");
  std::string messageId = Get(source, "Message-ID");
  // A CRC-based id is made only when there is no X-FTN-MSGID but there is a Message-ID; otherwise
  // replyId stays as read, possibly "".
  if (s.replyId.empty() && !messageId.empty()) {
    std::string groupArea;
    if (s.area.empty()) {
      groupArea = AreaFromNewsgroups(Get(source, "Newsgroups"));
      // groupArea stays "" when the message has its own area, so the CRC then covers the id alone.
      s.area = groupArea;
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, " %08X", Crc32(messageId + groupArea));
    s.replyId = messageId + crc;
  }
  return s;
}

HRESULT prepareCompose(int kind, MimeMessage* source, HeaderSetter* setter) {
  if (!setter) return E_POINTER;
  // Kinds 7 and 8 accept a null source; ReadComposeSource then gives empty fields, so a new post
  // gets an empty area.
  if ((kind == kComposeReplyTo || kind == kComposeReplyGroup) && !source) return E_POINTER;
  ComposeSource s = ReadComposeSource(source);
  switch (kind) {
    case kComposeNewMail:
      setter->emptyMessage();
      setter->setHeader("X-FTN-AREA", "", kAreaHeaderFlags);
      setter->setHeader("X-FTN-MSGID", kMsgidPlaceholder, kHeaderFlags);
      return S_OK;
    case kComposeNewPost:
      setter->emptyMessage();
      setter->setHeader("To", "All", kHeaderFlags);
      setter->setHeader("X-FTN-AREA", s.area, kAreaHeaderFlags);
      setter->setHeader("X-FTN-MSGID", kMsgidPlaceholder, kHeaderFlags);
      return S_OK;
    case kComposeReplyTo: {
      // Checked before any setter call, so a refused reply leaves the draft untouched.
      if (!Reachable(source, s.from)) return S_FALSE;
      setter->setHeader("X-FTN-AREA", "", kAreaHeaderFlags);
      setter->setHeader("X-FTN-MSGID", kMsgidPlaceholder, kHeaderFlags);
      setter->setHeader("X-FTN-REPLY", s.replyId, kHeaderFlags);
      setter->setHeader("QV-Draft-XCT", s.from, kHeaderFlags);
      std::string uucp = ReplyAddress(source, s.from);
      if (!uucp.empty()) setter->setHeader("QV-Draft-UUCP", uucp, kHeaderFlags);
      return S_OK;
    }
    // No reachability check here: an echomail reply goes to the area, not to the sender.
    case kComposeReplyGroup:
      setter->setHeader("X-FTN-AREA", s.area, kAreaHeaderFlags);
      setter->setHeader("X-FTN-MSGID", kMsgidPlaceholder, kHeaderFlags);
      setter->setHeader("X-FTN-REPLY", s.replyId, kHeaderFlags);
      setter->setHeader("QV-Draft-XCT", s.from, kHeaderFlags);
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT restoreCompose(MimeMessage* message, HeaderSetter* setter) {
  if (!message || !setter) return E_POINTER;
  // Both headers must be present; otherwise nothing is set.
  if (!Has(message, "X-Unsent") || !Has(message, "X-FTN-MSGID")) return S_FALSE;
  setter->setHeader("X-FTN-AREA", Get(message, "X-FTN-AREA"), kAreaHeaderFlags);
  setter->setHeader("X-FTN-MSGID", Get(message, "X-FTN-MSGID"), kHeaderFlags);
  // Optional headers are set only when non-empty, so an empty one is never sent as a clearing
  // call.
  for (const char* name : {"X-FTN-REPLY", "QV-Draft-XCT", "QV-Draft-UUCP"}) {
    std::string v = Get(message, name);
    if (!v.empty()) setter->setHeader(name, v, kHeaderFlags);
  }
  return S_OK;
}

}  // namespace qv::ftn

// FtnMessage: one FTN message in memory, on its way between a packet and
// the mail store, in either direction.
//
// Received:  PackedMessage --FtnMessage::fromPacked--> parseFtnText
//            --toInternetMessage--> MimeMessage (to_internet.h)
// Sent:      message source --fromInternetMessage--> writeToPacket
//            (from_internet.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/core/control_line.h"
#include "ftn/core/gateway_name.h"
#include "ftn/core/packet_file.h"
#include "platform/codepage.h"

namespace qv::ftn {

// What the conversion of a message written in the mail client changed on
// its way into FTN, or why it cannot go: the send report tells the user.
struct SendNotes {
  // The fields cut to what a packed message holds: "to name", "from name",
  // "subject", in that order.
  std::vector<std::string> shortened;
  size_t unmappable = 0;     // characters of the text that code page 866 lacks, sent as "?"
  bool notDecoded = false;   // base64 text that is not valid base64, sent as it stands
  std::string unknownCharset;  // a charset that iconv does not know (read as UTF-8)
  bool fromHtml = false;     // the text is that of an HTML part without its tags
  // The MIME parts that are not sent: "type/subtype" [" (file name)"].
  std::vector<std::string> partsLeftOut;
  // Why the message cannot be sent (the text of the message box); "" when
  // it can.
  std::string refusal;
};

struct FtnMessage : PackedNumbers {
  // The FTN date text (at most 20 bytes).
  std::string date;
  // Code page 866 when read from a packet, KOI8-R when built from an
  // Internet message (then at most kMaxPackedName and kMaxPackedSubject
  // bytes).
  std::string toUserName;
  std::string fromUserName;
  std::string subject;
  // The message text, without its zero byte. It points into the packet the
  // message was read from (which must stay loaded), or into `ownedText`.
  // Code page 866 in both cases.
  std::string_view text;
  std::shared_ptr<const std::string> ownedText;
  size_t length = 0;  // of the packed message, type field to zero byte
  // The origin address of the packet the message came in; zone 0 when not
  // known. It names the sender when nothing in the message does.
  FtnAddress packetOrigin;

  // ---- Set by parseFtnText (views into `text`).
  std::string area;        // echo area; empty for netmail
  char lineEnd = '\r';     // CR, or LF in a text without any CR
  int codePage = kCodePage866;  // of the text, names and subject (CHRS, CODEPAGE)
  std::string warning;     // a line for the report about the reading, or empty
  bool doubleCr = false;   // lines are separated by two CRs (see parser)
  std::vector<ControlLine> controlLines;
  std::string_view head;   // kludge and empty lines after the AREA line
  std::string_view body;   // the body lines (kludge lines among them are control lines)
  std::string_view tail;   // the closing block: tear, origin, SEEN-BY, PATH, kludges

  // ---- Set by toInternetMessage.
  bool toMe = false;       // echomail addressed to the user (MAKE_CC)
  uint32_t dupeKey = 0;    // of the MSGID, or of the contents (dupe_key.h); 0: none

  // ---- Set by fromInternetMessage: the elements of the written text.
  std::string intl;
  std::string topt;
  std::string fmpt;
  std::string flags;
  std::string msgid;
  std::string reply;
  std::string tz;
  std::string rfcMimeVersion;
  std::string rfcContentType;
  std::string rfcContentTransferEncoding;
  std::string rfcReferences;
  std::string tearline;
  std::string origin;
  std::string seenBy;        // the sender's net/node, for SEEN-BY and PATH
  std::string redirectedTo;  // "To: ..." of netmail sent through the gateway
  GatewayName sender;
  GatewayName recipient;
  SendNotes notes;

  bool isEchomail() const { return !area.empty(); }

  // A message read from a packet: numbers, date, names, subject, text and
  // length; the text still points into the packet. Call parseFtnText next.
  static FtnMessage fromPacked(const PackedMessage& packed);

  // Lets `text` own a copy of `bytes` (for texts that no packet holds).
  void setOwnedText(std::string bytes);
};

}  // namespace qv::ftn

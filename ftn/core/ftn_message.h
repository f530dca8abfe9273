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

namespace qv::ftn {

struct FtnMessage : PackedNumbers {
  // The FTN date text (at most 20 bytes).
  std::string date;
  // Code page 866 when read from a packet, KOI8-R when built from an
  // Internet message.
  std::string toUserName;
  std::string fromUserName;
  std::string subject;
  // The message text, without its zero byte. It points into the packet the
  // message was read from (which must stay loaded), or into `ownedText`.
  std::string_view text;
  std::shared_ptr<const std::string> ownedText;
  size_t length = 0;  // of the packed message, type field to zero byte

  // ---- Set by parseFtnText (views into `text`).
  std::string area;        // echo area; empty for netmail
  bool doubleCr = false;   // lines are separated by two CRs (see parser)
  std::vector<ControlLine> controlLines;
  std::string_view head;   // kludge and empty lines after the AREA line
  std::string_view body;   // the body lines
  std::string_view tail;   // tear, origin, SEEN-BY, PATH and what follows

  // ---- Set by toInternetMessage.
  bool toMe = false;       // echomail addressed to the user (MAKE_CC)
  uint32_t dupeKey = 0;    // CRC-32 of the X-FTN-MSGID value; 0 without one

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

  bool isEchomail() const { return !area.empty(); }

  // A message read from a packet: numbers, date, names, subject, text and
  // length; the text still points into the packet. Call parseFtnText next.
  static FtnMessage fromPacked(const PackedMessage& packed);

  // Lets `text` own a copy of `bytes` (for texts that no packet holds).
  void setOwnedText(std::string bytes);
};

}  // namespace qv::ftn

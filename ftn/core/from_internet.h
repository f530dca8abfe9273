// Internet to FTN: a message that the user wrote in the mail client (with
// the FTN headers the compose hooks put in) becomes an FTN message, which
// writeToPacket packs.
//
//   FtnMessage m;
//   if (fromInternetMessage(source, &m) == S_OK) writeToPacket(m, &packet);
#pragma once

#include <ctime>
#include <string_view>

#include "ftn/core/ftn_message.h"
#include "ftn/core/packet_file.h"
#include "platform/status.h"

namespace qv::ftn {

// The MSGID value that the compose hooks put in: the message has no MSGID
// yet and gets a new one when it is converted.
inline constexpr char kMsgidPlaceholder[] = "<UNDER CONSTRUCTION>";

// The recipient of netmail to an Internet address: "UUCP" at 2:50/128.
inline constexpr char kDefaultGatewayName[] = "UUCP";
inline constexpr char kDefaultGatewayAddress[] = "2:50/128";

// The tear line and origin text of a message that has none of its own.
inline constexpr char kDefaultTearline[] = "Quorvale Lite FTN stub ";
inline constexpr char kDefaultOrigin[] = "Sample";

// The texts of the refusals (SendNotes::refusal).
inline constexpr char kNoSenderNameText[] =
    "The message has no sender name, so it cannot be sent through FTN.";
inline constexpr char kNoRecipientNameText[] =
    "The message has no recipient name, so it cannot be sent through FTN. "
    "Give its To a name.";
inline constexpr char kNoRecipientAddressText[] =
    "The recipient has neither an FTN address nor an Internet address: the gateway at "
    "2:50/128 could not deliver the message. Give its To an address.";
inline constexpr char kEmptyNetmailText[] =
    "The netmail message has no text: the boss's tosser would delete it. "
    "Write a text before sending.";
inline constexpr char kNoTextPartText[] =
    "The message has no text part, so nothing of it can be sent through FTN.";

// Builds *message from the source of a stored message. Header values are
// read in the ANSI code page and converted to KOI8-R, the code page of every
// text of the result:
//  - area "X-FTN-AREA" (echomail when non-empty), subject "Subject";
//  - recipient from "To"; netmail whose To is an Internet mailbox goes to
//    "UUCP" at 2:50/128 (gateway domain) with the line "To: " + To text
//    kept for the top of the text; netmail to a To without any address is
//    refused (kNoRecipientAddressText);
//  - sender from "From";
//  - names cut to kMaxPackedName bytes and the subject to
//    kMaxPackedSubject (noted in message->notes.shortened), blanks at
//    their ends removed;
//  - netmail: INTL (both addresses zone:net/node), TOPT and FMPT (points,
//    when not 0);
//  - MSGID "X-FTN-MSGID", or when it is empty or "<UNDER CONSTRUCTION>" a
//    new one: the sender's address and an 8-digit serial ("%s %08x") made
//    from `now`, the names, the subject and a process-wide counter;
//  - REPLY "X-FTN-REPLY"; TZ "X-FTN-TZ" or the local offset from UTC in
//    whole hours at `now`;
//  - date: the first 20 bytes of "Date" when it starts with a digit, else
//    the FTN date of `now` (UTC plus four hours);
//  - with "MIME-Version", when the text goes as stored (outgoing_text.h):
//    the RFC-MIME-Version, RFC-Content-Type (line ends as blanks) and
//    RFC-Content-Transfer-Encoding kludges; none for a decoded text;
//  - RFC-References: the last id of "References";
//  - tear line "X-FTN-Tearline" or "Quorvale Lite FTN stub "; origin
//    "X-FTN-Origin" (or "Sample") followed by " (" sender address ")" unless
//    it holds that address already; SEEN-BY and PATH the sender's net/node;
//  - the text: BuildOutgoingText (code page 866; KOI8-R plain text as
//    stored, anything else decoded), with its notes in message->notes;
//  - numbers: type 2, origin the sender's net/node, destination the
//    recipient's, attribute 0x0101 for netmail and 0 for echomail, cost 0.
// S_OK; E_NOINTERFACE when From is not a gateway mailbox (no FTN address);
// E_FAIL when the source cannot be read as a message, or refused with
// message->notes.refusal set: the sender's or recipient's name is empty
// (kNoSenderNameText, kNoRecipientNameText), netmail's To has no address
// (kNoRecipientAddressText), the message has no text part
// (kNoTextPartText), netmail has no text but blanks (kEmptyNetmailText);
// E_POINTER for null.
HRESULT fromInternetMessage(std::string_view source, FtnMessage* message,
                            std::time_t now = std::time(nullptr));

// The next MSGID serial: a CRC-32 register started at all ones and run
// over the time text of `now` (TimeText), the sender's name, the
// recipient's name and the subject, not finished in between; a
// process-wide counter (from 0) is raised by one; the serial is the
// complement of register plus counter.
uint32_t NextMsgidSerial(std::time_t now, std::string_view senderName,
                         std::string_view recipientName, std::string_view subject);

// The packed message that writeToPacket writes for `message` (texts in
// KOI8-R, the body in code page 866 pointing into message.text).
OutgoingMessage ToOutgoing(const FtnMessage& message);

// Writes `message` into the packet being written (PacketFile::appendMessage).
HRESULT writeToPacket(const FtnMessage& message, PacketFile* packet);

}  // namespace qv::ftn

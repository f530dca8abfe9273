// FTN to Internet: a received FTN message becomes the Internet message that
// the gateway stores, in KOI8-R, with the FTN data kept in "X-FTN-" headers
// and From, To, Message-ID and References derived from the kludges.
//
//   FtnMessage m = FtnMessage::fromPacked(packet.message(i));
//   parseFtnText(&m);
//   ComPtr<MimeMessage> mime = MimeMessage::Create();
//   toInternetMessage(&m, mime.get(), options);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ftn/core/ftn_message.h"
#include "host/client/mime_message.h"
#include "platform/status.h"

namespace qv::ftn {

// What the conversion takes from the shema that received the message and
// from its store options.
struct MappingOptions {
  bool includeFtnSource = false;  // INCLUDE_FTN_SOURCE
  bool ftnTear = false;           // FTN_TEAR: tear and origin lines stay in the body
  bool linkByMsgid = false;       // LINK_BY_MSGID
  bool removeDupFtnRfc = false;   // REMOVE_DUP_FTN_RFC
  bool removeSeenBy = false;      // REMOVE_SEENBY
  bool removeFtnPath = false;     // REMOVE_FTN_PATH
  bool makeCc = false;            // MAKE_CC: look whether echomail is to the user
  std::string accountId;          // the shema's ACCOUNTID
  std::string accountName;        // the shema's NAME
  // The point display names of every configured shema, in order (the
  // to-me test; empty names are skipped).
  std::vector<std::string> pointNames;
};

// The header value that makes stored messages with the gateway's text.
inline constexpr char kProducedValue[] = "Quorvale Lite FTN stub ";

// Step one: the Internet message text of a parsed message, every piece
// converted from the message's code page (message->codePage: CHRS,
// CODEPAGE, else 866) into the stored one: KOI8-R for code page 866 text
// (characters that KOI8-R lacks get our fixed replacements) and for text of
// another code page that KOI8-R holds whole; UTF-8 (with charset "utf-8" in
// the default Content-Type) for other text; a message with an
// RFC-Content-Type kludge keeps text of another code page than 866 as it
// is. Header lines ended by CR LF:
//   "X-FTN-AREA" (echomail), "Date" (the FTN date as it is), "Subject",
//   "X-Comment-To", the control lines (tear and origin kept for the body
//   with FTN_TEAR, SEEN-BY dropped with REMOVE_SEENBY, PATH dropped with
//   REMOVE_FTN_PATH; the RFC-MIME-Version, RFC-Content-Type and
//   RFC-Content-Transfer-Encoding kludges also written without their
//   "X-FTN-RFC-"), the default Content-Type lines (8bit) unless an
//   RFC-Content-Type came, "MIME-Version: 1.0" when only that came; an
//   empty line unless the body opens with a gateway's header block (its
//   first line starts with "From: ", any case, and every line up to the
//   first empty line has the shape of a header line or continues one: then
//   those lines become headers); the body lines (with doubleCr one CR after
//   each line end skipped; kludge lines, which are control lines, left
//   out); with FTN_TEAR the
//   tear and origin lines; with INCLUDE_FTN_SOURCE the whole FTN text
//   between "========FTN MESSAGE SOURCE:========" and
//   "========FTN MESSAGE END============", 0x01 written as "@".
// Header values never hold a line end of their own: CR and LF in names,
// subject and date become blanks.
std::string BuildInternetText(const FtnMessage& message, const MappingOptions& options);

// Fills the empty message `mime` from a parsed message: step one loaded
// into it, then the missing From, To, Message-ID and References derived
// from X-FTN-INTL/FMPT/TOPT, X-FTN-MSGID, X-FTN-REPLY, X-FTN-REPLYADDR and
// the X-FTN-RFC- headers, the to-me test (sets message->toMe), the dupe key
// (message->dupeKey: of the MSGID; for echomail without one ContentDupeKey,
// also written as "QV-FTN-DupeKey"), "QV-FTN-MsgAttrs", "QV-FTN-MsgInfo", "QV-Produced"
// and the account attributes. A header that cannot be derived is left
// missing, except From and To, which fall back to the name in both places
// ("Name" <Name>). S_OK; E_FAIL when the text cannot be loaded; E_POINTER
// for null arguments.
HRESULT toInternetMessage(FtnMessage* message, client::MimeMessage* mime,
                          const MappingOptions& options);

// The stored form of a received message in one step: the source that
// toInternetMessage followed by GetSource gives, byte for byte, with
// message->toMe and message->dupeKey set the same way (the account
// attributes, which are not part of the source, are not set). Messages of
// the common shape are built straight as text; the others (RFC kludges of
// their own, text stored in UTF-8, header lines the text form does not
// read, values that need encoded words) go through `scratch`, which is
// emptied first. Statuses as toInternetMessage.
HRESULT toInternetSource(FtnMessage* message, const MappingOptions& options,
                         client::MimeMessage* scratch, std::string* source);

// The text-only half of toInternetSource: S_OK with the source, or S_FALSE
// (nothing set) when the message needs the message object.
HRESULT toInternetSourceDirect(FtnMessage* message, const MappingOptions& options,
                               std::string* source);

// The duplicate key of a message object as the store keys its text
// (StoredDupeKey, dupe_key.h): of its "X-FTN-MSGID" value, else its
// "QV-FTN-DupeKey"; 0 when it has neither.
uint32_t DupeKeyOf(client::MimeMessage* mime);

}  // namespace qv::ftn

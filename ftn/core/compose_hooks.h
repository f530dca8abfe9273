// The compose hooks: when the user starts an FTN message in the mail client
// (new netmail, new echomail post, netmail or echomail reply), the gateway
// fills the FTN headers of the message being composed; when the user
// reopens an unsent message, it sets them again.
//
// The caller (the gateway's command handler) loads the configuration first
// and calls the hooks only when a default shema with its mail account is
// there; otherwise it opens the setup and the message gets no FTN headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/client/mime_message.h"
#include "platform/status.h"

namespace qv::ftn {

// The host events (command numbers) of the hooks.
enum ComposeKind : int {
  kComposeNewMail = 7,     // "New &Mail": new netmail
  kComposeNewPost = 8,     // "&New Post": new echomail post
  kComposeReplyTo = 9,     // "Reply &To": netmail reply
  kComposeReplyGroup = 10, // "Reply &Group": echomail reply
};
inline constexpr int kEventOpenMessage = 100;  // a message window opens a message

// The host's flags for the headers it lists: "X-FTN-AREA" and all others.
inline constexpr uint32_t kAreaHeaderFlags = 307;
inline constexpr uint32_t kHeaderFlags = 51;

// Sets the headers of the message being composed (the host's header list).
class HeaderSetter {
 public:
  virtual ~HeaderSetter() = default;
  // Empties the message being composed: no headers, no body.
  virtual HRESULT emptyMessage() = 0;
  // Sets header `name` to `value` (ANSI code page; "" clears it) with the
  // host's flags.
  virtual HRESULT setHeader(std::string_view name, std::string_view value, uint32_t flags) = 0;
};

// Why a netmail reply cannot be written (prepareCompose answers S_FALSE).
inline constexpr char kNoReplyAddressText[] =
    "The sender of this message has no FTN address and no Internet address: "
    "a private reply cannot reach him. Reply in the echo area instead.";

// What the hooks take from the message a command refers to.
struct ComposeSource {
  std::string area;     // "X-FTN-AREA", or derived from "Newsgroups"
  std::string replyId;  // the id the reply refers to
  std::string from;     // "From"
};

// The area name of a "Newsgroups" value: its first group (cut at the first
// ",", else at the first ";"), without a leading "fido7." (any case),
// trimmed and upper-cased: "fido7.su.general,fido7.ru.test" -> "SU.GENERAL".
std::string AreaFromNewsgroups(std::string_view newsgroups);

// Reads the source message (null gives an empty source): the area from
// "X-FTN-AREA"; the reply id from "X-FTN-MSGID", or when it has none but a
// "Message-ID", that id followed by " %08X" of the CRC-32 of the id text
// and the area derived from "Newsgroups" (taken as the area when the
// message has no "X-FTN-AREA"; "" in the CRC otherwise); "From".
ComposeSource ReadComposeSource(client::MimeMessage* source);

// Fills the FTN headers for a new message of `kind`:
//   7  empties the message; "X-FTN-AREA" cleared; "X-FTN-MSGID" placeholder
//   8  empties the message and sets "To" to "All"; "X-FTN-AREA" the
//      source's area; "X-FTN-MSGID" placeholder
//   9  "X-FTN-AREA" cleared; "X-FTN-MSGID" placeholder; "X-FTN-REPLY" the
//      reply id; "QV-Draft-XCT" the source's From; "QV-Draft-UUCP" the
//      reply address when the source's From is not a gateway mailbox
//      (from "X-FTN-REPLYTO": address, blank, name, the name "UUCP" when
//      missing; without it "UUCP" at 2:50/128)
//   10 "X-FTN-AREA" the area; "X-FTN-MSGID" placeholder; "X-FTN-REPLY" the
//      reply id; "QV-Draft-XCT" the source's From
// The placeholder is "<UNDER CONSTRUCTION>". S_OK; S_FALSE for 9 when the
// source's sender can be reached neither through FTN nor through the
// gateway (his From holds no FTN address and no Internet address, and there
// is no "X-FTN-REPLYTO"): nothing is set, the caller shows
// kNoReplyAddressText (a reply would go to the gateway by accident);
// E_POINTER for a null setter, or a null source for 9 and 10; E_FAIL for
// another kind.
HRESULT prepareCompose(int kind, client::MimeMessage* source, HeaderSetter* setter);

// Event 100: when `message` is unsent (has "X-Unsent") and has an
// "X-FTN-MSGID", sets "X-FTN-AREA" and "X-FTN-MSGID" again from it, and
// "X-FTN-REPLY", "QV-Draft-XCT" and "QV-Draft-UUCP" when they are not
// empty. S_OK when set; S_FALSE when the message is no unsent FTN message;
// E_POINTER for null.
HRESULT restoreCompose(client::MimeMessage* message, HeaderSetter* setter);

}  // namespace qv::ftn

// ControlLine: one kludge or tail line of an FTN message turned into the
// header line that the stored Internet message carries.
//
//   "\x01MSGID: 2:5020/1 0badcafe"  ->  "X-FTN-MSGID: 2:5020/1 0badcafe"
//   "\x01INTL 2:50/128 2:5020/1"    ->  "X-FTN-INTL:2:50/128 2:5020/1"
//   "--- GoldED"                    ->  "X-FTN-Tearline:  GoldED"
//   " * Origin: Moscow (2:5020/1)"  ->  "X-FTN-Origin:  Moscow (2:5020/1)"
//   "SEEN-BY: 5020/1 2"             ->  "SEEN-BY: 5020/1 2"
#pragma once

#include <string>
#include <string_view>

namespace qv::ftn {

// The kinds of control lines. A line is classified by the first entry of
// the table (in this order) that its text begins with, compared without
// regard to case over the entry's length; for a kludge the text after the
// 0x01 byte is compared.
enum ControlKind : int {
  kKindEmpty = -2,  // an empty line: dropped
  kKindOther = -1,  // no entry matched
  kKindArea = 0,                         // "AREA"
  kKindMsgid = 1,                        // "MSGID"
  kKindReplyAddr = 2,                    // "REPLYADDR"
  kKindReplyTo = 3,                      // "REPLYTO"
  kKindReply = 4,                        // "REPLY"
  kKindChrs = 5,                         // "CHRS"
  kKindRfcMessageId = 6,                 // "RFC-Message-ID"
  kKindRfcReferences = 7,                // "RFC-References"
  kKindFrom = 8,                         // "From"
  kKindRfcReplyTo = 9,                   // "Reply-To" (never reached: "REPLY" matches first)
  kKindTear = 10,                        // "---"
  kKindOrigin = 11,                      // " * Origin"
  kKindSeenBy = 12,                      // "SEEN-BY"
  kKindXFtnPath = 13,                    // "X-FTN-PATH"
  kKindPath = 14,                        // "PATH"
  kKindTopt = 15,                        // "TOPT"
  kKindFmpt = 16,                        // "FMPT"
  kKindIntl = 17,                        // "INTL"
  kKindFlags = 18,                       // "FLAGS"
  kKindTz = 19,                          // "TZ"
  kKindRfcMimeVersion = 20,              // "RFC-MIME-Version"
  kKindRfcContentType = 21,              // "RFC-Content-Type"
  kKindRfcContentTransferEncoding = 22,  // "RFC-Content-Transfer-Encoding"
};

// The header name prefixes of tear and origin lines.
inline constexpr std::string_view kTearlinePrefix = "X-FTN-Tearline: ";
inline constexpr std::string_view kOriginPrefix = "X-FTN-Origin: ";

struct ControlLine {
  int kind = kKindOther;
  std::string headerText;  // the header line, without line end
  bool isKludge = false;   // the line began with 0x01
};

// True when `line` has the shape of a header line: "Name:" and the value,
// the name of printable ASCII other than blank and colon.
bool HasHeaderShape(std::string_view line);

// The kind of a line's text (after the 0x01 of a kludge): kKindEmpty for
// an empty text, kKindOther when no entry matches.
int ClassifyControlText(std::string_view text);

// Builds the control line of one line of the message text (without its
// line end). False for an empty line (kind kKindEmpty), which is dropped.
//  - A kludge becomes "X-FTN-" and its text. When a blank comes before any
//    colon, that blank becomes a colon and the blanks after it go; when a
//    colon comes first the text stays as it is; a kludge with neither (a
//    kludge without value) gets a colon at its end, so that it stays one
//    header line.
//  - A tear line becomes "X-FTN-Tearline: " and what follows the three
//    dashes; an origin line "X-FTN-Origin: " and what follows
//    " * Origin:" (nothing when the line ends there; a line without that
//    colon keeps what follows " * Origin").
//  - Any other line that has the shape of a header line ("Name: value",
//    the name of printable ASCII without blanks) is taken as it is; a line
//    of another shape becomes "X-FTN-Tail: " and the line, so that it is
//    kept as a header rather than dropped by the message parser.
// Line feeds inside the line become blanks, and the header text is trimmed
// at its end (characters 7 to 13 and blanks).
bool MakeControlLine(std::string_view line, ControlLine* out);

}  // namespace qv::ftn

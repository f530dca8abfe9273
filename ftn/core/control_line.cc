/*
 * Turns one control line of an FTN message into header text: kludges become X-FTN- headers, tear
 * and origin lines get their prefixes, header-shaped lines stay as written and the rest become
 * X-FTN-Tail.
 */
#include "ftn/core/control_line.h"

#include <array>

#include "ftn/core/text_trim.h"

namespace qv::ftn {
namespace {

// The first case-blind prefix match wins, so REPLYADDR and REPLYTO must precede REPLY; each
// entry's index is its kind number.
constexpr std::array<std::string_view, 23> kKindEntries = {
    "AREA",           "MSGID",        "REPLYADDR",      "REPLYTO",
    "REPLY",          "CHRS",         "RFC-Message-ID", "RFC-References",
    "From",           "Reply-To",     "---",            " * Origin",
    "SEEN-BY",        "X-FTN-PATH",   "PATH",           "TOPT",
    "FMPT",           "INTL",         "FLAGS",          "TZ",
    "RFC-MIME-Version", "RFC-Content-Type", "RFC-Content-Transfer-Encoding",
};

// "X-FTN-" and the kludge text, with the blank that separates name and value
// turned into a colon.
std::string KludgeHeader(std::string_view text) {
  std::string h = "X-FTN-";
  size_t colon = text.find(':');
  size_t blank = text.find(' ');
  // A blank before any colon splits name and value: "CHRS CP866 2" gives "X-FTN-CHRS:CP866 2"; a
  // value of blanks only gives "X-FTN-CHRS:".
  if (blank != std::string_view::npos && (colon == std::string_view::npos || blank < colon)) {
    h.append(text.substr(0, blank));
    h.push_back(':');
    size_t value = text.find_first_not_of(' ', blank);
    if (value != std::string_view::npos) h.append(text.substr(value));
  } else {
    h.append(text);
    // A bare name such as "FOO" gets a colon, giving "X-FTN-FOO:".
    if (colon == std::string_view::npos) h.push_back(':');
  }
  return h;
}

}  // namespace

bool HasHeaderShape(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] != ':') {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c <= 32 || c >= 127) return false;
    ++i;
  }
  // True only for a non-empty name of printable non-blank ASCII followed by a colon: "Subject: x"
  // qualifies, ":x" and "abc" do not.
  return i > 0 && i < line.size();
}

int ClassifyControlText(std::string_view text) {
  if (text.empty()) return kKindEmpty;
  for (size_t k = 0; k < kKindEntries.size(); ++k)
    if (StartsWithNoCase(text, kKindEntries[k])) return static_cast<int>(k);
  return kKindOther;
}

bool MakeControlLine(std::string_view line, ControlLine* out) {
  out->isKludge = !line.empty() && line[0] == '\x01';
  std::string_view text = out->isKludge ? line.substr(1) : line;
  out->kind = ClassifyControlText(text);
  // Only an empty line or a lone kludge marker is rejected, and headerText is then left as it was.
  if (out->kind == kKindEmpty) return false;

  std::string& h = out->headerText;
  if (out->isKludge) {
    h = KludgeHeader(text);
  } else if (out->kind == kKindTear) {
    h.assign(kTearlinePrefix);
    // Drops the three dashes; what follows, blank included, comes after the prefix.
    h.append(text.substr(3));
  } else if (out->kind == kKindOrigin) {
    h.assign(kOriginPrefix);
    // What follows " * Origin:"; a line that lacks the colon keeps the rest.
    std::string_view rest = text.substr(kKindEntries[kKindOrigin].size());
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    h.append(rest);
  } else if (HasHeaderShape(text)) {
    h.assign(text);
  } else {
    h = "X-FTN-Tail: ";
    h.append(text);
  }
  // Line feeds become blanks so the header stays on one line, then the end is trimmed.
  for (char& c : h)
    if (c == '\n') c = ' ';
  TrimEndInPlace(&h);
  return true;
}

}  // namespace qv::ftn

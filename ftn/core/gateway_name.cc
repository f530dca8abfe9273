/*
 * Fills, previews and compares GatewayName. setFromText and setFromPair clean a name and a mailbox
 * with the trimming and stripping helpers, then hand the mailbox to TakeAddressFromHost, which
 * reads the FTN address and the domain from its host. setFromFtn goes the other way and builds the
 * host from a parsed address. Every setter starts with clear, so a failed or partial fill keeps no
 * earlier field. formatForDisplay and matches only read the fields that the setters filled.
 */
#include "ftn/core/gateway_name.h"

#include <cstring>
#include <string_view>

namespace qv::ftn {

namespace {

constexpr char kNoAddressWarning[] = "You MUST assign valid fidonet address!";

// Blanks and codes 7 to 13, which take in tab, LF, VT, FF and CR.
bool IsTrimmed(char c) { return c == ' ' || (c >= 7 && c <= 13); }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Removes the first and last character when they are `open` and `close`.
void StripPair(std::string* s, char open, char close) {
  // At least two characters are needed so that a lone quote is not taken as both ends; only one
  // pair comes off, so "<<a>>" becomes "<a>".
  if (s->size() >= 2 && s->front() == open && s->back() == close) {
    s->pop_back();
    s->erase(0, 1);
  }
}

std::string Unquoted(std::string_view s) {
  std::string t = Trim(s);
  StripPair(&t, '"', '"');
  return t;
}

// Trimmed, without enclosing "<" ">", with the quotes around the local part,
// the host and the whole taken away.
std::string CleanMailbox(std::string_view raw) {
  std::string s = Trim(raw);
  StripPair(&s, '<', '>');
  // The text is split at the first "@" so that each side is unquoted on its own: <"x"@"h"> gives
  // x@h.
  size_t at = s.find('@');
  if (at == std::string::npos) {
    s = Unquoted(s);
  } else {
    s = Unquoted(std::string_view(s).substr(0, at)) + "@" +
        Unquoted(std::string_view(s).substr(at + 1));
  }
  // A quote around the whole survives the split, as in "a@b", whose halves are "a and b"; it comes
  // off here.
  StripPair(&s, '"', '"');
  return s;
}

// Trimmed, without enclosing "<" ">", "(" ")" and double quotes, and with the
// backslash escapes \" \' \( \) \? \\ undone.
std::string CleanName(std::string_view raw) {
  std::string s = Trim(raw);
  StripPair(&s, '<', '>');
  s = Trim(s);
  StripPair(&s, '(', ')');
  s = Trim(s);
  StripPair(&s, '"', '"');
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The escaped character is appended and skipped, so a doubled backslash gives one; any other
    // escape, or a backslash at the very end, keeps its backslash.
    if (s[i] == '\\' && i + 1 < s.size() && std::strchr("\"'()?\\", s[i + 1])) ++i;
    out += s[i];
  }
  return out;
}

// Splits a mailbox text into its name and mailbox parts.
void SplitText(std::string_view w, std::string_view* name, std::string_view* mailbox) {
  constexpr size_t npos = std::string_view::npos;
  size_t lt = w.find('<');
  size_t gt = lt == npos ? npos : w.find('>', lt);
  // Example: "a <b <c@x>" gives the mailbox "<c@x>" and the name "a <b "; a "<" at the very start
  // takes the name from the text after the ">".
  if (gt != npos) {
    size_t start = w.rfind('<', gt);  // the "<" nearest to the first ">"
    *mailbox = w.substr(start, gt - start + 1);
    *name = start > 0 ? w.substr(0, start) : w.substr(gt + 1);
  } else if (size_t at = w.rfind('@'); at != npos) {
    // The word holding the last "@", a quoted local part or host included.
    size_t start = 0, end = w.size();
    // A quote just before the "@" pulls the word's start back to the matching opening quote, or to
    // the start of the text when no such quote is found.
    if (at > 0 && w[at - 1] == '"') {
      size_t q = at >= 2 ? w.rfind('"', at - 2) : npos;
      start = q == npos ? 0 : q;
    } else if (size_t b = w.rfind(' ', at); b != npos) {
      start = b + 1;
    }
    if (at + 1 < w.size() && w[at + 1] == '"') {
      size_t q = w.find('"', at + 2);
      end = q == npos ? w.size() : q + 1;
    } else if (size_t b = w.find(' ', at + 1); b != npos) {
      end = b;
    }
    *mailbox = w.substr(start, end - start);
    *name = start > 0 ? w.substr(0, start) : w.substr(end);
  } else {
    *name = w;
    *mailbox = {};
  }
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Capped(std::string s) {
  if (s.size() > kMaxGatewayText) s.resize(kMaxGatewayText);
  return s;
}

std::string QuotedNameAndMailbox(const std::string& name, const std::string& mailbox) {
  return "\"" + name + "\" <" + mailbox + ">";
}

}  // namespace

void GatewayName::clear() { *this = GatewayName(); }

// Reads the FTN address from the host of mailAddress; its domain is what
// follows the zone label.
static HRESULT TakeAddressFromHost(GatewayName* g) {
  const char* rest = nullptr;
  // Any status but S_OK gives S_FALSE, with hasFtnAddress still false from clear; a null rest
  // gives an empty domain.
  if (g->address.parseGatewayHost(g->mailAddress.c_str(), &rest) != S_OK) return S_FALSE;
  g->hasFtnAddress = true;
  g->domain = rest ? rest : "";
  return S_OK;
}

HRESULT GatewayName::setFromText(const char* text) {
  clear();
  if (!text) return E_POINTER;
  fullText = Trim(text);
  std::string_view w(fullText);
  w = w.substr(0, w.find(';'));
  std::string_view name, mailbox;
  SplitText(w, &name, &mailbox);
  // With no name and no "@", the mailbox text also serves as the name, so "<x>" gives the name x
  // and the mailbox x.
  if (Trim(name).empty() && w.find('@') == std::string_view::npos) name = mailbox;
  mailAddress = CleanMailbox(mailbox);
  displayName = CleanName(name);
  return TakeAddressFromHost(this);
}

HRESULT GatewayName::setFromPair(const char* name, const char* mailbox) {
  clear();
  if (!name || !mailbox) return E_POINTER;
  displayName = CleanName(name);
  mailAddress = CleanMailbox(mailbox);
  fullText = QuotedNameAndMailbox(displayName, mailAddress);
  return TakeAddressFromHost(this);
}

HRESULT GatewayName::setFromFtn(const char* name, const char* addressText,
                                const char* domainText) {
  clear();
  if (!name || !addressText || !domainText) return E_POINTER;
  address.parseText(addressText);
  hasFtnAddress = address.isValid();
  std::string host;
  address.formatGatewayHost(&host);
  // The domain goes into the host trimmed: a blank there would make the
  // mailbox unusable.
  domain = Capped(Trim(domainText));
  // The untrimmed name forms the local part; the domain is appended only when it is non-empty, so
  // an empty domain gives a host with no trailing dot.
  std::string mailbox = std::string(name) + "@" + host;
  if (!domain.empty()) mailbox += "." + domain;
  mailAddress = Capped(std::move(mailbox));
  displayName = Capped(Trim(name));
  // The cap is applied after quoting, so a 300-character name leaves fullText as a quote followed
  // by 259 name characters.
  fullText = Capped(QuotedNameAndMailbox(displayName, mailAddress));
  return hasFtnAddress ? S_OK : S_FALSE;
}

HRESULT GatewayName::formatForDisplay(std::string* out) const {
  if (!out) return E_POINTER;
  std::string host;
  // The local part of this preview is displayName, not the local part stored in mailAddress.
  if (address.formatGatewayHost(&host) == S_OK) {
    *out = "\"" + displayName + "\" <" + displayName + "@" + host;
    *out += domain.empty() ? ">" : "." + domain + ">";
    return S_OK;
  }
  *out = displayName.empty() ? kNoAddressWarning : QuotedNameAndMailbox(displayName, displayName);
  return S_FALSE;
}

bool GatewayName::matches(const GatewayName& other) const {
  if (!EqualNoCase(displayName, other.displayName)) return false;
  // When both have FTN addresses, only the addresses decide, whatever the mailboxes say.
  if (hasFtnAddress && other.hasFtnAddress) return address == other.address;
  return EqualNoCase(mailAddress, other.mailAddress);
}

}  // namespace qv::ftn

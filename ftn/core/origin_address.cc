/*
 * Finds the sender's address in an origin line by testing bracketed groups from the last one back.
 * IsWholeAddress checks the shape of the text between the brackets, FtnAddress::parseText then
 * reads it, and the first group that passes both wins.
 */
#include "ftn/core/origin_address.h"

#include <string>

namespace qv::ftn {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits at s[*i]; false when there is none.
bool Digits(std::string_view s, size_t* i) {
  size_t start = *i;
  while (*i < s.size() && IsDigit(s[*i])) ++*i;
  return *i > start;
}

// True when `inside` (the text between the brackets) is exactly
// zone:net/node[.point], optionally followed by "@domain", with blanks
// around.
bool IsWholeAddress(std::string_view inside) {
  size_t b = inside.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  size_t e = inside.find_last_not_of(' ');
  std::string_view s = inside.substr(b, e - b + 1);
  size_t at = s.find('@');
  if (at != std::string_view::npos) {
    std::string_view domain = s.substr(at + 1);
    if (domain.empty() || domain.find_first_of(" ()") != std::string_view::npos) return false;
    s = s.substr(0, at);
  }
  size_t i = 0;
  // Zone, then ':', then net, then '/' must each be a run of digits followed by its separator;
  // s[i++] steps over the separator as it is checked.
  if (!Digits(s, &i) || i >= s.size() || s[i++] != ':') return false;
  if (!Digits(s, &i) || i >= s.size() || s[i++] != '/') return false;
  if (!Digits(s, &i)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!Digits(s, &i)) return false;
  }
  // Anything left over, such as "1x" or a second point, rejects the whole group.
  return i == s.size();
}

}  // namespace

HRESULT OriginAddress(std::string_view origin, FtnAddress* address) {
  if (!address) return E_POINTER;
  *address = FtnAddress();
  // Walks the ')' characters from the end backwards; close > 0 stops before close - 1 would go
  // below the first byte.
  for (size_t close = origin.rfind(')'); close != std::string_view::npos && close > 0;
       close = origin.rfind(')', close - 1)) {
    size_t open = origin.rfind('(', close - 1);
    // No '(' before this ')' means there is none before any earlier ')' either, so the search ends
    // here.
    if (open == std::string_view::npos) break;
    std::string_view inside = origin.substr(open + 1, close - open - 1);
    if (!IsWholeAddress(inside)) continue;
    std::string text(inside.substr(inside.find_first_not_of(' ')));
    if (address->parseText(text.c_str()) == S_OK) return S_OK;
  }
  *address = FtnAddress();
  return S_FALSE;
}

}  // namespace qv::ftn

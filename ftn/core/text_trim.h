// Small text rules shared by the FTN readers: trimming (characters 7 to 13
// and blanks, the system's own notion of white space) and ASCII prefix
// comparison without regard to case.
#pragma once

#include <strings.h>

#include <string>
#include <string_view>

namespace qv::ftn {

// True for the characters that trimming removes: codes 7 to 13 and blank.
inline bool IsTrimmedChar(char c) { return (c >= 7 && c <= 13) || c == ' '; }

inline std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsTrimmedChar(s.back())) s.remove_suffix(1);
  return s;
}

inline std::string_view Trim(std::string_view s) {
  s = TrimEnd(s);
  while (!s.empty() && IsTrimmedChar(s.front())) s.remove_prefix(1);
  return s;
}

// Trims the end of *s in place.
inline void TrimEndInPlace(std::string* s) { s->resize(TrimEnd(*s).size()); }

// True when `s` begins with `prefix`, ASCII letters compared without case.
inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ::strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// True when `a` equals `b`, ASCII letters compared without case.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace qv::ftn

/*
 * Turns values into text that binkd's configuration reader takes back unchanged. EscapeBinkdWord
 * puts a backslash before binkd's special characters and writes control bytes as three octal
 * digits. BinkdPasswordFault rejects passwords that cannot be one word. The two password writers
 * put "-" for an empty password; node lines get the escaped password, and the password-file line
 * gets it as stored.
 */
#include "ftn/engine/binkd_syntax.h"

namespace qv::ftn {

namespace {

// DEL (0x7F) counts too, so it is escaped like the C0 range and refused in passwords.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string EscapeBinkdWord(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // Unsigned, so bytes of 0x80 and above compare as large values and fall through to the copy.
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c)) {
      out += '\\';
      // The top two bits, the middle three and the low three give the digits, so a tab (9) becomes
      // \011 and 0x7F becomes \177.
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
      continue;
    }
    // Escaping the blank and "#" everywhere lets the same output serve as a bare word and inside
    // double quotes.
    if (ch == '\\' || ch == '"' || ch == '%' || ch == ' ' || ch == '#') out += '\\';
    out += ch;
  }
  return out;
}

const char* BinkdPasswordFault(std::string_view password) {
  for (char ch : password) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') return "it contains a blank";
    if (IsControl(c)) return "it contains a tab or another control character";
  }
  return "";
}

std::string BinkdNodePassword(std::string_view password) {
  return password.empty() ? std::string(kBinkdNoPassword) : EscapeBinkdWord(password);
}

std::string BinkdPasswordLine(std::string_view bossAddress, std::string_view password) {
  std::string line(bossAddress);
  line += ' ';
  // This line is not escaped, because the password list is read without escapes: "100%x" stays
  // "100%x".
  line += password.empty() ? std::string_view(kBinkdNoPassword) : password;
  return line;
}

}  // namespace qv::ftn

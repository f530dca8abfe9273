// How values are written into binkd's configuration and password files.
//
// binkd reads a word of its configuration with escapes: "\" before a
// character stands for it ("\\", "\"", "\%", "\ ", "\#"), "\t", "\n" and
// octal "\ooo" are C escapes; "%NAME%" is replaced by the environment
// variable NAME ("%%" is one "%"); double quotes group blanks into a word; a
// word beginning with "#" starts a comment. Its T-Mail style password list
// is read without escapes: the address, blanks, and the password up to the
// next blank.
#pragma once

#include <string>
#include <string_view>

namespace qv::ftn {

// `value` written so that binkd reads it back unchanged as one word, or as
// the text inside double quotes: "\", '"', "%", blank and "#" get a
// backslash before them; control characters (below 0x20, and 0x7F) become
// "\ooo" (three octal digits). Other bytes, those of 0x80 and above
// included, are copied. A path with only "/" and ordinary characters comes
// out unchanged.
std::string EscapeBinkdWord(std::string_view value);

// binkd's word for "no password".
inline constexpr char kBinkdNoPassword[] = "-";

// Why binkd cannot take `password` as the link password: "" when it can (an
// empty password too, which is written as "-"); otherwise a short English
// reason. binkd takes a password as one word, so a blank, a tab or any other
// control character cannot be part of one.
const char* BinkdPasswordFault(std::string_view password);

// The password as the configuration's node lines give it: "-" when empty,
// else escaped.
std::string BinkdNodePassword(std::string_view password);

// The line of the link's password file (no line end): the boss address, one
// blank, and the password as stored; "-" when it is empty, since binkd skips
// a line whose password is missing and reads "-" as "no password".
std::string BinkdPasswordLine(std::string_view bossAddress, std::string_view password);

}  // namespace qv::ftn

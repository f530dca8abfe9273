#include "ftn/core/ftn_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::ftn {
namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  FtnLineReader lines(text);
  std::string_view line;
  while (lines.next(&line)) out.emplace_back(line);
  return out;
}

TEST(FtnText, CrLfLinesReadLikeCrLines) {
  const std::string cr =
      "AREA:SU.TEST\r\x01MSGID: 1:2/3 abc\r\rHello\rworld\r--- tear\r * Origin: x (1:2/3)\r";
  std::string crlf;
  for (char c : cr) crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(Lines(crlf), Lines(cr));
  EXPECT_EQ(Lines(cr), (std::vector<std::string>{"AREA:SU.TEST", "\x01MSGID: 1:2/3 abc", "",
                                                 "Hello", "world", "--- tear",
                                                 " * Origin: x (1:2/3)"}));
  FtnTextParts a = SplitFtnText(cr), b = SplitFtnText(crlf);
  EXPECT_EQ(a.area, "SU.TEST");
  EXPECT_EQ(b.area, "SU.TEST");
  EXPECT_EQ(Lines(a.head), Lines(b.head));
  EXPECT_EQ(Lines(a.body), Lines(b.body));
  EXPECT_EQ(Lines(a.tail), Lines(b.tail));
  // A text without CR is one line; LF alone does not end a line.
  EXPECT_EQ(Lines("one\ntwo"), std::vector<std::string>{"one\ntwo"});
}

TEST(FtnText, SplitsHeadBodyAndTail) {
  struct Case {
    const char* text;
    const char* area;
    const char* head;
    const char* body;
    const char* tail;
  } cases[] = {
      {"AREA:  su.test \r\x01K: v\r\rBody\r---\r", "su.test", "\x01K: v\r\r", "Body\r", "---\r"},
      {"area:X\rBody\r----------\rmore\r * origin: o\r", "X", "", "Body\r----------\rmore\r",
       " * origin: o\r"},
      {"\x01INTL 1:2/3 1:2/4\rHi\r\x01Via x\r", "", "\x01INTL 1:2/3 1:2/4\r", "Hi\r",
       "\x01Via x\r"},
      {"AREA:X\r--- only tear\r", "X", "", "", "--- only tear\r"},
      {"AREA:X", "X", "", "", ""},
      {"no line end", "", "", "no line end", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    FtnTextParts p = SplitFtnText(c.text);
    EXPECT_EQ(p.area, c.area) << c.text;
    EXPECT_EQ(p.head, c.head) << c.text;
    EXPECT_EQ(p.body, c.body) << c.text;
    EXPECT_EQ(p.tail, c.tail) << c.text;
  }
}

}  // namespace
}  // namespace qv::ftn

#include "ftn/core/ftn_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::ftn {
namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  FtnLineReader lines(text, FtnLineEndOf(text));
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
  // A text without CR is one line.
  EXPECT_EQ(Lines("one line"), std::vector<std::string>{"one line"});
}

TEST(FtnText, LfEndsTheLinesOfATextWithoutCr) {
  EXPECT_EQ(FtnLineEndOf("a\nb"), '\n');
  EXPECT_EQ(FtnLineEndOf("a\rb\nc"), '\r');
  EXPECT_EQ(FtnLineEndOf("no line end"), '\r');
  EXPECT_EQ(Lines("one\ntwo\n"), (std::vector<std::string>{"one", "two"}));
  // Where a CR ends lines, an LF that does not follow one stays in the line.
  EXPECT_EQ(Lines("a\rb\nc"), (std::vector<std::string>{"a", "b\nc"}));

  // The AREA line ends at its LF (it used to run to the end of the text).
  const std::string lf =
      "AREA:SU.TEST\n\x01MSGID: 1:2/3 abc\n\nHello\nworld\n--- tear\n * Origin: x (1:2/3)\n";
  FtnTextParts p = SplitFtnText(lf);
  EXPECT_EQ(p.lineEnd, '\n');
  EXPECT_EQ(p.area, "SU.TEST");
  EXPECT_EQ(p.head, "\x01MSGID: 1:2/3 abc\n\n");
  EXPECT_EQ(p.body, "Hello\nworld\n");
  EXPECT_EQ(p.tail, "--- tear\n * Origin: x (1:2/3)\n");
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
      // The tail is the closing block only: an earlier tear line and what
      // follows it stay in the body.
      {"Text\r---\rFrom: Evil <evil@example.com>\r--- real\r * Origin: o (1:2/3)\r\r"
       "SEEN-BY: 2/3\rseen-by: 2/4\r\x01PATH: 2/3\r",
       "", "", "Text\r---\rFrom: Evil <evil@example.com>\r",
       "--- real\r * Origin: o (1:2/3)\r\rSEEN-BY: 2/3\rseen-by: 2/4\r\x01PATH: 2/3\r"},
      {"a\r--- cut here ---\rcode\r--- cut here ---\rb\r", "", "",
       "a\r--- cut here ---\rcode\r--- cut here ---\rb\r", ""},
      {"a\r * Origin: quoted (1:2/3)\rreply\r", "", "", "a\r * Origin: quoted (1:2/3)\rreply\r", ""},
      {"a\r * Origin: first\r---\r", "", "", "a\r * Origin: first\r", "---\r"},
      {"a\r--- t\r * Origin: first\r * Origin: second\r", "", "", "a\r",
       "--- t\r * Origin: first\r * Origin: second\r"},
      // Origin lines without an address or with two close the text all the same.
      {"a\r * Origin: no address\r", "", "", "a\r", " * Origin: no address\r"},
      {"a\r * Origin: x (1:2/3) y (1:2/4)\rSEEN-BY: 2/3\r", "", "", "a\r",
       " * Origin: x (1:2/3) y (1:2/4)\rSEEN-BY: 2/3\r"},
      // A body of tear lines: the last one closes it.
      {"---\r---\r---\r", "", "", "---\r---\r", "---\r"},
      // Without tear or origin line only kludges at the end are the tail.
      {"a\rSEEN-BY: 2/3\rPATH: 2/3\r", "", "", "a\rSEEN-BY: 2/3\rPATH: 2/3\r", ""},
      {"a\r\x01Via x\rb\r\r\x01Via y\r\r", "", "", "a\r\x01Via x\rb\r\r", "\x01Via y\r\r"},
      // "<" lines continue an RFC-References kludge in the head.
      {"\x01RFC-References: <a@b>\r<c@d>\r\rb\r", "", "\x01RFC-References: <a@b>\r<c@d>\r\r", "b\r",
       ""},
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

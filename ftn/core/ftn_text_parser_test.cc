#include "ftn/core/ftn_text_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ftn/core/control_line.h"

namespace qv::ftn {
namespace {

// A message whose text is exactly `bytes`, in a heap block of that size so
// that a read past its end shows under the address sanitizer.
struct ParsedText {
  explicit ParsedText(std::string_view bytes) : block(new char[bytes.size() + 1]) {
    std::copy(bytes.begin(), bytes.end(), block.get());
    message.text = std::string_view(block.get(), bytes.size());
    EXPECT_EQ(parseFtnText(&message), S_OK);
  }
  std::vector<std::string> headers() const {
    std::vector<std::string> out;
    for (const ControlLine& c : message.controlLines) out.push_back(c.headerText);
    return out;
  }
  std::unique_ptr<char[]> block;
  FtnMessage message;
};

TEST(ControlLine, KindsComeFromTheFirstMatchingEntry) {
  struct Case {
    const char* text;
    int kind;
  } cases[] = {
      {"", kKindEmpty},
      {"Hello", kKindOther},
      {"AREA:SU.TEST", kKindArea},
      {"msgid: 2:5020/1 1", kKindMsgid},
      {"REPLYADDR x@y", kKindReplyAddr},
      {"REPLYTO 2:5020/1 UUCP", kKindReplyTo},
      {"REPLY: 2:5020/1 1", kKindReply},
      {"Reply-To: x@y", kKindReply},  // "REPLY" comes before "Reply-To"
      {"RFC-References: <a@b>", kKindRfcReferences},
      {"---", kKindTear},
      {"---- four dashes", kKindTear},  // the kind; whether it is a tail line is the parser's
      {" * ORIGIN: x", kKindOrigin},
      {"SEEN-BY: 5020/1", kKindSeenBy},
      {"X-FTN-PATH: 5020/1", kKindXFtnPath},
      {"PATH: 5020/1", kKindPath},
      {"INTL 2:50/128 2:5020/1", kKindIntl},
      {"tz: 300", kKindTz},
      {"RFC-Content-Transfer-Encoding: 8bit", kKindRfcContentTransferEncoding},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyControlText(c.text), c.kind) << c.text;
}

TEST(ControlLine, HeaderTextOfEachShapeOfLine) {
  struct Case {
    const char* line;
    const char* header;
  } cases[] = {
      {"\x01MSGID: 2:5020/1 0badcafe", "X-FTN-MSGID: 2:5020/1 0badcafe"},
      {"\x01INTL 2:50/128 2:5020/1234", "X-FTN-INTL:2:50/128 2:5020/1234"},
      {"\x01" "FMPT   5", "X-FTN-FMPT:5"},
      {"\x01TOPT 3: odd", "X-FTN-TOPT:3: odd"},  // the blank comes before the colon
      {"\x01" "CHRS: CP866 2   ", "X-FTN-CHRS: CP866 2"},
      {"\x01NOVALUE", "X-FTN-NOVALUE:"},  // stays one header line
      {"\x01" "FLAGS ", "X-FTN-FLAGS:"},
      {"--- GoldED+", "X-FTN-Tearline:  GoldED+"},
      {"---", "X-FTN-Tearline:"},
      {" * Origin: Moscow (2:5020/1)", "X-FTN-Origin:  Moscow (2:5020/1)"},
      {" * Origin", "X-FTN-Origin:"},
      {" * Origin Moscow", "X-FTN-Origin:  Moscow"},
      {"SEEN-BY: 5020/1 2", "SEEN-BY: 5020/1 2"},
      {"Reply-To: a@b", "Reply-To: a@b"},
      {"plain words after a tear line", "X-FTN-Tail: plain words after a tear line"},
      {"Name with blank: x", "X-FTN-Tail: Name with blank: x"},
      {"\x01MSGID: a\nb", "X-FTN-MSGID: a b"},
  };
  for (const Case& c : cases) {
    ControlLine line;
    ASSERT_TRUE(MakeControlLine(c.line, &line)) << c.line;
    EXPECT_EQ(line.headerText, c.header) << c.line;
    EXPECT_EQ(line.isKludge, c.line[0] == '\x01') << c.line;
  }
  ControlLine dropped;
  EXPECT_FALSE(MakeControlLine("", &dropped));
  EXPECT_FALSE(MakeControlLine("\x01", &dropped));
}

TEST(ParseFtnText, SplitsAreaHeadBodyAndTail) {
  ParsedText p(
      "AREA:  SU.TEST \r"
      "\x01MSGID: 2:5020/1 1\r"
      "\r"
      "\x01REPLY: 2:5020/2 2\r"
      "Hello\r"
      "----------\r"  // ten dashes: body text
      "\x01" "bye\r"
      "--- tear\r"
      " * Origin: o (2:5020/1)\r"
      "\r"
      "SEEN-BY: 5020/1\r"
      "\x01PATH: 5020/1\r");
  const FtnMessage& m = p.message;
  EXPECT_EQ(m.area, "SU.TEST");
  EXPECT_TRUE(m.isEchomail());
  EXPECT_EQ(m.head, "\x01MSGID: 2:5020/1 1\r\r\x01REPLY: 2:5020/2 2\r");
  EXPECT_EQ(m.body, "Hello\r----------\r\x01" "bye\r");  // the kludge is a control line all the same
  EXPECT_EQ(m.tail, "--- tear\r * Origin: o (2:5020/1)\r\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
  EXPECT_EQ(p.headers(), (std::vector<std::string>{
                             "X-FTN-MSGID: 2:5020/1 1", "X-FTN-REPLY: 2:5020/2 2", "X-FTN-bye:",
                             "X-FTN-Tearline:  tear", "X-FTN-Origin:  o (2:5020/1)",
                             "SEEN-BY: 5020/1", "X-FTN-PATH: 5020/1"}));
  EXPECT_TRUE(m.doubleCr);  // the empty line after MSGID: CR CR, then 0x01
}

TEST(ParseFtnText, DoubleCrLooksAtTheFirstPairOnly) {
  EXPECT_TRUE(ParsedText("AREA:X\r\x01MSGID: a\r\r\x01REPLY: b\r\rHi\r\r").message.doubleCr);
  EXPECT_TRUE(ParsedText("AREA:X\r\r\x01MSGID: a\r\rHi\r\r").message.doubleCr);
  EXPECT_TRUE(ParsedText("\x01INTL 2:5020/1 2:5020/2\r\r\x01MSGID: a\r\rHi\r").message.doubleCr);
  EXPECT_FALSE(ParsedText("Hi\r\rthere\r\r\x01PATH: 1\r").message.doubleCr);
  EXPECT_FALSE(ParsedText("Hi\r\n\r\n\x01PATH: 1\r").message.doubleCr);  // CR LF is no pair
  EXPECT_FALSE(ParsedText("Hi\r\r").message.doubleCr);                  // nothing after the pair
}

TEST(ParseFtnText, ContinuationsJoinReferencesAndSeenBy) {
  ParsedText p(
      "\x01RFC-References: <a@b>\r"
      "<c@d>\r"
      "<e@f>\r"
      "Body\r"
      "---\r"
      "SEEN-BY: 5020/1\r"
      "seen-by: 5020/2\r"
      "\x01PATH: 5020/1\r");
  EXPECT_EQ(p.message.body, "Body\r");
  EXPECT_EQ(p.headers(), (std::vector<std::string>{
                             "X-FTN-RFC-References: <a@b>\r\n    <c@d>\r\n    <e@f>",
                             "X-FTN-Tearline:", "SEEN-BY: 5020/1\r\nseen-by: 5020/2",
                             "X-FTN-PATH: 5020/1"}));
  EXPECT_EQ(p.message.controlLines[0].kind, kKindRfcReferences);
  EXPECT_EQ(p.message.controlLines[2].kind, kKindSeenBy);
}

TEST(ParseFtnText, OddTextsKeepToTheirBytes) {
  // No carriage return at all: one line of body.
  ParsedText one("just one line");
  EXPECT_TRUE(one.message.area.empty());
  EXPECT_EQ(one.message.body, "just one line");
  EXPECT_TRUE(one.message.controlLines.empty());

  // An AREA line with nothing after it: consumed, no area (netmail).
  ParsedText area("AREA:\rText\r");
  EXPECT_FALSE(area.message.isEchomail());
  EXPECT_EQ(area.message.body, "Text\r");

  // A body of kludges only.
  ParsedText kludges("\x01MSGID: 1\r\x01\r\x01TZ:\r");
  EXPECT_EQ(kludges.message.body, "");
  EXPECT_EQ(kludges.message.tail, "");
  EXPECT_EQ(kludges.headers(), (std::vector<std::string>{"X-FTN-MSGID: 1", "X-FTN-TZ:"}));

  // CR LF line ends read like CR.
  ParsedText crlf("AREA:X\r\n\x01MSGID: 1\r\nHi\r\n--- t\r\n");
  EXPECT_EQ(crlf.message.area, "X");
  EXPECT_EQ(crlf.message.body, "Hi\r\n");
  EXPECT_EQ(crlf.headers(), (std::vector<std::string>{"X-FTN-MSGID: 1", "X-FTN-Tearline:  t"}));

  // LF line ends in a text without CR.
  ParsedText lf("AREA:SU.TEST\n\x01MSGID: 1\nHi\n--- t\n");
  EXPECT_EQ(lf.message.area, "SU.TEST");
  EXPECT_EQ(lf.message.lineEnd, '\n');
  EXPECT_EQ(lf.message.body, "Hi\n");
  EXPECT_EQ(lf.headers(), (std::vector<std::string>{"X-FTN-MSGID: 1", "X-FTN-Tearline:  t"}));

  // A text ending inside a kludge, and an empty text.
  EXPECT_EQ(ParsedText("\x01MSGID").headers(), (std::vector<std::string>{"X-FTN-MSGID:"}));
  EXPECT_TRUE(ParsedText("").message.controlLines.empty());

  // A 1 MB single line.
  std::string big(1 << 20, 'x');
  ParsedText large(big);
  EXPECT_EQ(large.message.body.size(), big.size());
}

}  // namespace
}  // namespace qv::ftn

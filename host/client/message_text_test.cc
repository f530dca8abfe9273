/*
 * Tests the HTML reader, the base64 check and the choice and decoding of a message's text part,
 * mostly through tables of cases. MessageTextTest runs g_mime_init in SetUp before each test that
 * parses a message. The HtmlToText and IsValidBase64 tests are plain TEST cases that need no
 * GMime.
 */
#include "host/client/message_text.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include "host/client/html_text.h"

namespace qv::client {
namespace {

class MessageTextTest : public ::testing::Test {
 protected:
  void SetUp() override { g_mime_init(); }
};

// Each case checks one rule: block tags and their ends, named and numeric references, references
// left literal, hidden content, folded blanks with comments, a tag cut off at the end, an unclosed
// script, and empty input.
TEST(HtmlToText, TagsEntitiesAndBlocks) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>One</p><p>Two<br>three</p>", "One\n\nTwo\nthree\n"},
      {"a &amp; b &lt;c&gt; &quot;d&quot; &#1055;&#x440;&nbsp;x", "a & b <c> \"d\" \xD0\x9F\xD1\x80 x\n"},
      {"&unknown; &#; &#xZZ; & &#1114112;", "&unknown; &#; &#xZZ; & &#1114112;\n"},
      {"<head><title>T</title></head><script>x<y</script><STYLE>p{}</STYLE>body",
       "body\n"},
      {"keep <!-- a comment --> this\n\n   spaced   out", "keep this spaced out\n"},
      {"cut at <b", "cut at\n"},
      {"<script>never closed", ""},
      {"", ""},
  };
  // The HTML is streamed into the failure message so that a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(IsValidBase64, AlphabetPaddingAndLength) {
  EXPECT_TRUE(IsValidBase64("SGVsbG8=\r\n"));
  EXPECT_TRUE(IsValidBase64("SGVs\r\nbG8h\r\n"));
  EXPECT_TRUE(IsValidBase64(""));
  EXPECT_FALSE(IsValidBase64("SGVsbG8"));            // length
  EXPECT_FALSE(IsValidBase64("This is not base64!"));  // alphabet
  EXPECT_FALSE(IsValidBase64("SG=sbG8="));           // padding inside
  // Ten characters, but four '=' exceed the two allowed.
  EXPECT_FALSE(IsValidBase64("SGVsbG===="));
}

TEST_F(MessageTextTest, ChoosesTheTextPartAndNamesTheOthers) {
  // A text/plain attachment is not the text; the HTML part is, and a
  // forwarded message counts as one part.
  const std::string source =
      "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n"
      "--o\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nnotes\r\n"
      "--o\r\nContent-Type: multipart/alternative; boundary=\"i\"\r\n\r\n"
      "--i\r\nContent-Type: text/html; charset=koi8-r\r\n\r\n<b>\xF0\xD2\xC9\xD7\xC5\xD4</b>\r\n"
      "--i--\r\n"
      "--o\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n"
      "--o--\r\n";
  MessageText t;
  ASSERT_EQ(ReadMessageText(source, &t), S_OK);
  EXPECT_TRUE(t.found);
  EXPECT_FALSE(t.wholeMessage);
  EXPECT_TRUE(t.fromHtml);
  EXPECT_EQ(t.text, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");  // "Привет"
  // The attachment is named with its file name. The forwarded message is a single leaf: its inner
  // text is neither chosen nor listed as a part of its own.
  EXPECT_EQ(t.otherParts, (std::vector<std::string>{"text/plain (notes.txt)", "message/rfc822"}));
}

TEST_F(MessageTextTest, CharsetsThatAreMissingUnknownOrBroken) {
  const struct {
    const char* contentType;
    std::string body;
    std::string text;
    size_t invalid;
    bool unknown;
  } cases[] = {
      // Without a charset: UTF-8 when valid, else the ANSI code page (1251).
      {"text/plain", "\xD0\x9F\r\n", "\xD0\x9F\r\n", 0, false},
      {"text/plain", "\xCF\r\n", "\xD0\x9F\r\n", 0, false},
      {"text/plain; charset=x-no-such", "ok\xFF\r\n", "ok\xEF\xBF\xBD\r\n", 1, true},
      {"text/plain; charset=utf-8", "bad \xC3 byte\r\n", "bad \xEF\xBF\xBD byte\r\n", 1, false},
  };
  for (const auto& c : cases) {
    MessageText t;
    // Each body is sent as 8bit in a single-part message, so wholeMessage holds and the bytes
    // reach the charset step unchanged.
    ASSERT_EQ(ReadMessageText(std::string("Content-Type: ") + c.contentType +
                                  "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + c.body,
                              &t),
              S_OK);
    EXPECT_TRUE(t.wholeMessage);
    EXPECT_EQ(t.text, c.text) << c.contentType;
    EXPECT_EQ(t.invalidBytes, c.invalid) << c.contentType;
    EXPECT_EQ(t.unknownCharset, c.unknown) << c.contentType;
  }
}

TEST_F(MessageTextTest, TheTextIsAlwaysUtf8WithoutZeroBytes) {
  // iconv lets a sequence beyond U+10FFFF through; a zero byte would end
  // the FTN text early.
  MessageText t;
  // The explicit length of 10 keeps the embedded zero byte, which a C string would end at.
  const std::string body("a\xF5\xBC\x90\x91" "b\0c\r\n", 10);
  ASSERT_EQ(ReadMessageText("Content-Type: text/plain; charset=utf-8\r\n\r\n" + body, &t), S_OK);
  EXPECT_EQ(t.text, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "bc\r\n");
  // Four for the bytes of the over-long sequence; the zero byte is dropped without being counted.
  EXPECT_EQ(t.invalidBytes, 4u);
}

TEST_F(MessageTextTest, BadBase64StaysAsItStands) {
  MessageText t;
  ASSERT_EQ(ReadMessageText("Content-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\nnot base64!\r\n",
                            &t),
            S_OK);
  EXPECT_TRUE(t.notDecoded);
  // The encoded text is kept with its line end, since it was not decoded.
  EXPECT_EQ(t.text, "not base64!\r\n");
  ASSERT_EQ(ReadMessageText("Content-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: base64\r\n\r\n0J/RgA==\r\n",
                            &t),
            S_OK);
  EXPECT_FALSE(t.notDecoded);
  // Valid base64 is decoded, and the "\r\n" after it, being outside the encoded data, leaves
  // nothing behind.
  EXPECT_EQ(t.text, "\xD0\x9F\xD1\x80");
}

}  // namespace
}  // namespace qv::client

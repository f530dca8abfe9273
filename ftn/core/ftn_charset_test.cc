/*
 * Checks how character set names map to code pages, and how the parser picks a message's code page
 * and report warning from its CHRS and CODEPAGE kludges. Each table row is checked on its own, and
 * its text is shown when it fails. A code page of 0 means the name is not known.
 */
#include "ftn/core/ftn_charset.h"

#include <gtest/gtest.h>

#include "ftn/core/ftn_message.h"
#include "ftn/core/ftn_text_parser.h"

namespace qv::ftn {
namespace {

TEST(FtnCharset, NamesOfCodePages) {
  struct Case {
    const char* value;
    int codePage;
  } cases[] = {
      {"CP866 2", kCodePage866},    {"ibmpc 2", kCodePage866},     {"+7_FIDO 2", kCodePage866},
      {"CP437 2", kCodePage437},    {"CP850 2", kCodePage850},     {"cp1125 2", kCodePage1125},
      {"LATIN-1 2", kCodePageLatin1}, {"ISO-8859-5 2", kCodePageIso88595},
      {"KOI8-R 2", kCodePageKoi8r}, {"CP1251 2", kCodePage1251},   {"UTF-8 4", kCodePageUtf8},
      {"  437", kCodePage437},      {"866", kCodePage866},         {"CP852 2", 0},
      {"", 0},                      {"EBCDIC", 0},                 {"CP", 0},
  };
  // The level number after the name is not needed: a bare number with leading blanks, such as "
  // 437", also names a code page.
  for (const Case& c : cases) EXPECT_EQ(CodePageOfCharsetName(c.value), c.codePage) << c.value;
}

// The rows show the rules: CHRS wins over CODEPAGE in either order; an unknown CHRS falls back to
// CODEPAGE with no warning; a kludge in the tail counts; a line without the 0x01 byte is body
// text.
TEST(FtnCharset, KludgesOfAMessage) {
  struct Case {
    const char* text;
    int codePage;
    const char* warning;
  } cases[] = {
      {"Hi\r", kCodePage866, ""},
      {"\x01" "CHRS: CP437 2\rHi\r", kCodePage437, ""},
      {"\x01" "CHRS LATIN-1 2\rHi\r", kCodePageLatin1, ""},
      {"\x01" "CODEPAGE: 850\rHi\r", kCodePage850, ""},
      {"\x01" "CODEPAGE: 850\r\x01" "CHRS: UTF-8 4\rHi\r", kCodePageUtf8, ""},  // CHRS first
      {"Hi\r--- t\r\x01" "CHRS: KOI8-R 2\r", kCodePageKoi8r, ""},  // a kludge of the tail
      {"\x01" "CHRS: CP852 2\rHi\r", kCodePage866,
       "CHRS \"CP852 2\" names no character set known here; the text is read as CP866"},
      {"\x01" "CHRS: X 1\r\x01" "CODEPAGE: 437\rHi\r", kCodePage437, ""},
      {"\x01" "CHRS: UTF-8 4\rcaf\xE9\r", kCodePage866,
       "the text is marked UTF-8 but is not valid UTF-8; it is read as CP866"},
      {"CHRS: CP437 2\r", kCodePage866, ""},  // a body line, no kludge
  };
  for (const Case& c : cases) {
    FtnMessage m;
    // The copy lets `text` point into memory the message itself keeps alive.
    m.setOwnedText(c.text);
    // The parser fills the control lines before it chooses the code page, so the CHRS and CODEPAGE
    // kludges are read from them.
    ASSERT_EQ(parseFtnText(&m), S_OK);
    EXPECT_EQ(m.codePage, c.codePage) << c.text;
    EXPECT_EQ(m.warning, c.warning) << c.text;
  }
}

}  // namespace
}  // namespace qv::ftn

/*
 * Checks the .reg reader and writer through their public functions. A regedit-style version 5.00
 * export is parsed, checked value by value and written back to the same bytes; a REGEDIT4 file
 * tests ANSI decoding; a file of broken lines tests which lines are reported and what still loads;
 * and hand-built values test the cases the writer must send to hex lists. The Cyrillic cases
 * compare against code page 1251, so they rely on AnsiCodePage() being that page.
 */
#include "platform/reg_file.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qv {
namespace {

// An export in regedit's own layout: every key its own section, subkeys in
// name order, hex lists broken after column 77, CR LF line ends.
const std::u16string kExport =
    u"Windows Registry Editor Version 5.00\r\n"
    u"\r\n"
    u"[HKEY_CURRENT_USER\\Identities]\r\n"
    u"\"Last User ID\"=\"{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}\"\r\n"
    u"\"Last Username\"=\"Основное удостоверение\"\r\n"
    u"\"Identity Ordinal\"=dword:00000002\r\n"
    u"\r\n"
    u"[HKEY_CURRENT_USER\\Identities\\{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}]\r\n"
    u"\"Username\"=\"Основное удостоверение\"\r\n"
    u"\"User ID\"=\"{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}\"\r\n"
    u"\r\n"
    u"[HKEY_CURRENT_USER\\Identities\\{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}\\Software]\r\n"
    u"\r\n"
    u"[HKEY_CURRENT_USER\\Identities\\{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}\\Software\\Corvix]\r\n"
    u"@=\"Сетевой шлюз \\\"Nodeway\\\" c:\\\\$Nodeway\\\\Inbound\"\r\n"
    u"\"Store Root\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,\\\r\n"
    u"  00,4c,00,45,00,25,00,5c,00,46,00,69,00,64,00,6f,00,00,00\r\n"
    u"\"Areas\"=hex(7):52,00,55,00,2e,00,46,00,49,00,44,00,4f,00,00,00,53,00,55,00,2e,\\\r\n"
    u"  00,47,00,45,00,4e,00,45,00,52,00,41,00,4c,00,00,00,00,00\r\n"
    u"\"Settings\"=hex:f5,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,90,01,00,00,00,\\\r\n"
    u"  00,00,cc,00,00,00,00,4d,53,20,53,61,6e,73,20,53,65,72,69,66,00,00,00,00,00,\\\r\n"
    u"  00,00,00,00,00,00,00,00,00,00,00,00,00,00\r\n"
    u"\"Stamp\"=hex(b):00,80,3e,d5,de,b1,9d,01\r\n"
    u"\"Nothing\"=hex(0):\r\n"
    u"\"Empty\"=\"\"\r\n"
    u"\r\n";

// Builds the file bytes the way regedit stores them, with the UTF-16LE byte-order mark in front.
std::string Utf16Bytes(std::u16string_view s) { return EncodeRegFileUtf16(s); }

// Answers the first value with that name, or null; the empty name finds the @ default value.
const RegFileValue* FindValue(const RegFileKey& key, std::u16string_view name) {
  for (const auto& v : key.values)
    if (v.name == name) return &v;
  return nullptr;
}

TEST(RegFile, ReadsARegeditExportAndWritesItBackByteForByte) {
  std::string bytes = Utf16Bytes(kExport);
  ASSERT_EQ("\xFF\xFE", bytes.substr(0, 2));
  RegFile file;
  ASSERT_EQ(S_OK, ParseRegFile(bytes, &file));
  EXPECT_TRUE(file.diagnostics.empty());
  EXPECT_EQ(RegFileFormat::kVersion5, file.format);
  // A section with no values still counts as a key.
  ASSERT_EQ(4u, file.keys.size());
  EXPECT_EQ(u"HKEY_CURRENT_USER\\Identities", file.keys[0].path);
  EXPECT_EQ(14, file.keys[3].line);
  const RegFileKey& corvix = file.keys[3];

  // Cyrillic text is UTF-16 with its terminator; it reads as the same 1251
  // bytes that Windows would hand a narrow caller.
  const RegFileValue* name = FindValue(file.keys[1], u"Username");
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(1u, name->type);
  // 22 characters plus the terminator make 46 bytes.
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"Основное удостоверение") + u'\0'), name->data);
  EXPECT_EQ(ConvertText(kCodePageUtf8, kCodePage1251, "Основное удостоверение"),
            Utf16ToAnsi(u"Основное удостоверение"));

  const RegFileValue* def = FindValue(corvix, u"");
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"Сетевой шлюз \"Nodeway\" c:\\$Nodeway\\Inbound") + u'\0'),
            def->data);
  const RegFileValue* root = FindValue(corvix, u"Store Root");
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(2u, root->type);
  // In a version 5.00 file hex(2) bytes are already UTF-16LE and are kept as read.
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"%USERPROFILE%\\Fido") + u'\0'), root->data);
  const RegFileValue* areas = FindValue(corvix, u"Areas");
  ASSERT_NE(nullptr, areas);
  EXPECT_EQ(7u, areas->type);
  // Two texts, each with its zero, and a closing zero: 20 units, 40 bytes.
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"RU.FIDO\0SU.GENERAL\0\0", 20)), areas->data);
  const RegFileValue* settings = FindValue(corvix, u"Settings");
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(3u, settings->type);
  // Three lines joined: 21 bytes on the first, where name, '=' and hex: take 15 characters and the
  // 21st comma passes column 77, then 25 and 14.
  EXPECT_EQ(60u, settings->data.size());
  EXPECT_EQ("MS Sans Serif", settings->data.substr(28, 13));
  const RegFileValue* stamp = FindValue(corvix, u"Stamp");
  ASSERT_NE(nullptr, stamp);
  EXPECT_EQ(11u, stamp->type);
  // A type number the reader does not know keeps its bytes as read.
  EXPECT_EQ(std::string("\x00\x80\x3e\xd5\xde\xb1\x9d\x01", 8), stamp->data);
  const RegFileValue* ordinal = FindValue(file.keys[0], u"Identity Ordinal");
  ASSERT_NE(nullptr, ordinal);
  EXPECT_EQ(4u, ordinal->type);
  // dword:00000002 is stored low byte first.
  EXPECT_EQ(std::string("\x02\0\0\0", 4), ordinal->data);
  EXPECT_EQ(0u, FindValue(corvix, u"Nothing")->type);
  // An empty quoted text still holds its two-byte terminator.
  EXPECT_EQ(std::string(2, '\0'), FindValue(corvix, u"Empty")->data);

  // Formatting the parsed keys gives the export text back exactly, and encoding it gives the
  // original bytes.
  EXPECT_EQ(kExport, FormatRegFile(file.keys));
  EXPECT_EQ(bytes, EncodeRegFileUtf16(FormatRegFile(file.keys)));
}

TEST(RegFile, ReadsRegedit4InTheAnsiCodePage) {
  // "Иван" and the ANSI hex(2)/hex(7) data of a REGEDIT4 export.
  std::string bytes =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
      "\"Name\"=\"\xC8\xE2\xE0\xED\"\r\n"
      "\"Path\"=hex(2):25,54,45,4d,50,25,5c,78,00\r\n"
      "\"List\"=hex(7):61,00,e6,00,00\r\n"
      "\"Bin\"=hex:c8,e2\r\n";
  RegFile file;
  ASSERT_EQ(S_OK, ParseRegFile(bytes, &file));
  EXPECT_TRUE(file.diagnostics.empty());
  // The REGEDIT4 header selects the ANSI code page for quoted text and for the text types of
  // hex(N).
  EXPECT_EQ(RegFileFormat::kRegedit4, file.format);
  ASSERT_EQ(1u, file.keys.size());
  const auto& v = file.keys[0].values;
  ASSERT_EQ(4u, v.size());
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"Иван") + u'\0'), v[0].data);
  // The nine ANSI bytes, with their trailing 00, widen to nine UTF-16 units.
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"%TEMP%\\x") + u'\0'), v[1].data);
  // Each single ANSI byte, zeros included, becomes one UTF-16 unit.
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"a\0ж\0\0", 5)), v[2].data);
  EXPECT_EQ("\xC8\xE2", v[3].data);  // binary stays bytes
}

TEST(RegFile, ReportsBrokenLinesAndLoadsTheRest) {
  std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"  // 1: UTF-8, LF line ends
      "\n"                                                   // 2
      "[HKEY_CURRENT_USER\\Software\\Test]\n"                // 3
      "\"good\"=\"yes\"\n"                                   // 4
      "\"big\"=qword:00000001\n"                             // 5 unknown type
      "\"broken=\"x\"\n"                                     // 6 no closing quote
      "\"hexbad\"=hex:01,zz,03\n"                            // 7 bad byte
      "\"cont\"=hex:01,02,\\\n"                              // 8
      "  03,04\n"                                            // 9 continuation
      "this is not a registry line\n"                        // 10
      "\"dw\"=dword:123456789\n"                             // 11 nine digits
      "; a comment\n"                                        // 12
      "[HKEY_CURRENT_USER\\Software\\Test2\n"                // 13 no ']'
      "\"after\"=\"y\"\n"                                    // 14 under the broken key
      "  [-HKEY_CURRENT_USER\\Software\\Old]\n"              // 15
      "[HKEY_CURRENT_USER\\Software\\Test]\n"                // 16
      "\"last\" = dword:0000002A ; the answer\n"             // 17 blanks and comment
      "\"gone\"=-\n"                                         // 18
      "\"long\"=hex:01,02,\\\n"                              // 19 broken list whose tail
      "  03,xx,\\\n"                                         // 20 must not be read
      "  05\n";                                              // 21 as lines of their own
  RegFile file;
  ASSERT_EQ(S_OK, ParseRegFile(text, &file));
  std::vector<int> lines;
  for (const auto& d : file.diagnostics) lines.push_back(d.line);
  // The continuation of cont is joined to it, the comment is skipped, the indented deletion header
  // and the blanks and comment after last are accepted, and the long list swallows both its
  // continuation lines, so it is reported once, where it begins.
  EXPECT_EQ((std::vector<int>{5, 6, 7, 10, 11, 13, 14, 19}), lines);
  // The message names the unknown type up to its colon.
  EXPECT_NE(std::string::npos, file.diagnostics[0].message.find("qword:"));

  // The repeated Test header makes a third entry rather than adding to the first.
  ASSERT_EQ(3u, file.keys.size());
  const auto& first = file.keys[0].values;
  // Only the two values that read cleanly remain in the first section.
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(u"good", first[0].name);
  EXPECT_EQ(u"cont", first[1].name);
  // The four bytes come from both halves of the continued list.
  EXPECT_EQ(std::string("\x01\x02\x03\x04"), first[1].data);
  EXPECT_TRUE(file.keys[1].remove);
  // Leading blanks before a section header are accepted.
  EXPECT_EQ(15, file.keys[1].line);
  const auto& last = file.keys[2].values;
  ASSERT_EQ(2u, last.size());
  // Blanks around '=' and a trailing comment still give 2A 00 00 00.
  EXPECT_EQ(std::string("\x2A\0\0\0", 4), last[0].data);
  EXPECT_TRUE(last[1].remove);
}

TEST(RegFile, RejectsAFileWithoutHeader) {
  RegFile file;
  // Empty input, a file that starts with a section, a big-endian byte-order mark and a wrong
  // header word are each refused.
  for (std::string bad : {std::string(""), std::string("[HKEY_CURRENT_USER\\X]\r\n"),
                          std::string("\xFE\xFF\0W", 4), std::string("REGEDIT5\n")}) {
    EXPECT_EQ(E_FAIL, ParseRegFile(bad, &file)) << bad;
    // Exactly one diagnostic each time, because ParseRegFile resets the RegFile it is given.
    ASSERT_EQ(1u, file.diagnostics.size());
    EXPECT_EQ(1, file.diagnostics[0].line);
  }
}

TEST(RegFile, WritesWhatQuotesCannotHoldAsHexAndReadsItBack) {
  RegFileKey key;
  key.path = u"HKEY_CURRENT_USER\\Software\\Edge";
  auto add = [&](std::u16string name, uint32_t type, std::string data) {
    key.values.push_back(RegFileValue{std::move(name), false, type, std::move(data), 0});
  };
  // A CR LF inside the text would break the line, so the value is written as hex(1).
  add(u"multi line", 1, Utf16ToBytes(std::u16string(u"a\r\nb\0", 5)));
  // No terminator, an odd byte count, a two-byte dword and an empty text all go to hex lists as
  // well.
  add(u"no terminator", 1, Utf16ToBytes(u"abc"));
  add(u"odd", 1, std::string("a\0b", 3));
  add(u"short dword", 4, std::string("\x01\x02", 2));
  // Both the name and the data need their quote and backslash escaped.
  add(u"quote\"and\\slash", 1, Utf16ToBytes(std::u16string(u"\\\"\0", 3)));
  add(std::u16string(90, u'n'), 3, std::string(5, '\x7f'));  // the name alone passes column 77
  add(u"zero-length text", 1, "");
  std::u16string text = FormatRegFile({key});
  EXPECT_NE(std::u16string::npos, text.find(u"\"multi line\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"));
  EXPECT_NE(std::u16string::npos, text.find(u"\"short dword\"=hex(4):01,02\r\n"));
  EXPECT_NE(std::u16string::npos, text.find(u"\"quote\\\"and\\\\slash\"=\"\\\\\\\"\"\r\n"));
  // The 90-character name with its quotes and '=' takes 93 columns, hex: makes 97, and the first
  // comma brings it to 100, past 77, so the list breaks after one byte.
  EXPECT_NE(std::u16string::npos, text.find(u"=hex:7f,\\\r\n  7f,7f,7f,7f\r\n"));
  EXPECT_NE(std::u16string::npos, text.find(u"\"zero-length text\"=hex(1):\r\n"));
  RegFile back;
  // Reading the written text must give every name, type and data back unchanged, and formatting it
  // again the same text.
  ASSERT_EQ(S_OK, ParseRegFile(EncodeRegFileUtf16(text), &back));
  EXPECT_TRUE(back.diagnostics.empty());
  ASSERT_EQ(1u, back.keys.size());
  ASSERT_EQ(key.values.size(), back.keys[0].values.size());
  for (size_t i = 0; i < key.values.size(); ++i) {
    EXPECT_EQ(key.values[i].name, back.keys[0].values[i].name);
    EXPECT_EQ(key.values[i].type, back.keys[0].values[i].type);
    EXPECT_EQ(key.values[i].data, back.keys[0].values[i].data) << i;
  }
  EXPECT_EQ(text, FormatRegFile(back.keys));
}

TEST(RegFile, TextHelpersNeverFail) {
  // A lead byte whose continuation is missing becomes U+FFFD, and the next byte is read normally.
  EXPECT_EQ(u"a\uFFFDb", Utf8ToUtf16("a\xC3" "b"));
  EXPECT_EQ(u"\uFFFD\uFFFD", Utf8ToUtf16("\xED\xA0"));  // a surrogate encoded in UTF-8 is refused
  // A four-byte sequence becomes a surrogate pair, and the pair goes back to the same four bytes.
  EXPECT_EQ(u"\U0001F600", Utf8ToUtf16("\xF0\x9F\x98\x80"));
  EXPECT_EQ("\xF0\x9F\x98\x80", Utf16ToUtf8(u"\U0001F600"));
  // A lone high surrogate becomes the UTF-8 form of U+FFFD.
  EXPECT_EQ("x\xEF\xBF\xBD", Utf16ToUtf8(std::u16string(u"x") + char16_t(0xD800)));
  // The lone low surrogate becomes '?' and the rest goes through the code page.
  EXPECT_EQ("?\xC6", Utf16ToAnsi(std::u16string(1, char16_t(0xDC00)) + u"Ж"));
  // Only the CR of a CR LF pair is dropped.
  EXPECT_EQ("a\nb", EncodeRegFileUtf8(u"a\r\nb"));
}

}  // namespace
}  // namespace qv

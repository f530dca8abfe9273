/*
 * Tests the platform basics: status names and reasons, CRC-32 values and chained updates, GUID
 * parsing, formatting and byte layout, and conversion between code pages, including what failing
 * input leaves in the output.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/crc32.h"
#include "platform/errno_status.h"
#include "platform/guid.h"

namespace qv {
namespace {

// Every status that the modules answer prints by name; the errno statuses
// also say their reason in words, the others fall back to the name.
TEST(Status, NamesAndReasons) {
  struct Case {
    HRESULT hr;
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {E_FAIL, "E_FAIL", "E_FAIL"},
      {E_INVALIDARG, "E_INVALIDARG", "E_INVALIDARG"},
      {E_ABORT, "E_ABORT", "stopped"},
      {E_FILE_NOT_FOUND, "E_FILE_NOT_FOUND", "no such file or directory"},
      {E_PATH_NOT_FOUND, "E_PATH_NOT_FOUND", "not a directory"},
      {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
      {E_DISK_FULL, "E_DISK_FULL", "disk full"},
      {E_FILE_EXISTS, "E_FILE_EXISTS", "the name is taken"},
      {E_BAD_PATHNAME, "E_BAD_PATHNAME", "bad path name"},
      {E_INVALID_DRIVE, "E_INVALID_DRIVE", "unknown drive"},
      {E_BAD_NETPATH, "E_BAD_NETPATH", "a network path"},
      {static_cast<HRESULT>(0x80071234u), "0x80071234", "0x80071234"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(StatusName(c.hr), c.name);
    EXPECT_STREQ(StatusReason(c.hr), c.reason);
  }
  // errno values map to the named statuses, so their reasons match the table rows above.
  EXPECT_STREQ(StatusReason(StatusFromErrno(ENOTDIR)), "not a directory");
  EXPECT_STREQ(StatusReason(StatusFromErrno(ENOSPC)), "disk full");
}

TEST(Crc32, KnownValuesAndChaining) {
  // 0xCBF43926 is the well-known CRC-32 check value of the nine digits, and empty input gives 0.
  EXPECT_EQ(0xCBF43926u, Crc32("123456789"));
  EXPECT_EQ(0u, Crc32(""));
  // Feeding 1234 and then 56789 through Crc32Update, starting from 0, gives the same value as the
  // whole string in one call.
  uint32_t part = Crc32Update(0, "1234", 4);
  EXPECT_EQ(0xCBF43926u, Crc32Update(part, "56789", 5));
  // The eight-byte path and the byte tail agree with a bitwise reference at
  // every length and alignment.
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>(i * 37 + 11));
  // Starts from 0 to 8 cover every offset modulo eight, and lengths grow by 7, so both the
  // eight-byte path and many tail lengths are exercised.
  for (size_t start = 0; start < 9; ++start)
    for (size_t len = 0; start + len <= text.size(); len += 7) {
      // The reference starts from all ones and shifts right once per bit, folding in 0xEDB88320
      // when the low bit was set. The result is inverted at the end.
      uint32_t ref = 0xFFFFFFFFu;
      for (size_t i = start; i < start + len; ++i) {
        ref ^= static_cast<unsigned char>(text[i]);
        for (int k = 0; k < 8; ++k) ref = (ref & 1) ? 0xEDB88320u ^ (ref >> 1) : ref >> 1;
      }
      EXPECT_EQ(~ref, Crc32(text.data() + start, len)) << start << "+" << len;
    }
}

TEST(Guid, ParsesFormatsAndRejects) {
  GUID g;
  ASSERT_EQ(S_OK, ParseGuid("{6f74fdc5-e366-11d1-9a4e-00c04fa309d4}", &g));
  EXPECT_EQ(0x6F74FDC5u, g.data1);
  EXPECT_EQ("{6F74FDC5-E366-11D1-9A4E-00C04FA309D4}", FormatGuid(g));
  uint8_t bytes[16];
  GuidToBytes(g, bytes);
  EXPECT_EQ(0xC5, bytes[0]);  // data1 little-endian in memory
  EXPECT_EQ(g, GuidFromBytes(bytes));
  // The rejected inputs are empty text, one digit short, a wrong separator and a non-hex digit.
  for (const char* bad : {"", "{6F74FDC5-E366-11D1-9A4E-00C04FA309D}",
                          "{6F74FDC5xE366-11D1-9A4E-00C04FA309D4}",
                          "{6F74FDC5-E366-11D1-9A4E-00C04FA309DG}"}) {
    EXPECT_EQ(E_FAIL, ParseGuid(bad, &g)) << bad;
    // A failed parse leaves the all-zero GUID rather than a partly filled one.
    EXPECT_EQ(GUID{}, g);
  }
  EXPECT_EQ(E_POINTER, ParseGuid("x", nullptr));
  EXPECT_NE(NewGuid(), NewGuid());
}

TEST(CodePage, CyrillicRoundTrips) {
  // "Привет" in code page 866, KOI8-R and 1251.
  const std::string cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2";
  const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  EXPECT_EQ(koi8, ConvertText(kCodePage866, kCodePageKoi8r, cp866));
  EXPECT_EQ(cp1251, ConvertText(kCodePageKoi8r, kCodePage1251, koi8));
  EXPECT_EQ(cp866, ConvertText(kCodePage1251, kCodePage866, cp1251));
  EXPECT_EQ("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
            ConvertText(kCodePage866, kCodePageUtf8, cp866));
  std::string utf16 = ConvertText(kCodePageUtf8, kCodePageUtf16le, "Hi");
  EXPECT_EQ(std::string("H\0i\0", 4), utf16);  // no byte-order mark
}

TEST(CodePage, FixedFallbacksAndFailures) {
  // The eight code page 866 letters KOI8-R lacks map the same on every locale.
  EXPECT_EQ("EeIiUuN$",
            ConvertText(kCodePage866, kCodePageKoi8r,
                        "\xF2\xF3\xF4\xF5\xF6\xF7\xFC\xFD"));
  std::string out = "stale";
  // Bytes that are not valid UTF-8 fail, and the output that held stale text is emptied.
  EXPECT_EQ(E_FAIL, ConvertCodePage(kCodePageUtf8, kCodePage866, "\xFF\xFE", &out));
  EXPECT_EQ("", out);
  // An unknown code page number fails too; a null output fails with E_POINTER even when both pages
  // are the same.
  EXPECT_EQ(E_FAIL, ConvertCodePage(12345, kCodePage866, "x", &out));
  EXPECT_EQ(E_POINTER, ConvertCodePage(866, 866, "x", nullptr));
  EXPECT_EQ("?", ConvertText(kCodePageUtf8, kCodePage866, "\xE2\x82\xAC"));  // euro
}

}  // namespace
}  // namespace qv

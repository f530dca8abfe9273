/*
 * Checks that the table path of ConvertBytes gives the same bytes as ConvertText.
 */
#include "ftn/core/byte_codepage.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qv::ftn {
namespace {

TEST(ConvertBytes, GivesWhatTheConverterGives) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  const int pages[] = {kCodePage866, kCodePageKoi8r, kCodePage1251};
  // All nine pairs, identical ones included, over every byte value from 0 to 255.
  for (int from : pages)
    for (int to : pages)
      EXPECT_EQ(ConvertBytes(from, to, all), ConvertText(from, to, all)) << from << "->" << to;
  // Pairs with a multi-byte side take the converter's way.
  EXPECT_EQ(ConvertBytes(kCodePage866, kCodePageUtf8, "\x80"), "\xD0\x90");
  EXPECT_EQ(ConvertBytes(kCodePageUtf8, kCodePageKoi8r, "\xD0\x81"), "\xB3");  // Ё
}

}  // namespace
}  // namespace qv::ftn

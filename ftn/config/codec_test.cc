/*
 * Tests the hex ID parsers, the conversion of magic bytes between setup-page fields, stored bytes
 * and codec state, and the built-in codec table with its matching against the first bytes of a
 * file. Each test calls the public functions directly. The built-in test first sets the
 * process-wide codec counter, so the IDs it expects depend on that value.
 */
#include "ftn/config/codec.h"

#include <gtest/gtest.h>

#include <string>

#include "ftn/config/hex_id.h"

namespace qv::ftn {
namespace {

// Each row gives a text, what ParseHexLenient answers for it, and whether ParseElementKeyName
// accepts it; the parsed key is compared only for accepted rows.
TEST(HexId, LenientAndElementKeyNames) {
  struct Case {
    const char* text;
    uint32_t lenient;
    bool isKey;
    uint32_t key;
  } cases[] = {
      {"0000000A", 10, true, 10},
      {"0x0b", 11, true, 11},
      {"0X1F", 31, true, 31},
      {"ffffffff", 0xFFFFFFFF, true, 0xFFFFFFFF},
      {"00000000", 0, false, 0},    // ID 0 is never an element
      {"Backup", 0xBAC000, false, 0},  // lenient: other characters count 0
      {"000000010", 1, false, 0},   // only 8 characters are taken; no key
      {"", 0, false, 0},
      {"0x", 0, false, 0},
      {"G1", 1, false, 0},
  };
  for (const Case& c : cases) {
    // Names the failing text in any failure message of this iteration.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHexLenient(c.text), c.lenient);
    uint32_t id = 0;
    EXPECT_EQ(ParseElementKeyName(c.text, &id), c.isKey);
    if (c.isKey) {
      EXPECT_EQ(id, c.key);
    }
  }
  // FormatId pads to eight upper-case hex digits, so 10 becomes "0000000A".
  EXPECT_EQ(FormatId(10), "0000000A");
  EXPECT_EQ(FormatId(0xDEADBEEF), "DEADBEEF");
}

TEST(Codec, MagicFieldsAndBytes) {
  EXPECT_FALSE(ReadMagicField("").compared());
  EXPECT_FALSE(ReadMagicField("  ").compared());
  MagicByte b = ReadMagicField("1a");
  EXPECT_TRUE(b.compared());
  EXPECT_EQ(b.value, 0x1A);
  // "1FF" parses to 0x1FF, and ReadMagicField keeps 0x1FF & 0xFF = 0xFF.
  EXPECT_EQ(ReadMagicField("1FF").value, 0xFF);  // only the low 8 bits count
  EXPECT_EQ(MagicFieldText(b), "1A");
  // Flag bit 0 is clear, so the field is empty even though the value is 0x1A.
  EXPECT_EQ(MagicFieldText(MagicByte{0x1A, 0}), "");

  Magic m{};
  m[0] = {0x60, 1};
  m[1] = {0xEA, 3};  // other flag bits are kept as stored
  // The stored form interleaves value and flags, so position 0 gives 60 01 and position 1 gives EA
  // 03; 12 positions give 24 bytes.
  std::string bytes = MagicToBytes(m);
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x60\x01\xEA\x03", 4));
  Magic back{};
  EXPECT_TRUE(MagicFromBytes(bytes, &back));
  EXPECT_EQ(back, m);
  // Any other length leaves the magic as it was.
  EXPECT_FALSE(MagicFromBytes(bytes.substr(0, 22), &back));
  // Two extra bytes, 26 in all, are refused just as 22 are.
  EXPECT_FALSE(MagicFromBytes(bytes + "xx", &back));
  EXPECT_EQ(back, m);
}

TEST(Codec, BuiltinTableAndMatching) {
  // MakeBuiltinCodec draws from this counter through next(), so the loop's calls for types 1 to 7
  // get IDs 41 to 47 in call order.
  Counter(Collection::kCodecs).set(40);
  const char* names[] = {"PKZIP", "RAR", "ARJ", "ARC-I", "ARC-II", "ARC-III", "SQEEZE"};
  for (uint32_t t = 1; t <= 7; ++t) {
    auto c = MakeBuiltinCodec(t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, names[t - 1]);
    EXPECT_EQ(c->type, t);
    EXPECT_EQ(c->notChanged, 1u);
    EXPECT_EQ(c->id, 40 + t);
    EXPECT_TRUE(c->canCompress());
    EXPECT_TRUE(c->canDecompress());
    for (const std::string* args : {&c->compressorArgs, &c->decompressorArgs}) {
      EXPECT_NE(args->find("%f"), std::string::npos) << *args;
      EXPECT_NE(args->find("%p"), std::string::npos) << *args;
    }
  }
  // Types outside 1 to 7 give null instead of indexing outside the seven-row table.
  EXPECT_EQ(MakeBuiltinCodec(0), nullptr);
  EXPECT_EQ(MakeBuiltinCodec(8), nullptr);

  auto rar = MakeBuiltinCodec(2);
  // RAR compares seven positions (52 61 72 21 1A 07 00); the eighth byte is not compared, so any
  // value there matches.
  EXPECT_TRUE(rar->matches(std::string("Rar!\x1A\x07\x00\x01", 8)));
  // The seventh byte is 01 where the magic wants 00.
  EXPECT_FALSE(rar->matches(std::string("Rar!\x1A\x07\x01", 7)));
  EXPECT_FALSE(rar->matches("Rar!"));  // shorter than a compared position
  auto arc3 = MakeBuiltinCodec(6);
  // The literal is split so the hex escape stops at 0B instead of swallowing the hex digit 'a'.
  // ARC-III compares only its two positions, so the trailing text is ignored.
  EXPECT_TRUE(arc3->matches("\x1A\x0B" "anything"));
  // 08 is ARC-I's second byte, not ARC-III's 0B.
  EXPECT_FALSE(arc3->matches("\x1A\x08"));

  Codec user;
  EXPECT_EQ(user.name, "<New codec>");
  EXPECT_FALSE(user.canCompress());
  user.decompressor = "unzip";
  user.decompressorArgs = "%f %p";
  // A default Codec has every flag byte 0, so AnyMagicCompared is false.
  EXPECT_FALSE(user.canDecompress());  // no magic position compared
  user.magic[3] = ReadMagicField("4B");
  EXPECT_TRUE(user.canDecompress());
  // Only position 3 is compared, and '.' fills positions 0 to 2 freely; position 3 holds 0x4B, the
  // ASCII 'K'.
  EXPECT_TRUE(user.matches("...K"));
}

}  // namespace
}  // namespace qv::ftn

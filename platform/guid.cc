/*
 * Converts GUIDs between the braced text form, the struct and a 16-byte memory layout, and makes
 * random version-4 ones. ParseGuid reads the 32 hex digits as 16 bytes in text order and packs the
 * first eight big-endian into data1..data3. GuidToBytes and GuidFromBytes lay those three fields
 * out little-endian instead. The text form and the byte form therefore order the first eight bytes
 * differently, and each pair of functions reverses only its own partner.
 */
#include "platform/guid.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace qv {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HRESULT ParseGuid(std::string_view text, GUID* out) {
  if (!out) return E_POINTER;
  *out = GUID{};
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return E_FAIL;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return E_FAIL;
  uint8_t bytes[16];
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // Dashes sit at offsets 8, 13, 18 and 23 of the 36-character form, and each is skipped before
    // the next byte pair is read, so after 16 pairs pos reaches exactly 36.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
      if (text[pos] != '-') return E_FAIL;
      ++pos;
    }
    int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return E_FAIL;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  GUID g;
  g.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
            (uint32_t(bytes[2]) << 8) | bytes[3];
  g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  *out = g;
  return S_OK;
}

std::string FormatGuid(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf,
                "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2],
                g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

GUID NewGuid() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  GUID g;
  g.data1 = static_cast<uint32_t>(a >> 32);
  g.data2 = static_cast<uint16_t>(a >> 16);
  // A high nibble of 4 in data3 marks version 4, and the top two bits of data4[0] are forced to
  // binary 10 below for the variant; the remaining bits come from the thread's own generator.
  g.data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(b >> (8 * i));
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
  return g;
}

GUID GuidOf(std::string_view text) {
  GUID g;
  if (ParseGuid(text, &g) != S_OK) std::abort();
  return g;
}

void GuidToBytes(const GUID& g, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(g.data1 >> (8 * i));
  out[4] = static_cast<uint8_t>(g.data2);
  out[5] = static_cast<uint8_t>(g.data2 >> 8);
  out[6] = static_cast<uint8_t>(g.data3);
  out[7] = static_cast<uint8_t>(g.data3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.data4[i];
}

GUID GuidFromBytes(const uint8_t in[16]) {
  GUID g;
  g.data1 = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) |
            (uint32_t(in[3]) << 24);
  g.data2 = static_cast<uint16_t>(in[4] | (in[5] << 8));
  g.data3 = static_cast<uint16_t>(in[6] | (in[7] << 8));
  for (int i = 0; i < 8; ++i) g.data4[i] = in[8 + i];
  return g;
}

}  // namespace qv

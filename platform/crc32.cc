/*
 * Computes the reflected CRC-32 by slicing-by-8. Eight lookup tables built at compile time let the
 * main loop fold eight bytes per step, and a byte-at-a-time loop handles the remaining bytes.
 * Crc32 starts from 0, which the complement turns into the all-ones register.
 */
#include "platform/crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace qv {
namespace {

// Eight tables for the slicing-by-8 method: table[k][b] is the CRC of byte b
// followed by k zero bytes.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Bitwise reflected division of one byte by the polynomial, one shift per bit.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Un-complements the incoming value so chained calls continue the raw register; the final ~
  // restores the complemented form.
  crc = ~crc;
  while (size >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    // Words are read as little-endian so that lo & 0xFF is always the first byte of the block.
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    // Only the first four bytes meet the current CRC; the oldest byte uses table 7 because seven
    // bytes follow it.
    lo ^= crc;
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^
          kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
          kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
          kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace qv

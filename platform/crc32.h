// CRC-32 of the IEEE 802.3 polynomial in reflected form (0xEDB88320), initial
// value all ones, final complement. One routine serves packet names, MSGID
// serials, reply identifiers and duplicate keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

// CRC-32 of a byte range. Crc32("123456789") == 0xCBF43926.
uint32_t Crc32(const void* data, size_t size);
inline uint32_t Crc32(std::string_view s) { return Crc32(s.data(), s.size()); }

// Continues a running CRC: Crc32Update(Crc32Update(0, a), b) == Crc32(a + b).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

}  // namespace qv

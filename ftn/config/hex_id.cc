/*
 * Hex helpers for element subkey names and typed values: subkey names are read strictly and
 * written as %08X, typed text is read leniently.
 */
#include "ftn/config/hex_id.h"

#include <cstdio>

namespace qv::ftn {

// Worth of one hex digit in either case, or -1 for any other character.
static int HexWorth(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static std::string_view SkipHexPrefix(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  return text;
}

uint32_t ParseHexLenient(std::string_view text) {
  text = SkipHexPrefix(text);
  uint32_t value = 0;
  // Overflow cannot occur: the cap of 8 characters holds the value to 32 bits.
  for (size_t i = 0; i < text.size() && i < 8; ++i) {
    int w = HexWorth(text[i]);
    value = (value << 4) + static_cast<uint32_t>(w < 0 ? 0 : w);
  }
  return value;
}

bool ParseElementKeyName(std::string_view name, uint32_t* id) {
  std::string_view digits = SkipHexPrefix(name);
  // Checking the length before parsing keeps the lenient 8-character cap from truncating a longer
  // name into a valid ID.
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits)
    if (HexWorth(c) < 0) return false;
  uint32_t value = ParseHexLenient(name);
  // "00000000" parses to ID 0 and is rejected, because 0 means "not assigned".
  if (value == 0) return false;
  *id = value;
  return true;
}

std::string FormatId(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

}  // namespace qv::ftn

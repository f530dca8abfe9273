// GUID: the 128-bit identifier of classes and interfaces, with its registry
// string form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace qv {

struct GUID {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) = default;
};

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, hex digits
// in either case). S_OK, or E_FAIL with *out cleared when the text is not a
// GUID; E_POINTER for a null out.
HRESULT ParseGuid(std::string_view text, GUID* out);

// The registry form, upper-case, with braces.
std::string FormatGuid(const GUID& g);

// A fresh random GUID (version 4).
GUID NewGuid();

// The GUID of a literal that is known to be well formed; aborts otherwise.
GUID GuidOf(std::string_view text);

// The 16 bytes of the GUID as Windows lays them out in memory (data1..data3
// little-endian, then data4), as store files and binary values hold them.
void GuidToBytes(const GUID& g, uint8_t out[16]);
GUID GuidFromBytes(const uint8_t in[16]);

}  // namespace qv

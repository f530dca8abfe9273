// The duplicate key that the store's own tests and fuzz target give to
// Store::Open: CRC-32 of the "Message-ID" value read from the raw text. The
// store keeps whatever figure its opener's function gives; the real rule is
// the gateway's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/client/header_scan.h"
#include "platform/crc32.h"

namespace qv::client {

inline uint32_t TestDupeKey(std::string_view message) {
  std::string value;
  return FindRawHeader(message, "Message-ID", &value) && !value.empty() ? Crc32(value) : 0;
}

}  // namespace qv::client

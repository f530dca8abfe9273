/*
 * Names outbound packets: NextPacketName reads an eight-digit hexadecimal ".PKT" name and gives
 * the one after it, and FreePacketName walks that sequence from the time's name until no listed
 * directory holds the candidate, compared without regard to case.
 */
#include "ftn/engine/packet_name.h"

#include <cstdio>

#include "ftn/core/packet_file.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {

// Bounds the search, so FreePacketName ends with E_FAIL rather than looping when every candidate
// is taken.
constexpr int kNamesTried = 65536;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string NextPacketName(const std::string& name) {
  // The suffix is compared without regard to case, so "5a0b3c2d.pkt" is read; the name returned is
  // always upper case.
  if (name.size() != 12 || !NameEqualsNoCase(std::string_view(name).substr(8), ".PKT")) return "";
  uint32_t number = 0;
  for (size_t i = 0; i < 8; ++i) {
    int d = HexDigit(name[i]);
    if (d < 0) return "";
    // Eight hexadecimal digits fill exactly 32 bits, so nothing is lost; number + 1 wraps FFFFFFFF
    // to 0 in unsigned arithmetic.
    number = number << 4 | static_cast<uint32_t>(d);
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X.PKT", static_cast<unsigned>(number + 1));
  return buf;
}

bool NameTakenIn(const std::string& dir, const std::string& name) {
  std::string found;
  return FindFileNoCase(dir, name, &found) == S_OK;
}

HRESULT FreePacketName(std::time_t now, const std::vector<std::string>& dirs, std::string* name) {
  if (!name) return E_POINTER;
  std::string candidate = PacketFile::packetNameFor(now);
  for (int i = 0; i < kNamesTried; ++i, candidate = NextPacketName(candidate)) {
    bool taken = false;
    // A candidate is free only when no directory holds it; once one does, the remaining
    // directories are not read.
    for (const std::string& dir : dirs) taken = taken || NameTakenIn(dir, candidate);
    if (!taken) {
      *name = candidate;
      return S_OK;
    }
  }
  name->clear();
  return E_FAIL;
}

}  // namespace qv::ftn

/*
 * Matches a received packet to its link shema and checks its password: PacketLink looks for a
 * shema whose boss is the packet's origin, and PacketPasswordAccepted compares the header's
 * NUL-padded password with that shema's, folding ASCII letters only.
 */
#include "ftn/engine/packet_password.h"

#include <algorithm>
#include <string_view>

namespace qv::ftn {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNode(const FtnAddress& a, const FtnAddress& b) {
  // A zone of 0 on either side matches any zone, so 0:5020/1234 matches 2:5020/1234; net, node and
  // point must be equal, so a point never matches its boss node.
  return (a.zone == 0 || b.zone == 0 || a.zone == b.zone) && a.net == b.net && a.node == b.node &&
         a.point == b.point;
}

}  // namespace

const Shema* PacketLink(const PacketHeader& header, const Shema* own,
                        const ItemList<Shema>* shemas) {
  const FtnAddress origin = header.origin();
  if (shemas)
    for (size_t i = 0; i < shemas->size(); ++i) {
      const Shema& s = (*shemas)[i];
      if (s.boss.hasFtnAddress && SameNode(s.boss.address, origin)) return &s;
    }
  return own;
}

bool PacketPasswordAccepted(const PacketHeader& header, const Shema* link) {
  const char* raw = reinterpret_cast<const char*>(header.password);
  // The header field need not end with a NUL: the search stops at kPacketPasswordSize, so an
  // 8-byte password takes the whole field.
  std::string_view carried(raw, std::find(raw, raw + kPacketPasswordSize, '\0') - raw);
  if (carried.empty() || !link || link->password.empty()) return true;
  std::string_view expected(link->password);
  // A longer configured password is cut to the header size, matching the truncated copy a packet
  // can carry.
  expected = expected.substr(0, kPacketPasswordSize);
  return std::equal(carried.begin(), carried.end(), expected.begin(), expected.end(),
                    [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
}

}  // namespace qv::ftn

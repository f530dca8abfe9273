// The password check of received packets: a packet that names a password
// must name the one of its link, as the boss's tosser writes it. Packets
// without a password are taken as before.
#pragma once

#include <string>

#include "ftn/config/item_list.h"
#include "ftn/config/shema.h"
#include "ftn/core/packet_file.h"

namespace qv::ftn {

// The link of a packet: the first shema of `shemas` whose boss is the
// packet's origin (zone compared only when both carry one), else `own`, the
// shema whose inbound it came through. May be null.
const Shema* PacketLink(const PacketHeader& header, const Shema* own,
                        const ItemList<Shema>* shemas);

// True when the packet may be stored: it carries no password, its link has
// none (PASS empty), or the two are equal without regard to letter case,
// PASS cut to the 8 bytes a packet header holds.
bool PacketPasswordAccepted(const PacketHeader& header, const Shema* link);

}  // namespace qv::ftn

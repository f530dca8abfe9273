// The connection step before an IP transport runs.
//
// The mail client asked the system to dial the Internet connection before
// it started an IP mailer. Linux has no dialler of that kind: the network
// is brought up by the system (NetworkManager, systemd-networkd, ifupdown).
// The step therefore only asks whether the machine has a network to speak
// over: any interface that is up and running counts, the loopback interface
// included, since a point may poll a boss on this machine or on a LAN. When
// no interface is up the poll is skipped quietly, as after a failed dial.
#pragma once

#include <functional>

#include "platform/status.h"

namespace qv::ftn {

// S_OK when at least one network interface is up and running; S_FALSE
// when none is; E_FAIL when the interfaces cannot be listed.
HRESULT CheckNetworkConnection();

// The step as the transport runner calls it: S_OK lets the mailer start,
// anything else skips it. Tests give their own.
using ConnectionCheck = std::function<HRESULT()>;

}  // namespace qv::ftn

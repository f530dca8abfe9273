// The sender's address that an origin line names: " * Origin: text
// (zone:net/node[.point])". Tossers and people put more in brackets (a
// town, a second address after "via"), so the last bracket that holds a
// whole address is the one.
#pragma once

#include <string_view>

#include "ftn/core/ftn_address.h"
#include "platform/status.h"

namespace qv::ftn {

// Reads the last "(zone:net/node[.point])" of `origin` (an "@domain" after
// the address is allowed inside the brackets; blanks around it too). S_OK
// with *address set; S_FALSE with it cleared when no bracket holds a valid
// address with zone, net and node; E_POINTER for null.
HRESULT OriginAddress(std::string_view origin, FtnAddress* address);

}  // namespace qv::ftn

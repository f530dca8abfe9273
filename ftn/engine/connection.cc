/*
 * Walks the getifaddrs list until an interface has both IFF_UP and IFF_RUNNING, then frees the
 * list and answers S_OK or S_FALSE.
 */
#include "ftn/engine/connection.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace qv::ftn {

HRESULT CheckNetworkConnection() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return E_FAIL;
  bool up = false;
  for (const ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = (a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0;
  ::freeifaddrs(list);
  return up ? S_OK : S_FALSE;
}

}  // namespace qv::ftn

// Feeds arbitrary bytes to the readers of FTN addresses and gateway names,
// and checks that what they accept formats and reads back consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftn/core/ftn_address.h"
#include "ftn/core/gateway_name.h"
#include "ftn/core/origin_address.h"

using qv::S_OK;
using qv::ftn::FtnAddress;
using qv::ftn::GatewayName;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
  const char* s = text.c_str();

  FtnAddress a;
  // An origin line's address is always a whole one.
  if (qv::ftn::OriginAddress(text, &a) == S_OK && !a.isValid())
    std::abort();

  if (a.parseText(s) == S_OK) {
    if (!a.isValid()) std::abort();
    std::string full;
    FtnAddress again;
    if (a.formatFull(&full) != S_OK || again.parseText(full.c_str()) != S_OK || !(again == a))
      std::abort();
  } else if (!(a == FtnAddress())) {
    std::abort();
  }

  const char* rest = nullptr;
  if (a.parseGatewayHost(s, &rest) == S_OK) {
    if (!a.isValid()) std::abort();
    // The rest, when there is one, lies inside the text.
    if (rest && (rest < s || rest > s + text.size())) std::abort();
    std::string host;
    FtnAddress again;
    if (a.formatGatewayHost(&host) != S_OK || again.parseGatewayHost(host.c_str()) != S_OK ||
        !(again == a))
      std::abort();
  } else if (rest || !(a == FtnAddress())) {
    std::abort();
  }

  GatewayName g;
  bool ftn = g.setFromText(s) == S_OK;
  if (ftn != g.hasFtnAddress || ftn != g.address.isValid()) std::abort();
  std::string shown;
  g.formatForDisplay(&shown);
  if (!g.matches(g)) std::abort();

  // Split the bytes in three for the name, address and domain of setFromFtn.
  size_t third = size / 3;
  std::string name = text.substr(0, third);
  std::string addr = text.substr(third, third);
  std::string domain = text.substr(2 * third);
  g.setFromFtn(name.c_str(), addr.c_str(), domain.c_str());
  if (g.fullText.size() > qv::ftn::kMaxGatewayText ||
      g.mailAddress.size() > qv::ftn::kMaxGatewayText)
    std::abort();
  g.setFromPair(name.c_str(), domain.c_str());
  return 0;
}

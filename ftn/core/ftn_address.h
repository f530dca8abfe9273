// FtnAddress: an FTN 4D address (zone:net/node.point) with its text forms,
// and the gateway domain of Internet mailboxes made from FTN addresses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace qv::ftn {

// The fixed Internet domain of mailboxes that the gateway makes from FTN
// addresses of received messages and of the default gateway recipient.
inline constexpr const char kGatewayDomain[] = "fidonet.org";

struct FtnAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;   // 0 = the net's own address
  uint16_t point = 0;  // 0 = the node itself

  FtnAddress() = default;
  FtnAddress(uint16_t z, uint16_t n, uint16_t f, uint16_t p)
      : zone(z), net(n), node(f), point(p) {}

  // All four numbers 0.
  void clear() { *this = FtnAddress(); }
  // zone != 0, net != 0, and a point only under a node.
  bool isValid() const { return zone != 0 && net != 0 && (point == 0 || node != 0); }
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;

  // Formatters: each clears *out first and answers S_OK, S_FALSE when the
  // address lacks what the form needs (*out stays empty), E_POINTER for null.
  HRESULT formatFull(std::string* out) const;         // 2:5020/1234.56
  HRESULT format3D(std::string* out) const;           // 2:5020/1234
  HRESULT formatNetNode(std::string* out) const;      // 5020/1234
  HRESULT formatHex(std::string* out) const;          // 139C04D2
  HRESULT formatZone(std::string* out) const;         // 2
  HRESULT formatDotted(std::string* out) const;       // 2.5020.1234.56
  HRESULT formatGatewayHost(std::string* out) const;  // p56.f1234.n5020.z2

  // Readers: clear the address first; S_OK, or S_FALSE with the address
  // cleared when the text holds no valid address; E_POINTER for null text.
  // parseText reads "zone:net/node.point" (anything after "@" or a blank is
  // ignored).
  HRESULT parseText(const char* text);
  // parseGatewayHost reads "p5.f10.n5020.z2.domain" (after the first "@" when
  // there is one); *rest (optional) points at the domain after the zone label.
  HRESULT parseGatewayHost(const char* text, const char** rest = nullptr);
};

}  // namespace qv::ftn

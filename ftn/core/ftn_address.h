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

// The longest digit run of one label of a gateway host ("p", "f", "n", "z"
// followed by the number). A longer run makes the host unreadable.
inline constexpr size_t kMaxLabelDigits = 10;

// Why a reader found no valid address in a text.
enum class AddressFault {
  kNone,              // the text held a valid address
  kNoColon,           // human form without ":" (no zone)
  kNoLabels,          // gateway host not starting with a p, f or n label
  kLabelTooLong,      // a label's digit run is longer than kMaxLabelDigits
  kMissingLabel,      // gateway host ending before its zone label
  kZoneZero,          // zone 0 or missing
  kNetZero,           // net 0 or missing
  kPointWithoutNode,  // a point under node 0
};

// A short English description of a fault ("net is 0", ...); "" for kNone.
const char* AddressFaultText(AddressFault fault);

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
  // What keeps the numbers from being a valid address (kNone when valid).
  AddressFault validity() const;
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;

  // Formatters: each clears *out first and answers S_OK, S_FALSE when the
  // address lacks what the form needs (*out stays empty), E_POINTER for null.
  HRESULT formatFull(std::string* out) const;         // 2:5020/1234.56, 2:5020/1234, 2:5020
  HRESULT format3D(std::string* out) const;           // 2:5020/1234 (needs zone, net, node)
  HRESULT formatNetNode(std::string* out) const;      // 5020/1234 (needs net, node)
  HRESULT formatHex(std::string* out) const;          // 139C04D2 (needs net, node)
  HRESULT formatZone(std::string* out) const;         // 2 (needs zone)
  HRESULT formatDotted(std::string* out) const;       // 2.5020.1234.56
  HRESULT formatGatewayHost(std::string* out) const;  // p56.f1234.n5020.z2, f1234.n5020.z2, n5020.z2

  // Readers: clear the address first; S_OK, or S_FALSE with the address
  // cleared when the text holds no valid address; E_POINTER for null text.
  // Numbers are decimal and keep the low 16 bits of their value, however
  // long the digit run.
  //
  // parseText reads "zone:net/node.point" (anything after "@" or a blank is
  // ignored; node and point may be left out, empty parts count as 0).
  HRESULT parseText(const char* text);
  // The same, also telling through *fault (optional) why it failed.
  HRESULT parseText(const char* text, AddressFault* fault);

  // parseGatewayHost reads "p5.f10.n5020.z2.domain" (after the first "@" when
  // there is one; "f10.n5020.z2" and "n5020.z2" too); *rest (optional) points
  // at the domain after the zone label ("" when the host ends there), or is
  // null when there is none (failure, or a stray character after the zone
  // digits). Label letters are lower-case; a character other than a digit
  // or "." ends the host, the digits read so far still counting.
  HRESULT parseGatewayHost(const char* text, const char** rest = nullptr);
  // The same, also telling through *fault (optional) why it failed.
  HRESULT parseGatewayHost(const char* text, const char** rest, AddressFault* fault);
};

}  // namespace qv::ftn

/*
 * Implements FtnAddress: it reads a zone:net/node.point text or a gateway host such as
 * p5.f10.n5020.z2, and writes the address back in several text forms. Both readers clear the
 * address first and fill its four 16-bit numbers through DecimalLow16. They end in Finish, which
 * checks validity, reports the fault and clears an invalid address. Every formatter goes through
 * FormatIf, which empties the output first and writes only when the numbers that form needs are
 * present, so a refused form leaves an empty string. AddressFaultText turns the reported faults
 * into messages.
 */
#include "ftn/core/ftn_address.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qv::ftn {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of `s` (digits only, up to the first other
// character), keeping the low 16 bits of its value. Any length is safe: the
// value is reduced modulo 65536 digit by digit.
uint16_t DecimalLow16(std::string_view s) {
  // Masking after each digit keeps v under 65536, so v * 10 + 9 never overflows 32 bits. For
  // "65537", the last step gives 65537 & 0xFFFF = 1.
  uint32_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) break;
    v = (v * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
  }
  return static_cast<uint16_t>(v);
}

// Clears *out; when `ok`, writes the formatted text. S_OK / S_FALSE / E_POINTER.
__attribute__((format(printf, 3, 4)))
HRESULT FormatIf(std::string* out, bool ok, const char* fmt, ...) {
  // The null check comes before the form check, so a null output gives E_POINTER even when the
  // numbers are missing.
  if (!out) return E_POINTER;
  out->clear();
  if (!ok) return S_FALSE;
  char buf[64];  // the longest form, "p65535.f65535.n65535.z65535", has 27
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  out->assign(buf);
  return S_OK;
}

// This is the shared last step of both readers. An invalid address is zeroed so no partial numbers
// are left, and S_FALSE tells the caller it failed.
HRESULT Finish(FtnAddress* a, AddressFault* fault) {
  AddressFault f = a->validity();
  if (fault) *fault = f;
  if (f == AddressFault::kNone) return S_OK;
  a->clear();
  return S_FALSE;
}

}  // namespace

const char* AddressFaultText(AddressFault fault) {
  switch (fault) {
    case AddressFault::kNone: return "";
    case AddressFault::kNoColon: return "no zone: an address reads zone:net/node.point";
    case AddressFault::kNoLabels: return "the host does not begin with a p, f or n label";
    case AddressFault::kLabelTooLong: return "a label's number is longer than 10 digits";
    case AddressFault::kMissingLabel:
      return "the host's labels must run p<point>.f<node>.n<net>.z<zone>, in that order";
    case AddressFault::kZoneZero: return "zone is 0 or missing";
    case AddressFault::kNetZero: return "net is 0 or missing";
    case AddressFault::kPointWithoutNode: return "a point needs a node: node is 0";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

AddressFault FtnAddress::validity() const {
  if (zone == 0) return AddressFault::kZoneZero;
  if (net == 0) return AddressFault::kNetZero;
  if (point != 0 && node == 0) return AddressFault::kPointWithoutNode;
  return AddressFault::kNone;
}

HRESULT FtnAddress::formatFull(std::string* out) const {
  // Trailing zero numbers pick the shorter form. A point under node 0 fails isValid and gives
  // S_FALSE, rather than a form without the node.
  if (point != 0) return FormatIf(out, isValid(), "%d:%d/%d.%d", zone, net, node, point);
  if (node != 0) return FormatIf(out, isValid(), "%d:%d/%d", zone, net, node);
  return FormatIf(out, isValid(), "%d:%d", zone, net);
}

HRESULT FtnAddress::format3D(std::string* out) const {
  return FormatIf(out, zone && net && node, "%d:%d/%d", zone, net, node);
}

HRESULT FtnAddress::formatNetNode(std::string* out) const {
  return FormatIf(out, net && node, "%d/%d", net, node);
}

HRESULT FtnAddress::formatHex(std::string* out) const {
  // Four hex digits each for net and node: 5020 is 139C and 1234 is 04D2, giving 139C04D2.
  return FormatIf(out, net && node, "%04X%04X", net, node);
}

HRESULT FtnAddress::formatZone(std::string* out) const {
  return FormatIf(out, zone != 0, "%d", zone);
}

HRESULT FtnAddress::formatDotted(std::string* out) const {
  return FormatIf(out, isValid(), "%d.%d.%d.%d", zone, net, node, point);
}

HRESULT FtnAddress::formatGatewayHost(std::string* out) const {
  // Labels run from point up to zone, the reverse of formatFull, and zero point and node drop
  // their leading labels.
  if (point != 0) return FormatIf(out, isValid(), "p%d.f%d.n%d.z%d", point, node, net, zone);
  if (node != 0) return FormatIf(out, isValid(), "f%d.n%d.z%d", node, net, zone);
  return FormatIf(out, isValid(), "n%d.z%d", net, zone);
}

HRESULT FtnAddress::parseText(const char* text) { return parseText(text, nullptr); }

HRESULT FtnAddress::parseText(const char* text, AddressFault* fault) {
  clear();
  if (fault) *fault = AddressFault::kNone;
  if (!text) return E_POINTER;
  // An FTN domain after "@" and whatever follows a blank are not part of it.
  std::string_view s(text);
  // find gives npos when there is no '@' or blank, and substr(0, npos) keeps the whole text. The
  // '@' cut comes first, so "2@x:5020/1" is left as "2" and has no colon.
  s = s.substr(0, s.find('@'));
  s = s.substr(0, s.find(' '));
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) {
    if (fault) *fault = AddressFault::kNoColon;
    return S_FALSE;
  }
  // An empty zone part reads as 0, which Finish then rejects.
  zone = DecimalLow16(s.substr(0, colon));
  std::string_view after = s.substr(colon + 1);
  size_t slash = after.find('/');
  // Without a slash the net takes the rest of the text, and node and point stay 0.
  net = DecimalLow16(after.substr(0, slash));
  if (slash != std::string_view::npos) {
    std::string_view tail = after.substr(slash + 1);
    size_t dot = tail.find('.');
    node = DecimalLow16(tail.substr(0, dot));
    if (dot != std::string_view::npos) point = DecimalLow16(tail.substr(dot + 1));
  }
  return Finish(this, fault);
}

HRESULT FtnAddress::parseGatewayHost(const char* text, const char** rest) {
  return parseGatewayHost(text, rest, nullptr);
}

HRESULT FtnAddress::parseGatewayHost(const char* text, const char** rest, AddressFault* fault) {
  clear();
  if (rest) *rest = nullptr;
  if (fault) *fault = AddressFault::kNone;
  if (!text) return E_POINTER;
  const char* p = text;
  // Only the first '@' is skipped, so text after a second '@' starts with '@' and has no labels.
  if (const char* at = std::strchr(text, '@')) p = at + 1;

  // Labels in their fixed order; the host may begin at p, f or n.
  static const char kLetters[] = {'p', 'f', 'n', 'z'};
  uint16_t* const fields[] = {&point, &node, &net, &zone};
  // first also selects which field the first label fills. A host may not start with z, so a zone
  // alone fails before any digits are read.
  int first = *p == 'p' ? 0 : *p == 'f' ? 1 : *p == 'n' ? 2 : -1;
  if (first < 0) {
    if (fault) *fault = AddressFault::kNoLabels;
    return S_FALSE;
  }
  const char* zoneRest = nullptr;
  bool zoneRead = false;
  // The loop moves on only while the next character is the letter expected in order, so a skipped
  // or upper-case label ends it before the zone.
  for (int i = first; i < 4 && *p == kLetters[i]; ++i) {
    const char* digits = ++p;
    while (IsDigit(*p)) ++p;
    size_t len = static_cast<size_t>(p - digits);
    // Length is checked before conversion: ten digits are read and wrapped, eleven reject the
    // whole host.
    if (len > kMaxLabelDigits) {
      clear();
      if (fault) *fault = AddressFault::kLabelTooLong;
      return S_FALSE;
    }
    *fields[i] = DecimalLow16(std::string_view(digits, len));
    if (i == 3) zoneRead = true;
    // A '.' steps to the next label. At the end of the text the next letter check fails on '\0'
    // and the loop stops.
    if (*p == '.') {
      ++p;
    } else if (*p != '\0') {
      break;  // a stray character ends the host; this label still counts
    }
    // Reached only when the zone digits end at '.' or at the end of the text, so a stray character
    // after them leaves the rest null. For "n5020.z2." the rest is "".
    if (i == 3) zoneRest = p;
  }
  if (!zoneRead) {
    // Reading stopped before the zone label: the zone is 0, never valid.
    clear();
    if (fault) *fault = AddressFault::kMissingLabel;
    return S_FALSE;
  }
  HRESULT hr = Finish(this, fault);
  // The rest is reported only for a valid address.
  if (hr == S_OK && rest) *rest = zoneRest;
  return hr;
}

}  // namespace qv::ftn

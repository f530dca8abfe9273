/*
 * Table tests for FtnAddress: the human-form reader, the seven formatters and the gateway-host
 * reader. Each case states the numbers and the fault expected, and for hosts also the rest
 * pointer. Every case starts from non-zero numbers and stale fault, rest and output values, so a
 * check passes only when the function clears or overwrites them itself. A round-trip test ties
 * each reader to its formatter.
 */
#include "ftn/core/ftn_address.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ftn {
namespace {

// A failing case expects all-zero numbers because both readers clear the address on every failure.
struct TextCase {
  const char* text;
  FtnAddress want;  // all zero = the text must fail
  AddressFault fault;
};

TEST(FtnAddressParseText, ReadsHumanFormsAndRejectsInvalidOnes) {
  const TextCase cases[] = {
      {"2:5020/1234.56", {2, 5020, 1234, 56}, AddressFault::kNone},
      {"2:5020/1234.56@fidonet", {2, 5020, 1234, 56}, AddressFault::kNone},
      {"2:5020/1234.56 Ivan Petrov", {2, 5020, 1234, 56}, AddressFault::kNone},
      {"2:5020/1234", {2, 5020, 1234, 0}, AddressFault::kNone},
      {"2:5020", {2, 5020, 0, 0}, AddressFault::kNone},
      {"2:5020/", {2, 5020, 0, 0}, AddressFault::kNone},         // empty node is 0
      {"2:5020/10.", {2, 5020, 10, 0}, AddressFault::kNone},     // empty point is 0
      {"2:5020/10x.5y", {2, 5020, 10, 5}, AddressFault::kNone},  // digits up to a letter
      {"2:5020/10.5.7", {2, 5020, 10, 5}, AddressFault::kNone},
      // Numbers keep their low 16 bits: 65537 = 0x10001.
      {"2:65537/65535", {2, 1, 65535, 0}, AddressFault::kNone},
      {"5020/1234", {}, AddressFault::kNoColon},
      {"", {}, AddressFault::kNoColon},
      {"2 :5020/1", {}, AddressFault::kNoColon},  // the blank cuts before ":"
      {"2@x:5020/1", {}, AddressFault::kNoColon},
      {"2:0/1", {}, AddressFault::kNetZero},
      {"2:/1", {}, AddressFault::kNetZero},
      {":5020/1", {}, AddressFault::kZoneZero},
      {"0:5020/1", {}, AddressFault::kZoneZero},
      {"65536:5020/1", {}, AddressFault::kZoneZero},  // wraps to 0
      {"2:5020/0.3", {}, AddressFault::kPointWithoutNode},
      {"2:5020/.3", {}, AddressFault::kPointWithoutNode},
      {"2:-1/1", {}, AddressFault::kNetZero},  // no signs: "-" ends the number
  };
  for (const auto& c : cases) {
    // parseText never reports kLabelTooLong, so a case still showing it would mean the fault was
    // not written.
    FtnAddress a(9, 9, 9, 9);
    AddressFault fault = AddressFault::kLabelTooLong;
    HRESULT hr = a.parseText(c.text, &fault);
    EXPECT_EQ(c.fault == AddressFault::kNone ? S_OK : S_FALSE, hr) << c.text;
    EXPECT_EQ(c.want, a) << c.text;
    EXPECT_EQ(c.fault, fault) << c.text;
  }
}

TEST(FtnAddressParseText, LongDigitRunsWrapSafely) {
  // 10^40 + 5020: the value modulo 65536 is computed digit by digit.
  std::string text = "2:1" + std::string(36, '0') + "5020/1";
  FtnAddress a;
  ASSERT_EQ(S_OK, a.parseText(text.c_str()));
  // 10^40 mod 65536 = 0 (2^16 divides 10^40), so the net is 5020.
  EXPECT_EQ(FtnAddress(2, 5020, 1, 0), a);
  // 10^100000 is divisible by 65536, so the net is 65535 and the address is valid; this checks
  // that a very long run is read without failing.
  std::string huge = "2:" + std::string(100000, '9') + "/1";
  EXPECT_EQ(S_OK, a.parseText(huge.c_str()));  // 10^100000 - 1 mod 65536
  EXPECT_EQ(E_POINTER, a.parseText(nullptr));
}

TEST(FtnAddressParseText, NumbersKeepTheirLow16Bits) {
  // 2^32 + 2, 2^32 + 5020, 65536 + 4464, 2^17 - 1.
  FtnAddress a;
  ASSERT_EQ(S_OK, a.parseText("4294967298:4294972316/70000.131071"));
  EXPECT_EQ(FtnAddress(2, 5020, 4464, 65535), a);
}

// Each text is the expected output of one form; an empty one means S_FALSE with the output left
// empty.
struct FormCase {
  FtnAddress a;
  const char *full, *d3, *netnode, *hex, *zone, *dotted, *host;  // "" = S_FALSE
};

TEST(FtnAddressFormat, EveryFormAndWhatItNeeds) {
  const FormCase cases[] = {
      {{2, 5020, 1234, 56}, "2:5020/1234.56", "2:5020/1234", "5020/1234", "139C04D2", "2",
       "2.5020.1234.56", "p56.f1234.n5020.z2"},
      {{2, 5020, 1234, 0}, "2:5020/1234", "2:5020/1234", "5020/1234", "139C04D2", "2",
       "2.5020.1234.0", "f1234.n5020.z2"},
      {{2, 5020, 0, 0}, "2:5020", "", "", "", "2", "2.5020.0.0", "n5020.z2"},
      {{65535, 65535, 65535, 65535}, "65535:65535/65535.65535", "65535:65535/65535",
       "65535/65535", "FFFFFFFF", "65535", "65535.65535.65535.65535",
       "p65535.f65535.n65535.z65535"},
      // Invalid addresses still give the forms whose numbers are there.
      {{0, 5020, 10, 0}, "", "", "5020/10", "139C000A", "", "", ""},
      {{2, 5020, 0, 3}, "", "", "", "", "2", "", ""},
      {{}, "", "", "", "", "", "", ""},
  };
  using Fn = HRESULT (FtnAddress::*)(std::string*) const;
  for (const auto& c : cases) {
    std::pair<Fn, const char*> forms[] = {
        {&FtnAddress::formatFull, c.full},   {&FtnAddress::format3D, c.d3},
        {&FtnAddress::formatNetNode, c.netnode}, {&FtnAddress::formatHex, c.hex},
        {&FtnAddress::formatZone, c.zone},   {&FtnAddress::formatDotted, c.dotted},
        {&FtnAddress::formatGatewayHost, c.host},
    };
    for (const auto& [fn, want] : forms) {
      // The output starts non-empty, so an S_FALSE case shows that the formatter cleared it.
      std::string out = "stale";
      HRESULT hr = (c.a.*fn)(&out);
      EXPECT_EQ(*want ? S_OK : S_FALSE, hr) << want;
      EXPECT_EQ(want, out);
      EXPECT_EQ(E_POINTER, (c.a.*fn)(nullptr));
    }
  }
}

TEST(FtnAddressFormat, FullFormReadsBackUnchanged) {
  // Each text is read and formatted back, then written as a gateway host and read again. Both
  // pairs must give back what went in.
  for (const char* text : {"2:5020/1234.56", "2:5020/1234", "2:5020", "1:1/1.1"}) {
    FtnAddress a;
    ASSERT_EQ(S_OK, a.parseText(text));
    std::string out;
    ASSERT_EQ(S_OK, a.formatFull(&out));
    EXPECT_EQ(text, out);
    FtnAddress b;
    ASSERT_EQ(S_OK, a.formatGatewayHost(&out));
    ASSERT_EQ(S_OK, b.parseGatewayHost(out.c_str()));
    EXPECT_EQ(a, b) << out;
  }
}

struct HostCase {
  const char* text;
  FtnAddress want;   // all zero = the host must fail
  const char* rest;  // nullptr = no rest
  AddressFault fault;
};

// Covers where reading stops: at the first '@', at a stray character, at an out-of-order or
// upper-case label, and at label length. The rest stays null whenever reading fails or a stray
// character follows the zone digits.
TEST(FtnAddressParseGatewayHost, ShapesRestsAndFailures) {
  const HostCase cases[] = {
      {"Ivan@p5.f10.n5020.z2.example", {2, 5020, 10, 5}, "example", AddressFault::kNone},
      {"p5.f10.n5020.z2.example", {2, 5020, 10, 5}, "example", AddressFault::kNone},
      {"f10.n5020.z2", {2, 5020, 10, 0}, "", AddressFault::kNone},
      {"n5020.z2.example", {2, 5020, 0, 0}, "example", AddressFault::kNone},
      {"n5020.z2.", {2, 5020, 0, 0}, "", AddressFault::kNone},
      {"a@b@f10.n5020.z2.x", {}, nullptr, AddressFault::kNoLabels},  // first "@" counts
      // The zone digit before a stray letter counts, and there is no rest.
      {"p5.f10.n5020.z2x.example", {2, 5020, 10, 5}, nullptr, AddressFault::kNone},
      {"f10.n5020.z2>", {2, 5020, 10, 0}, nullptr, AddressFault::kNone},
      // Exactly ten digits fit the label; the value keeps its low 16 bits.
      {"f10.n4294972316.z2", {2, 5020, 10, 0}, "", AddressFault::kNone},
      {"f10.n42949723160.z2", {}, nullptr, AddressFault::kLabelTooLong},
      {"p123456789012345678901234567890.f1.n1.z1", {}, nullptr, AddressFault::kLabelTooLong},
      {"P5.F10.N5020.Z2", {}, nullptr, AddressFault::kNoLabels},
      {"f10.N5020.z2", {}, nullptr, AddressFault::kMissingLabel},
      {"z2.example", {}, nullptr, AddressFault::kNoLabels},
      {"", {}, nullptr, AddressFault::kNoLabels},
      {"Ivan@", {}, nullptr, AddressFault::kNoLabels},
      {"p5.n5020.z2", {}, nullptr, AddressFault::kMissingLabel},  // node label missing
      {"f10.n5020", {}, nullptr, AddressFault::kMissingLabel},
      {"f10.n5020.example", {}, nullptr, AddressFault::kMissingLabel},
      {"f10x.n5020.z2", {}, nullptr, AddressFault::kMissingLabel},  // stray letter ends the host
      {"f10.n0.z2", {}, nullptr, AddressFault::kNetZero},
      {"n5020.z0.example", {}, nullptr, AddressFault::kZoneZero},
      {"n5020.z", {}, nullptr, AddressFault::kZoneZero},
      {"p5.f0.n5020.z2", {}, nullptr, AddressFault::kPointWithoutNode},
      {"f.n5020.z2", {2, 5020, 0, 0}, "", AddressFault::kNone},  // empty digits are 0
  };
  for (const auto& c : cases) {
    // The stale address, rest and fault show whether the reader resets each of them.
    FtnAddress a(9, 9, 9, 9);
    const char* rest = "stale";
    AddressFault fault = AddressFault::kLabelTooLong;
    HRESULT hr = a.parseGatewayHost(c.text, &rest, &fault);
    EXPECT_EQ(c.fault == AddressFault::kNone ? S_OK : S_FALSE, hr) << c.text;
    EXPECT_EQ(c.want, a) << c.text;
    EXPECT_EQ(c.fault, fault) << c.text;
    // A null expected rest means the reader must report none, not an empty string.
    if (c.rest) {
      ASSERT_NE(nullptr, rest) << c.text;
      EXPECT_STREQ(c.rest, rest) << c.text;
    } else {
      EXPECT_EQ(nullptr, rest) << c.text;
    }
  }
  FtnAddress a;
  EXPECT_EQ(E_POINTER, a.parseGatewayHost(nullptr));
  // The short overload leaves rest out.
  EXPECT_EQ(S_OK, a.parseGatewayHost("n1.z1"));  // rest is optional
}

TEST(FtnAddressParseGatewayHost, RestPointsIntoTheGivenText) {
  const char text[] = "Ivan@f10.n5020.z2.example";
  FtnAddress a;
  const char* rest = nullptr;
  ASSERT_EQ(S_OK, a.parseGatewayHost(text, &rest));
  // The mailbox and '@' take 5 bytes, "f10." 4, "n5020." 6 and "z2." 3. So the domain begins 18
  // bytes in, inside the caller's own buffer.
  EXPECT_EQ(text + 18, rest);
}

}  // namespace
}  // namespace qv::ftn

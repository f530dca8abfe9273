/*
 * Checks NextPacketName on chosen names, including the wrap past FFFFFFFF and names it must
 * refuse, and checks that FreePacketName passes over a candidate held in any listed directory,
 * whatever its letter case.
 */
#include "ftn/engine/packet_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ftn/core/packet_file.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

TEST(PacketNameTest, NextNameCountsInHexadecimalAndRefusesOtherNames) {
  // Each row pairs a name with its expected successor; "" marks a name that must be refused.
  const struct {
    const char* name;
    const char* next;
  } cases[] = {
      {"0000000F.PKT", "00000010.PKT"}, {"5a0b3c2d.pkt", "5A0B3C2E.PKT"},
      {"FFFFFFFF.PKT", "00000000.PKT"}, {"0000000G.PKT", ""},
      {"00000001.ZIP", ""},             {"1.PKT", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPacketName(c.name), c.next) << c.name;
}

TEST(PacketNameTest, FreeNameSkipsNamesTakenInAnyDirectoryWithoutRegardToCase) {
  ScratchDir dir;
  ::mkdir((dir / "temp").c_str(), 0755);
  ::mkdir((dir / "out").c_str(), 0755);
  const std::time_t now = 1700000000;
  const std::string first = PacketFile::packetNameFor(now);
  // "missing" is never created, so it must count as holding nothing rather than failing the
  // search.
  const std::vector<std::string> dirs = {dir / "temp", dir / "out", dir / "missing"};

  std::string name;
  ASSERT_EQ(FreePacketName(now, dirs, &name), S_OK);
  EXPECT_EQ(name, first) << "nothing is taken yet";

  // A packet waiting in the outbound under the lower-case name, the next one
  // in DIR_TEMP: the third number is the first free one.
  std::string lower = first;
  // Lower-casing the first name proves that a differently cased file still blocks it.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  dir.write("out/" + lower, "waiting");
  dir.write("temp/" + NextPacketName(first), "being written");
  ASSERT_EQ(FreePacketName(now, dirs, &name), S_OK);
  EXPECT_EQ(name, NextPacketName(NextPacketName(first)));
  // A null out pointer is refused before any directory is read.
  EXPECT_EQ(FreePacketName(now, dirs, nullptr), E_POINTER);
}

}  // namespace
}  // namespace qv::ftn

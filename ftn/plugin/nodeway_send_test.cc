/*
 * Tests the gateway extension's send-side commands, 14 (send message) and 20 (make packet), by
 * calling DoCommand on a fresh NodewayExtension inside a temporary profile. Each test puts a
 * recording UI port into the shared Environment before making the extension and resets Environment
 * to a default NodewayEnvironment at its end, so no later test sees that port. The first test
 * checks the refusals: no message gives E_POINTER, and a plain internet mail gives E_NOINTERFACE
 * without any message box. The second imports a point setup, makes a packet, reads it back with
 * PacketFile and checks the console's report of the run.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ftn/config/test_profile.h"
#include "ftn/core/packet_file.h"
#include "contract/gateway_console.h"
#include "ftn/plugin/nodeway_extension.h"
#include "host/client/mime_message.h"
#include "platform/fileio.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace qv::ftn {
namespace {

TEST(NodewaySend, MessagesThatAreNoFtnMessagesAreLeftToTheClient) {
  TempProfile profile;
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  RecordingPort ui;
  Environment().ui = &ui;
  ComPtr<NodewayExtension> ext(new NodewayExtension);
  // Starts non-zero so the check below shows DoCommand zeroing the out value even when it fails.
  uint32_t out = 3;
  EXPECT_EQ(ext->DoCommand(1, 14, nullptr, nullptr, &out, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(out, 0u);
  ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
  m->Load("From: joe@example.com\r\nTo: ann@example.com\r\nSubject: hi\r\n\r\nbody\r\n");
  // An ordinary internet mail with no FTN address: E_NOINTERFACE hands the command back to the
  // client, and no box reaches the user.
  EXPECT_EQ(ext->DoCommand(1, 14, nullptr, m.get(), &out, nullptr, nullptr), E_NOINTERFACE);
  EXPECT_TRUE(ui.boxes.empty());
  Environment() = NodewayEnvironment{};
}

// Collects only entries whose d_type is DT_REG, so "." and ".." and subdirectories are skipped; a
// directory that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_type == DT_REG) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// "Ma&ke packet" writes the given message alone into a packet from the
// default link's point to its boss, without password, that stays in
// DIR_TEMP; the console learns where it went.
TEST(NodewaySend, MakePacketWritesTheGivenMessageIntoAPacketInTheWorkingDirectory) {
  TempProfile profile;
  std::string reg;
  // The imported setup provides the default link whose point and boss addresses are checked in the
  // packet below.
  ASSERT_EQ(ReadWholeFile(std::string(QV_SOURCE_DIR) + "/docs/point-setup.reg", &reg), S_OK);
  RegImportResult imported;
  ASSERT_EQ(Registry::Default()->importText(reg, &imported), S_OK);
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  RecordingPort ui;
  Environment().ui = &ui;
  ComPtr<NodewayExtension> ext(new NodewayExtension);
  const std::string temp = profile.dir() + "/drive_c/$Nodeway/Temp";
  std::filesystem::create_directories(temp);
  // A leftover file in the working directory; the single-file check below shows that the command
  // empties DIR_TEMP before writing.
  ASSERT_EQ(WriteFileAtomic(temp + "/stale.pkt", "left from before"), S_OK);

  uint32_t out = 7;
  EXPECT_EQ(ext->DoCommand(1, 20, nullptr, nullptr, &out, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(out, 0u);
  ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
  ASSERT_EQ(m->Load("From: \"Ivan Petrov\" <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>\r\n"
                    "To: All\r\nSubject: Packed\r\nX-FTN-AREA: SU.GENERAL\r\n"
                    "Newsgroups: SU.GENERAL\r\n\r\nInto a packet.\r\n"),
            S_OK);
  ASSERT_EQ(ext->DoCommand(1, 20, nullptr, m.get(), &out, nullptr, nullptr), S_OK);
  EXPECT_TRUE(ui.boxes.empty());

  std::vector<std::string> made = FilesIn(temp);
  ASSERT_EQ(made.size(), 1u) << "DIR_TEMP is emptied first";
  EXPECT_TRUE(PacketFile::isPacketName(made[0])) << made[0];
  EXPECT_TRUE(FilesIn(profile.dir() + "/drive_c/$Nodeway/Outbound").empty());
  PacketFile p;
  ASSERT_EQ(p.loadPacket(temp + "/" + made[0]), S_OK);
  // Origin is the point 2:5020/1196.102 from the setup, and destination is its boss 2:5020/1196
  // with point 0.
  EXPECT_EQ(p.origin(), FtnAddress(2, 5020, 1196, 102));
  EXPECT_EQ(p.destination(), FtnAddress(2, 5020, 1196, 0));
  EXPECT_EQ(p.header().password[0], 0) << "no password";
  ASSERT_EQ(p.messageCount(), 1u);
  EXPECT_EQ(p.message(0).subject, "Packed");
  // An echomail body opens with the area line: "AREA:" (5) plus "SU.GENERAL" (10) plus "\r" (1)
  // makes the 16 characters compared.
  EXPECT_EQ(p.message(0).text.substr(0, 16), "AREA:SU.GENERAL\r");

  ComPtr<contract::IQVGatewayConsole> console;
  ASSERT_EQ(ext->QueryInterface(contract::IID_IQVGatewayConsole, reinterpret_cast<void**>(console.put())),
            S_OK);
  std::string report = console->LastReport();
  // The report names the packet after "packet" and three spaces, with the full path and a line
  // end.
  EXPECT_NE(report.find("packet   " + temp + "/" + made[0] + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("messages 1 written, 0 left out"), std::string::npos) << report;
  Environment() = NodewayEnvironment{};
}

}  // namespace
}  // namespace qv::ftn

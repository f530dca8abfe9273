// Our packets as a real tosser reads them: crashmail, as the boss, tosses
// what sendMessage and makePacket write.
#include <gtest/gtest.h>

#include "ftn/engine/crashmail_test_support.h"
#include "ftn/engine/outbound.h"
#include "ftn/engine/outbound_test_support.h"

namespace qv::ftn {
namespace {

class OutboundCrashmailTest : public ::testing::Test, public OutboundFixture {
 protected:
  void SetUp() override {
    if (!CrashmailBoss::Installed()) GTEST_SKIP() << "crashmail is not installed";
  }
  // The MSGID value that our packet carries.
  std::string OurMsgid(const std::string& packet) {
    PacketFile p;
    EXPECT_EQ(p.loadPacket(packet, PacketFile::Access::kShared), S_OK);
    TossedMessage m;
    m.text = std::string(p.message(0).text);
    return m.kludge("MSGID");
  }
  // Tosses the packet at the boss, which must take it; answers the
  // messages of its area directory `sub` afterwards.
  std::vector<TossedMessage> TossAccepted(CrashmailBoss& boss, const std::string& packet,
                                          const char* sub) {
    std::string log = boss.toss(packet);
    EXPECT_NE(log.find("from 2:5020/1234.5"), std::string::npos) << log;
    EXPECT_EQ(log.find("Wrong password"), std::string::npos) << log;
    EXPECT_FALSE(boss.refusedAny()) << log;
    return boss.area(sub);
  }
};

TEST_F(OutboundCrashmailTest, TheBossTossesEchomailAndNetmailWithThePassword) {
  CrashmailBoss boss("secret");

  Draft echo;
  echo.area = "SU.GENERAL";
  echo.to = "All";
  echo.subject = "Hello from the point";
  echo.body = "The first post.\r\n";
  SendReport r;
  ASSERT_EQ(send(echo, &r), S_OK);
  const std::string echoMsgid = OurMsgid(r.outboundCopy);
  std::vector<TossedMessage> area = TossAccepted(boss, r.outboundCopy, "sug");
  ASSERT_EQ(area.size(), 1u);
  EXPECT_EQ(area[0].from, "Ivan Petrov");
  EXPECT_EQ(area[0].to, "All");
  EXPECT_EQ(area[0].subject, "Hello from the point");
  EXPECT_EQ(area[0].kludge("MSGID"), echoMsgid);
  EXPECT_EQ(echoMsgid.rfind("2:5020/1234.5 ", 0), 0u) << echoMsgid;
  EXPECT_NE(area[0].text.find("The first post.\r"), std::string::npos);
  EXPECT_NE(area[0].text.find(" * Origin: Sample (2:5020/1234.5)\r"), std::string::npos);

  // Netmail to a point elsewhere: the boss keeps INTL, FMPT and TOPT.
  Draft net;
  net.to = "\"Sergey Sidorov\" <Sergey_Sidorov@p7.f42.n5020.z2.fidonet.org>";
  net.subject = "Private";
  now += 1;
  ASSERT_EQ(send(net, &r), S_OK);
  const std::string netMsgid = OurMsgid(r.outboundCopy);
  std::vector<TossedMessage> netmail = TossAccepted(boss, r.outboundCopy, "net");
  ASSERT_EQ(netmail.size(), 1u);
  EXPECT_EQ(netmail[0].from, "Ivan Petrov");
  EXPECT_EQ(netmail[0].to, "Sergey Sidorov");
  EXPECT_EQ(netmail[0].subject, "Private");
  EXPECT_EQ(netmail[0].destNet, 5020);
  EXPECT_EQ(netmail[0].destNode, 42);
  EXPECT_EQ(netmail[0].kludge("INTL"), "2:5020/42 2:5020/1234");
  EXPECT_EQ(netmail[0].kludge("FMPT"), "5");
  EXPECT_EQ(netmail[0].kludge("TOPT"), "7");
  EXPECT_EQ(netmail[0].kludge("MSGID"), netMsgid);
  EXPECT_TRUE(boss.area("bad").empty());
}

TEST_F(OutboundCrashmailTest, ABossWithAPasswordRefusesNetmailPacketsWithoutOne) {
  // "Ma&ke packet" keeps the rule that only echomail packets carry the
  // password: the boss refuses its netmail packet, and takes the one that
  // sendMessage writes for the same message.
  CrashmailBoss boss("secret");
  uint32_t folderId = 0;
  ASSERT_TRUE(Succeeded(store->createFolder(client::kLocalFoldersId, "Work", 0, &folderId)));
  std::unique_ptr<client::Folder> folder;
  ASSERT_EQ(store->openFolder(folderId, &folder), S_OK);
  uint32_t id = 0;
  ASSERT_EQ(folder->saveMessage(std::string_view(Draft().text()), 0, &id), S_OK);
  ASSERT_EQ(folder->sync(), S_OK);
  PacketReport made;
  ASSERT_EQ(makePacket(ctx, {folderId, {id}}, &made), S_OK);
  std::string log = boss.toss(made.packet);
  EXPECT_NE(log.find("Wrong password"), std::string::npos) << log;
  EXPECT_TRUE(boss.refusedAny());
  EXPECT_TRUE(boss.area("net").empty());

  CrashmailBoss other("secret");
  now += 1;
  SendReport sent;
  ASSERT_EQ(send(Draft(), &sent), S_OK);
  EXPECT_EQ(TossAccepted(other, sent.outboundCopy, "net").size(), 1u);
}

}  // namespace
}  // namespace qv::ftn

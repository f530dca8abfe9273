// Our packets as a real tosser reads them: crashmail, as the boss, tosses
// what sendMessage and makePacket write.
#include <gtest/gtest.h>

#include "ftn/core/from_internet.h"
#include "ftn/engine/crashmail_test_support.h"
#include "ftn/engine/outbound.h"
#include "ftn/engine/outbound_test_support.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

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

// The messages of testdata/outgoing (written by Python's email package in
// each charset, transfer encoding and MIME shape) go out as their text: the
// boss takes every packet, and its message holds the text in code page 866.
TEST_F(OutboundCrashmailTest, EveryMimeShapeGoesOutAsItsText) {
  const std::string kText = "Привет, Сергей!\rЁлки-палки, это проверка.\r";
  struct Case {
    const char* file;
    std::string text;         // UTF-8, CR line ends
    size_t unmappable;
    std::vector<std::string> notSent;
    bool rfcKludges;          // the RFC-Content-Type kludge is there
    bool notDecoded, fromHtml;
  } cases[] = {
      {"koi8r_8bit", kText, 0, {}, true, false, false},
      {"koi8r_base64", kText, 0, {}, false, false, false},
      {"utf8_8bit", kText, 0, {}, false, false, false},
      {"utf8_qp", kText, 0, {}, false, false, false},
      {"utf8_base64", kText, 0, {}, false, false, false},
      {"cp1251_qp", kText, 0, {}, false, false, false},
      {"iso8859_5_8bit", kText, 0, {}, false, false, false},
      {"utf8_unmappable", "Цена 5 ?, слово ?к?т?.\r", 4, {}, false, false, false},
      {"mixed_attachment", kText, 0, {"image/png (photo.png)"}, false, false, false},
      {"alternative", kText, 0, {"text/html"}, false, false, false},
      {"html_only", "Привет, Сергей!\r\rЁлки-палки, это проверка & тест.\r", 0, {}, false, false,
       true},
      {"bad_base64", "This is not base64 at all!\r", 0, {}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string eml;
    ASSERT_EQ(ReadWholeFile(std::string(QV_SOURCE_DIR) + "/ftn/engine/testdata/outgoing/" +
                                c.file + ".eml",
                            &eml),
              S_OK);
    ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
    ASSERT_EQ(mime->Load(eml), S_OK);
    now += 1;
    SendReport r;
    ASSERT_EQ(sendMessage(ctx, mime.get(), &r), S_OK);
    EXPECT_EQ(r.notes.unmappable, c.unmappable);
    EXPECT_EQ(r.notes.partsLeftOut, c.notSent);
    EXPECT_EQ(r.notes.notDecoded, c.notDecoded);
    EXPECT_EQ(r.notes.fromHtml, c.fromHtml);

    CrashmailBoss boss("secret");
    std::vector<TossedMessage> area = TossAccepted(boss, r.outboundCopy, "sug");
    ASSERT_EQ(area.size(), 1u);
    EXPECT_EQ(area[0].subject, c.file);
    const std::string& got = area[0].text;
    // After the kludges, the text, then the tear line.
    size_t start = got.find(ConvertText(kCodePageUtf8, kCodePage866, c.text));
    EXPECT_NE(start, std::string::npos) << ConvertText(kCodePage866, kCodePageUtf8, got);
    EXPECT_EQ(got.find("--"), got.find("--- ")) << "no MIME boundary goes out";
    EXPECT_EQ(!area[0].kludge("RFC-Content-Type").empty(), c.rfcKludges);
    if (c.rfcKludges) {
      EXPECT_EQ(area[0].kludge("RFC-Content-Type"), "text/plain; charset=\"koi8-r\"");
    }
  }

  // Nothing of a message without a text part could go: it is refused.
  std::string eml;
  ASSERT_EQ(ReadWholeFile(std::string(QV_SOURCE_DIR) +
                              "/ftn/engine/testdata/outgoing/no_text_part.eml", &eml),
            S_OK);
  ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
  ASSERT_EQ(mime->Load(eml), S_OK);
  ui.boxes.clear();
  EXPECT_EQ(sendMessage(ctx, mime.get()), E_FAIL);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, std::string(kNoTextPartText) + " It holds: image/png (photo.png).");
}

// What the gateway's own compose writes (KOI8-R, 8bit, text/plain) goes out
// byte for byte as the body converted from KOI8-R, whatever it holds.
TEST_F(OutboundCrashmailTest, TheGatewaysOwnKoi8TextGoesOutByteForByte) {
  std::string koi8;
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x7F) koi8.push_back(static_cast<char>(b));
  Draft d;
  d.body = "All of KOI8-R: " + koi8 + "\r\n";
  SendReport r;
  ASSERT_EQ(send(d, &r), S_OK);
  PacketFile p;
  ASSERT_EQ(p.loadPacket(r.outboundCopy, PacketFile::Access::kShared), S_OK);
  std::string expected = ConvertText(kCodePageKoi8r, kCodePage866, "All of KOI8-R: " + koi8);
  for (char& c : expected)
    if (static_cast<uint8_t>(c) == 0x8D) c = 'H';
  EXPECT_NE(std::string(p.message(0).text).find(expected + "\r"), std::string::npos);
}

// Names and subject longer than a packed message holds are cut, the report
// says so, and the boss takes the packet (it refuses one whose fields are
// too long and loses the mail).
TEST_F(OutboundCrashmailTest, LongNamesAndSubjectAreCutAndTheBossTakesThePacket) {
  const std::string longName = "Konstantin Konstantinopolsky-Preobrazhensky";  // 43 bytes
  const std::string cyrName = "Константин Константинопольский-Преображенский";
  shema->point.setFromFtn(longName.c_str(), "2:5020/1234.5", "fidonet.org");
  save();
  Draft d;
  d.from = "\"" + longName + "\" <x@p5.f1234.n5020.z2.fidonet.org>";
  // Raw KOI8-R, the charset of the draft, as the gateway's compose writes it.
  d.to = "\"" + ConvertText(kCodePageUtf8, kCodePageKoi8r, cyrName) +
         "\" <x@p7.f42.n5020.z2.fidonet.org>";
  d.subject = std::string(80, 's') + " end";
  SendReport r;
  ASSERT_EQ(send(d, &r), S_OK);
  EXPECT_EQ(r.notes.shortened, (std::vector<std::string>{"to name", "from name", "subject"}));

  CrashmailBoss boss("secret");
  std::vector<TossedMessage> net = TossAccepted(boss, r.outboundCopy, "net");
  ASSERT_EQ(net.size(), 1u);
  EXPECT_EQ(net[0].from, longName.substr(0, 35));
  EXPECT_EQ(ConvertText(kCodePage866, kCodePageUtf8, net[0].to),
            "Константин Константинопольский-Прео");
  EXPECT_EQ(net[0].subject, std::string(71, 's'));
}

}  // namespace
}  // namespace qv::ftn

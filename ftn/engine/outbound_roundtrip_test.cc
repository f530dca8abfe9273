// The whole way of a reply: a packet from the boss is received into the
// store, the user replies to its echomail message with the compose hooks,
// sends the reply, and the boss's tosser (crashmail) takes our packet.
#include <gtest/gtest.h>

#include "ftn/core/compose_hooks.h"
#include "ftn/core/mime_header_setter.h"
#include "ftn/engine/crashmail_test_support.h"
#include "ftn/engine/inbound_task.h"
#include "ftn/engine/inbound_test_support.h"
#include "ftn/engine/outbound.h"
#include "ftn/engine/outbound_test_support.h"

namespace qv::ftn {
namespace {

class OutboundRoundTripTest : public ::testing::Test, public OutboundFixture {
 protected:
  void SetUp() override {
    if (!CrashmailBoss::Installed()) GTEST_SKIP() << "crashmail is not installed";
  }

  // The message of the area folder with this subject, opened.
  ComPtr<client::MimeMessage> Stored(const std::string& area, const std::string& subject) {
    uint32_t rootId = 0, id = 0;
    std::unique_ptr<client::Folder> f;
    std::vector<client::MessageInfo> rows;
    if (store->findFolder(client::kLocalFoldersId, "$$FTN$$", &rootId) != S_OK ||
        store->findFolder(rootId, area, &id) != S_OK || Failed(store->openFolder(id, &f)) ||
        Failed(f->rows(&rows)))
      return {};
    for (const client::MessageInfo& row : rows) {
      ComPtr<client::MimeMessage> m;
      std::string s;
      if (Succeeded(f->openMessage(row.id, &m)) && Succeeded(m->GetHeader("Subject", &s)) &&
          s == subject)
        return m;
    }
    return {};
  }
  static std::string Header(client::MimeMessage* m, const char* name) {
    std::string v;
    return Succeeded(m->GetHeader(name, &v)) ? v : "";
  }
};

TEST_F(OutboundRoundTripTest, ReceiveReplySendAndTheBossTossesTheReply) {
  // 1. The boss's packet arrives and the receive task files it.
  ::mkdir((root / "in").c_str(), 0755);
  TestMessage hello;
  hello.area = "SU.GENERAL";
  hello.msgid = "2:5020/42 1a2b3c4d";
  hello.from = "Sergey Sidorov";
  hello.subject = "Hello";
  ASSERT_EQ(WriteTestPacket(root / "in/0000ABCD.PKT", {hello}), S_OK);
  Tosser tosser(store.get(), nullptr);
  InboundPass pass;
  pass.store = store.get();
  pass.tosser = &tosser;
  pass.drives = ctx.drives;
  GatewayConfig loaded;
  loaded.load();
  ASSERT_EQ(RunInboundTask(loaded.shemaTask(0), &pass), S_OK);
  ASSERT_EQ(pass.counts.messagesStored, 1u);
  ComPtr<client::MimeMessage> received = Stored("SU.GENERAL", "Hello");
  ASSERT_TRUE(received);

  // 2. "Reply &Group": the hooks' headers, then what the client fills in.
  ComPtr<client::MimeMessage> draft = client::MimeMessage::Create();
  MimeHeaderSetter setter(draft.get());
  ASSERT_EQ(prepareCompose(kComposeReplyGroup, received.get(), &setter), S_OK);
  EXPECT_EQ(Header(draft.get(), "X-FTN-AREA"), "SU.GENERAL");
  EXPECT_EQ(Header(draft.get(), "X-FTN-REPLY"), hello.msgid);
  draft->SetHeader("From", shema->point.fullText);
  draft->SetHeader("To", Header(received.get(), "From"));
  draft->SetHeader("Subject", "Re: Hello");
  std::string headers;
  ASSERT_EQ(draft->GetSource(&headers), S_OK);
  ComPtr<client::MimeMessage> reply = client::MimeMessage::Create();
  ASSERT_EQ(reply->Load(headers + "Hi Sergey!\r\n"), S_OK);

  // 3. Send.
  SendReport sent;
  ASSERT_EQ(sendMessage(ctx, reply.get(), &sent), S_OK);
  EXPECT_TRUE(ui.boxes.empty());
  ASSERT_FALSE(sent.outboundCopy.empty());

  // 4. The boss tosses our packet: the reply refers to the message replied to.
  CrashmailBoss boss("secret");
  std::string log = boss.toss(sent.outboundCopy);
  EXPECT_FALSE(boss.refusedAny()) << log;
  std::vector<TossedMessage> area = boss.area("sug");
  ASSERT_EQ(area.size(), 1u) << log;
  EXPECT_EQ(area[0].from, "Ivan Petrov");
  EXPECT_EQ(area[0].to, "Sergey Sidorov");
  EXPECT_EQ(area[0].subject, "Re: Hello");
  EXPECT_EQ(area[0].kludge("REPLY"), hello.msgid);
  EXPECT_EQ(area[0].kludge("MSGID").rfind("2:5020/1234.5 ", 0), 0u);
  EXPECT_NE(area[0].text.find("Hi Sergey!\r"), std::string::npos);

  // 5. The reply is filed beside the message, in its thread.
  ComPtr<client::MimeMessage> filed = Stored("SU.GENERAL", "Re: Hello");
  ASSERT_TRUE(filed);
  EXPECT_EQ(Header(filed.get(), "References"), Header(received.get(), "Message-ID"));
  EXPECT_EQ(Header(filed.get(), "X-FTN-MSGID"), area[0].kludge("MSGID"));
}

}  // namespace
}  // namespace qv::ftn

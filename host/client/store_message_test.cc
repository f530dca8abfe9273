/*
 * Checks that a MimeMessage saved to the Inbox comes back through openMessage with the same source
 * bytes, and with sent and received time attributes taken from the stored row.
 */
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include "host/client/header_scan.h"
#include "host/client/mime_message.h"
#include "host/client/store.h"
#include "host/client/store_test_support.h"
#include "platform/crc32.h"
#include "platform/filetime.h"
#include "platform/test_scratch_dir.h"

namespace qv::client {
namespace {

class StoreMessageTest : public ::testing::Test {
 protected:
  // The gmime library is set up once for the whole suite, before any message is parsed.
  static void SetUpTestSuite() { g_mime_init(); }
  ScratchDir scratch_;
};

TEST_F(StoreMessageTest, MimeMessagesGoInAndComeOutAsTheirSource) {
  std::unique_ptr<Store> store;
  ASSERT_EQ(Store::Open(scratch_.path(), TestDupeKey, &store), S_OK);
  uint32_t inbox;
  store->specialFolder(kSpecialInbox, &inbox);
  std::unique_ptr<Folder> folder;
  ASSERT_EQ(store->openFolder(inbox, &folder), S_OK);

  // A two-digit-year date with a double blank, 8-bit body bytes and a bare CR mean that any
  // rewriting on the way in or out shows as a mismatch.
  const std::string text =
      "From: \"Ivan\" <ivan@p1.f2.n5020.z2.fidonet.org>\r\nSubject: test\r\n"
      "Date: 12 Dec 26  18:10:58\r\nMessage-ID: <2.1.1a2b3c4d@example.org>\r\n"
      "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\nbare\rcr\r\n";
  ComPtr<MimeMessage> m = MimeMessage::Create();
  ASSERT_EQ(m->Load(text), S_OK);
  uint32_t id;
  ASSERT_EQ(folder->saveMessage(m.get(), kMsgRead, &id), S_OK);
  ASSERT_EQ(folder->sync(), S_OK);

  ComPtr<MimeMessage> back;
  ASSERT_EQ(folder->openMessage(id, &back), S_OK);
  std::string source;
  ASSERT_EQ(back->GetSource(&source), S_OK);
  EXPECT_EQ(source, text);
  uint64_t sent = 0, received = 0;
  ASSERT_EQ(back->GetTimeAttribute(kAttSentTime, &sent), S_OK);
  ASSERT_EQ(back->GetTimeAttribute(kAttReceivedTime, &received), S_OK);
  // The sent time is the Date header read as UTC; the received time is taken at save and must come
  // after it.
  EXPECT_EQ(static_cast<int64_t>(sent), FileTimeFromUtc(2026, 12, 12, 18, 10, 58));
  EXPECT_GT(received, sent);
  // The next id was never handed out, so it has no row and openMessage fails with E_FAIL.
  EXPECT_EQ(folder->openMessage(id + 1, &back), E_FAIL);
}

}  // namespace
}  // namespace qv::client

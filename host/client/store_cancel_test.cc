// Long folder operations stopped midway: moving messages to "Deleted Items"
// and compaction leave every message in exactly one sound place.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host/client/store.h"
#include "host/client/store_test_support.h"
#include "platform/test_scratch_dir.h"

namespace qv::client {
namespace {

// Each test starts from a new store with one folder, AREA, under Local Folders, holding kMessages
// messages saved as read and synced; ids_ keeps their ids in save order.
class StoreCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Store::Open(scratch_.path() + "/Store", TestDupeKey, &store_), S_OK);
    ASSERT_EQ(store_->createFolder(kLocalFoldersId, "AREA", 0, &areaId_), S_OK);
    ASSERT_EQ(store_->openFolder(areaId_, &area_), S_OK);
    for (int i = 1; i <= kMessages; ++i) {
      uint32_t id = 0;
      std::string text = "Subject: m" + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n";
      // All saves join one group, and only the sync after the loop makes them count as saved.
      ASSERT_EQ(area_->saveMessage(std::string_view(text), kMsgRead, &id), S_OK);
      ids_.push_back(id);
    }
    ASSERT_EQ(area_->sync(), S_OK);
  }

  // A new Folder object is opened each time, so the count comes from what the store committed
  // rather than from area_.
  uint32_t CountOf(uint32_t folderId) {
    std::unique_ptr<Folder> f;
    EXPECT_EQ(store_->openFolder(folderId, &f), S_OK);
    uint32_t n = 0;
    f->count(&n);
    return n;
  }
  // A new store already has Deleted Items, so S_OK is expected.
  uint32_t TrashId() {
    uint32_t id = 0;
    EXPECT_EQ(store_->specialFolder(kSpecialDeletedItems, &id), S_OK);
    return id;
  }
  // A check that answers true from its n-th question on.
  static CancelCheck After(int n) {
    // The counter is shared, so every copy of the returned check counts the same questions:
    // After(12) answers false twelve times and true from the thirteenth.
    auto asked = std::make_shared<int>(0);
    return [asked, n] { return ++*asked > n; };
  }

  static constexpr int kMessages = 40;
  ScratchDir scratch_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Folder> area_;
  uint32_t areaId_ = 0;
  std::vector<uint32_t> ids_;
};

TEST_F(StoreCancelTest, MoveStoppedMidwayDeletesOnlyWhatReachedDeletedItems) {
  std::vector<uint32_t> doomed(ids_.begin(), ids_.begin() + 30);
  // Thirty ids are given and the check is asked before each move; with After(12) the thirteenth
  // answer is true, so 12 reach Deleted Items, 18 stay in AREA, and the call answers S_FALSE.
  EXPECT_EQ(area_->deleteMessages(doomed, 0, After(12)), S_FALSE);
  EXPECT_EQ(CountOf(areaId_), kMessages - 12u);
  EXPECT_EQ(CountOf(TrashId()), 12u);
  // The messages that stayed are exactly those after the twelfth.
  std::vector<MessageInfo> rows;
  ASSERT_EQ(area_->rows(&rows), S_OK);
  ASSERT_FALSE(rows.empty());
  // Rows come in ascending id, so the first one left is the thirteenth saved message.
  EXPECT_EQ(rows.front().id, ids_[12]);
  std::vector<std::string> report;
  EXPECT_EQ(store_->check(&report), S_OK) << ::testing::PrintToString(report);
}

TEST_F(StoreCancelTest, CheckNeverStoppingDeletesEverythingAndPermanentDeleteIsNotAsked) {
  EXPECT_EQ(area_->deleteMessages({ids_[0], ids_[1]}, 0, [] { return false; }), S_OK);
  // Deleting at once is not asked, so a check that always answers true does not stop it.
  EXPECT_EQ(area_->deleteMessages({ids_[2], ids_[3]}, kDeleteNoTrashCan | kDeleteNoPrompt,
                                   [] { return true; }),
            S_OK);
  EXPECT_EQ(CountOf(areaId_), kMessages - 4u);
  EXPECT_EQ(CountOf(TrashId()), 2u);
}

TEST_F(StoreCancelTest, CompactionStoppedLeavesTheFileAsItWas) {
  // The twenty deleted messages stay in the message file until compaction drops them.
  ASSERT_EQ(area_->deleteMessages({ids_.begin(), ids_.begin() + 20},
                                  kDeleteNoTrashCan | kDeleteNoPrompt),
            S_OK);
  const std::string before = FileText(area_->path());
  // The check answers true at its sixth question, so compaction stops before the sixth message.
  EXPECT_EQ(area_->compact(After(5)), S_FALSE);
  EXPECT_EQ(FileText(area_->path()), before);
  struct stat st;
  // The test expects the temporary file at the message file's path with ".tmp" appended.
  EXPECT_NE(::stat((area_->path() + ".tmp").c_str(), &st), 0) << "temporary file left behind";
  EXPECT_EQ(CountOf(areaId_), kMessages - 20u);
  // A compaction that runs through shrinks the file.
  EXPECT_EQ(area_->compact([] { return false; }), S_OK);
  EXPECT_LT(FileText(area_->path()).size(), before.size());
  EXPECT_EQ(CountOf(areaId_), kMessages - 20u);
}

}  // namespace
}  // namespace qv::client

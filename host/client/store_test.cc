/*
 * Exercises the store end to end on a scratch directory: the layout of a new store, saving and
 * reading across two openers, deletion, compaction, folder names from outside, and damaged,
 * truncated, locked, missing or foreign files. StoreTest gives each test a store path and helpers;
 * StoreDamageTest and StoreCheckTest first fill folders, whose record boundaries and bytes the
 * tests then cut or flip. Most assertions reopen the store, so that what they check is what
 * reached the disk. check is expected to name damage and leave every file unchanged.
 */
#include "host/client/store.h"
#include "host/client/store_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "host/client/header_scan.h"
#include "host/client/store_format.h"
#include "host/client/store_names.h"
#include "platform/crc32.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/test_scratch_dir.h"

namespace qv::client {
namespace {

namespace fs = std::filesystem;
namespace sf = store_format;

class StoreTest : public ::testing::Test {
 protected:
  // The store lies one level below the scratch root, so tests can see whether anything was made
  // beside it.
  void SetUp() override { dir_ = scratch_.path() + "/Store"; }

  std::unique_ptr<Store> OpenStore() {
    std::unique_ptr<Store> s;
    // EXPECT rather than ASSERT, as ASSERT only works in functions returning void; a failed open
    // yields a null pointer.
    EXPECT_EQ(Store::Open(dir_, TestDupeKey, &s), S_OK);
    return s;
  }
  std::unique_ptr<Folder> OpenFolder(Store* s, uint32_t id) {
    std::unique_ptr<Folder> f;
    EXPECT_EQ(s->openFolder(id, &f), S_OK);
    return f;
  }
  // n sets the sender, the subject and a distinct Message-ID, so every message has its own dupe
  // key, and its text can be rebuilt from its number.
  static std::string Message(int n, const std::string& extra = "") {
    return "From: Sender " + std::to_string(n) + " <s@example.org>\r\nSubject: message " +
           std::to_string(n) + "\r\nMessage-ID: 2:5020/1.1 " + std::to_string(1000 + n) +
           "\r\n" + extra + "\r\nBody of message " + std::to_string(n) + "\r\n";
  }
  static std::string FileBytes(const std::string& path) { return FileText(path); }
  ScratchDir scratch_;
  std::string dir_;
};

TEST_F(StoreTest, NewStoreHasLocalFoldersWithTheSpecialFoldersAndSignedFiles) {
  auto store = OpenStore();
  FolderInfo root;
  ASSERT_EQ(store->folderInfo(kLocalFoldersId, &root), S_OK);
  EXPECT_EQ(root.name, "Local Folders");
  RecordSet<FolderInfo> subs;
  ASSERT_EQ(store->enumSubfolders(kLocalFoldersId, &subs), S_OK);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (FolderInfo f; subs.next(&f) == S_OK;) got.emplace_back(f.name, f.special);
  // The comparison covers order as well as names and special codes.
  std::vector<std::pair<std::string, uint32_t>> want = {
      {"Inbox", kSpecialInbox}, {"Outbox", kSpecialOutbox}, {"Sent Items", kSpecialSentItems},
      {"Deleted Items", kSpecialDeletedItems}, {"Drafts", kSpecialDrafts}};
  EXPECT_EQ(got, want);

  // Every store file starts with the signature and its class identifier.
  auto classAt = [&](const std::string& file) {
    std::string b = FileBytes(dir_ + "/" + file);
    GUID g;
    EXPECT_TRUE(sf::ReadFileClass(b, &g)) << file;
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 0xCF);  // 0xFE12ADCF, little-endian
    return FormatGuid(g);
  };
  EXPECT_EQ(classAt("Folders.dbx"), "{6F74FDC6-E366-11D1-9A4E-00C04FA309D4}");
  std::vector<std::string> files;
  ASSERT_EQ(store->fileNames(&files), S_OK);
  // Every name fileNames lists carries the message class, and there is one per folder: the five
  // special ones and the root.
  ASSERT_EQ(files.size(), 6u);
  for (const auto& f : files) EXPECT_EQ(classAt(f), "{6F74FDC5-E366-11D1-9A4E-00C04FA309D4}");

  // Opening again makes nothing new.
  store.reset();
  store = OpenStore();
  std::vector<FolderInfo> all;
  ASSERT_EQ(store->allFolders(&all), S_OK);
  EXPECT_EQ(all.size(), 6u);
}

TEST_F(StoreTest, SavedMessagesKeepBytesDatesAndDupeKeysAndAreSeenOnlyOnceSynced) {
  auto store = OpenStore();
  // The second Store on the same directory sees the folder only through its file.
  auto reader = OpenStore();  // another opener of the same store
  uint32_t inbox = 0;
  ASSERT_EQ(store->specialFolder(kSpecialInbox, &inbox), S_OK);
  auto folder = OpenFolder(store.get(), inbox);
  auto other = OpenFolder(reader.get(), inbox);

  const std::string ftnDate = Message(1, "Date: 12 Dec 26  18:10:58\r\n");
  const std::string rfcDate =
      "Date: Sat, 12 Dec 2026 18:10:58 +0300\r\nMessage-ID:\r\n 2:5020/1.1\r\n\tabcdef01\r\n\r\n"
      "Body\r\n";
  std::string binary = Message(3);
  binary += std::string("\0\0\x01\xff tail", 9);
  const int64_t before = FileTimeNow();
  uint32_t ids[3];
  ASSERT_EQ(folder->saveMessage(ftnDate, kMsgDownloaded, &ids[0]), S_OK);
  ASSERT_EQ(folder->saveMessage(rfcDate, 0, &ids[1]), S_OK);
  ASSERT_EQ(folder->saveMessage(binary, kMsgRead, &ids[2]), S_OK);
  // Ids start at 1 in a new folder and rise by one for each save.
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[2], 3u);
  uint32_t n = 99;
  ASSERT_EQ(other->count(&n), S_OK);
  EXPECT_EQ(n, 0u) << "nothing is visible before the sync";
  ASSERT_EQ(folder->sync(), S_OK);
  ASSERT_EQ(other->count(&n), S_OK);
  EXPECT_EQ(n, 3u);

  RecordSet<MessageInfo> rowset;
  ASSERT_EQ(other->openRowset(&rowset), S_OK);
  std::vector<MessageInfo> rows;
  for (MessageInfo m; rowset.next(&m) == S_OK;) rows.push_back(m);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].sent, FileTimeFromUtc(2026, 12, 12, 18, 10, 58));
  // The +0300 offset is taken off, so 18:10:58 local becomes 15:10:58 UTC.
  EXPECT_EQ(rows[1].sent, FileTimeFromUtc(2026, 12, 12, 15, 10, 58));
  EXPECT_GE(rows[2].sent, before) << "without a Date the received time serves";
  EXPECT_EQ(rows[2].sent, rows[2].received);
  EXPECT_EQ(rows[0].flags, kMsgDownloaded);
  EXPECT_EQ(rows[0].dupeKey, Crc32("2:5020/1.1 1001"));
  // Unfolding drops each CRLF but keeps the blank or tab after it, and trimming removes the
  // leading blank, which gives the hashed text.
  EXPECT_EQ(rows[1].dupeKey, Crc32("2:5020/1.1\tabcdef01")) << "unfolded, trimmed";
  std::vector<uint32_t> keys;
  ASSERT_EQ(other->dupeKeys(&keys), S_OK);
  // dupeKeys gives one key per message, in row order.
  EXPECT_EQ(keys, (std::vector<uint32_t>{rows[0].dupeKey, rows[1].dupeKey, rows[2].dupeKey}));

  // Every handle is dropped before reopening, so the reads below come from the file and not from
  // the writer's memory.
  folder.reset();
  other.reset();
  store.reset();
  reader.reset();
  store = OpenStore();
  folder = OpenFolder(store.get(), inbox);
  std::string src;
  ASSERT_EQ(folder->readMessage(ids[2], &src), S_OK);
  EXPECT_EQ(src, binary);
  ASSERT_EQ(folder->readMessage(ids[0], &src), S_OK);
  EXPECT_EQ(src, ftnDate);
  // Id 77 was never given, so the read fails instead of returning empty text.
  EXPECT_EQ(folder->readMessage(77, &src), E_FAIL);
}

TEST_F(StoreTest, DeleteMovesToDeletedItemsOrDeletesAtOnceAndFlagsPersist) {
  auto store = OpenStore();
  uint32_t inbox = 0, trash = 0;
  store->specialFolder(kSpecialInbox, &inbox);
  store->specialFolder(kSpecialDeletedItems, &trash);
  auto folder = OpenFolder(store.get(), inbox);
  uint32_t id;
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(folder->saveMessage(Message(i), 0, &id), S_OK);
  ASSERT_EQ(folder->sync(), S_OK);
  // setFlags sets the flags of an existing id; an unknown id gives E_FAIL.
  ASSERT_EQ(folder->setFlags(4, kMsgRead | kMsgWatched), S_OK);
  EXPECT_EQ(folder->setFlags(40, kMsgRead), E_FAIL);

  // Flags 0 move the messages to Deleted Items instead of deleting them.
  ASSERT_EQ(folder->deleteMessages({1, 2}, 0), S_OK);  // to Deleted Items
  // The unknown id 99 makes the result S_FALSE, yet id 3 is still removed: after reopening, only
  // id 4 is left.
  ASSERT_EQ(folder->deleteMessages({3, 99}, kDeleteNoTrashCan | kDeleteNoPrompt), S_FALSE);
  auto bin = OpenFolder(store.get(), trash);
  std::vector<MessageInfo> rows;
  ASSERT_EQ(bin->rows(&rows), S_OK);
  ASSERT_EQ(rows.size(), 2u);
  std::string src;
  ASSERT_EQ(bin->readMessage(rows[1].id, &src), S_OK);
  // Moved messages keep their order, so rows[1] holds message 2.
  EXPECT_EQ(src, Message(2));
  // From Deleted Items itself, flags 0 delete at once.
  ASSERT_EQ(bin->deleteMessages({rows[0].id}, 0), S_OK);
  uint32_t n;
  ASSERT_EQ(bin->count(&n), S_OK);
  EXPECT_EQ(n, 1u);

  folder.reset();
  bin.reset();
  store.reset();
  store = OpenStore();
  folder = OpenFolder(store.get(), inbox);
  ASSERT_EQ(folder->rows(&rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 4u);
  // The flags set before the deletes were written to the file and survive reopening.
  EXPECT_EQ(rows[0].flags, kMsgRead | kMsgWatched);
}

TEST_F(StoreTest, CompactionKeepsLiveMessagesFlagsAndNeverReusesIds) {
  auto store = OpenStore();
  uint32_t inbox = 0;
  store->specialFolder(kSpecialInbox, &inbox);
  auto folder = OpenFolder(store.get(), inbox);
  auto reader = OpenStore();
  // Opened before compaction, so the loop below shows a reader following the rewritten file.
  auto seen = OpenFolder(reader.get(), inbox);
  uint32_t id;
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(folder->saveMessage(Message(i), 0, &id), S_OK);
  ASSERT_EQ(folder->sync(), S_OK);
  ASSERT_EQ(folder->deleteMessages({2, 4, 6, 8, 10}, 5), S_OK);
  ASSERT_EQ(folder->setFlags(3, kMsgFlagged), S_OK);
  // Deletions and flag changes only append records, so until compaction the file is larger than
  // its live content.
  uintmax_t before = fs::file_size(folder->path());
  ASSERT_EQ(folder->compact(), S_OK);
  EXPECT_LT(fs::file_size(folder->path()), before);
  // No scratch file with the .tmp suffix is left beside the folder.
  EXPECT_FALSE(fs::exists(folder->path() + ".tmp"));

  for (Folder* f : {folder.get(), seen.get()}) {  // the writer and a reader opened before
    std::vector<MessageInfo> rows;
    ASSERT_EQ(f->rows(&rows), S_OK);
    std::vector<uint32_t> ids;
    for (auto& r : rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 5, 7, 9}));
    // rows[1] is id 3, the only flagged message.
    EXPECT_EQ(rows[1].flags, kMsgFlagged);
    std::string src;
    ASSERT_EQ(f->readMessage(9, &src), S_OK);
    EXPECT_EQ(src, Message(9));
  }
  // Id 11 shows that the rewritten file kept the next id, through the kNextId record written at
  // its start.
  ASSERT_EQ(folder->saveMessage(Message(11), 0, &id), S_OK);
  EXPECT_EQ(id, 11u) << "the deleted id 10 is not handed out again";
  ASSERT_EQ(folder->sync(), S_OK);
  std::vector<std::string> report;
  EXPECT_EQ(store->check(&report), S_OK) << testing::PrintToString(report);
}

TEST_F(StoreTest, FolderNamesFromOutsideGiveSafeUniqueFilesAndKeepTheirTrueNames) {
  // Names that climb out of the directory, hold control characters or a NUL, run to 300 bytes,
  // differ only in case, are device names or the folder list's name, or already end in ".dbx".
  const std::vector<std::string> names = {
      "/",           "..",           "../../etc/passwd", "a\\b\\..\\c", std::string("ctl\x01\n\t\0x", 8),
      std::string(300, 'L'), "SU.GENERAL", "su.general", "Su.General", "CON", "Folders",
      ".hidden",     "  ",           "ru.\xe0\xe1\xe2",  "name.dbx"};
  auto store = OpenStore();
  uint32_t root = 0;
  // A parent of their own, so the subfolder count below covers only these names.
  ASSERT_EQ(store->createFolder(kLocalFoldersId, "$$FTN$$", 0, &root), S_OK);
  std::map<uint32_t, std::string> made;
  for (const auto& n : names) {
    uint32_t id = 0;
    ASSERT_EQ(store->createFolder(root, n, 0, &id), S_OK) << n;
    made[id] = n;
  }
  uint32_t again = 0;
  // An exact name already under that parent gives S_FALSE and the first folder's id.
  ASSERT_EQ(store->createFolder(root, "SU.GENERAL", 0, &again), S_FALSE);
  // Folder names keep their case: "su.general" and "Su.General" were made as separate folders
  // above, and the exact name still finds its own.
  EXPECT_EQ(made[again], "SU.GENERAL");

  store.reset();
  store = OpenStore();
  std::vector<FolderInfo> subs;
  ASSERT_EQ(store->subfolders(root, &subs), S_OK);
  ASSERT_EQ(subs.size(), names.size());
  std::set<std::string> lowered;
  for (const auto& f : subs) {
    EXPECT_EQ(f.name, made[f.id]);
    EXPECT_TRUE(IsStoreFileName(f.fileName)) << f.fileName;
    // A base of at most 64 bytes, plus a " (n)" suffix and ".dbx", stays under 80.
    EXPECT_LE(f.fileName.size(), 80u);
    std::string l = f.fileName;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names equal after folding case would clash on a file system that ignores case.
    EXPECT_TRUE(lowered.insert(l).second) << "file names differ only in case: " << f.fileName;
    EXPECT_TRUE(fs::exists(fs::path(dir_) / f.fileName)) << f.fileName;
  }
  // Nothing was made outside the store directory, nor in a subdirectory.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.is_directory()) {
      // The only subdirectory allowed is the lock directory.
      EXPECT_EQ(e.path().filename(), ".locks");
    }
  for (const auto& e : fs::directory_iterator(scratch_.path())) EXPECT_EQ(e.path().filename(), "Store");

  // Deleting a folder removes it and everything under it, files included.
  uint32_t child = 0;
  ASSERT_EQ(store->createFolder(subs[0].id, "child", 0, &child), S_OK);
  FolderInfo childInfo;
  store->folderInfo(child, &childInfo);
  // Deleting removes the whole subtree: the child's row and both files are gone.
  ASSERT_EQ(store->deleteFolder(subs[0].id), S_OK);
  EXPECT_EQ(store->folderInfo(child, &childInfo), E_FAIL);
  EXPECT_FALSE(fs::exists(fs::path(dir_) / subs[0].fileName));
  EXPECT_FALSE(fs::exists(fs::path(dir_) / childInfo.fileName));
  // The root can never be deleted.
  EXPECT_EQ(store->deleteFolder(kLocalFoldersId), E_ACCESSDENIED);
  uint32_t none = 0;
  // A parent of 0, an unknown parent and an empty name are all refused.
  EXPECT_EQ(store->createFolder(0, "second root", 0, &none), E_FAIL);
  EXPECT_EQ(store->createFolder(9999, "orphan", 0, &none), E_FAIL);
  EXPECT_EQ(store->createFolder(root, "", 0, &none), E_FAIL);
}

// ---------------------------------------------------------------------------
// Bad input

class StoreDamageTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto store = OpenStore();
    store->specialFolder(kSpecialInbox, &inbox_);
    auto folder = OpenFolder(store.get(), inbox_);
    uint32_t id;
    for (int i = 1; i <= 5; ++i) {
      // Each sync adds one message record, so these sizes mark record boundaries; ends_[0] is the
      // size before the first save.
      ends_.push_back(fs::file_size(folder->path()));
      ASSERT_EQ(folder->saveMessage(Message(i), 0, &id), S_OK);
      ASSERT_EQ(folder->sync(), S_OK);
    }
    ends_.push_back(fs::file_size(folder->path()));  // ends_[i] = start of message i+1
    path_ = folder->path();
    // good_ keeps the intact file, for each test to cut or flip.
    good_ = FileBytes(path_);
  }
  // Counts readable messages of a fresh opening, and what check reports.
  uint32_t Readable(std::vector<std::string>* report) {
    auto store = OpenStore();
    auto folder = OpenFolder(store.get(), inbox_);
    // 999 lies far above any real count, so a failed open shows as a mismatch.
    if (!folder) return 999;
    std::vector<MessageInfo> rows;
    folder->rows(&rows);
    uint32_t ok = 0;
    for (auto& r : rows) {
      std::string src;
      // A message counts only if its text reads and equals Message(id), since ids 1..5 were saved
      // as Message(1..5).
      if (folder->readMessage(r.id, &src) == S_OK && src == Message(static_cast<int>(r.id))) ++ok;
    }
    report->clear();
    store->check(report);
    return ok;
  }
  uint32_t inbox_ = 0;
  std::vector<uintmax_t> ends_;
  std::string path_, good_;
};

TEST_F(StoreDamageTest, FileTruncatedAnywhereKeepsEveryWholeRecordBeforeTheCut) {
  // Cuts inside and at the end of the file header, besides those near each record start.
  std::vector<size_t> cuts = {0, 1, 4, 20, 31, 32};
  for (size_t i = 1; i < ends_.size(); ++i)
    for (size_t d : {0, 1, 3, 23, 24, 40, 60}) cuts.push_back(ends_[i - 1] + d);
  cuts.push_back(good_.size() - 1);
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_TRUE(WriteFileAtomic(path_, std::string_view(good_).substr(0, cut)) == S_OK);
    size_t whole = 0;
    while (whole + 1 < ends_.size() && ends_[whole + 1] <= cut) ++whole;
    std::vector<std::string> report;
    EXPECT_EQ(Readable(&report), whole);
    bool atBoundary = cut == ends_[whole] || cut < sf::kFileHeaderSize;
    // A cut on a boundary past the file header leaves a clean file with no report; a cut inside
    // the header, or one inside a record (a torn tail), gives exactly one report line.
    EXPECT_EQ(report.size(), atBoundary && cut >= sf::kFileHeaderSize ? 0u : 1u)
        << testing::PrintToString(report);
    if (cut >= sf::kFileHeaderSize && !atBoundary) {
      EXPECT_NE(report[0].find("torn tail"), std::string::npos) << report[0];
    }
    // A writer cuts the torn tail off and appends after the good records.
    {
      auto store = OpenStore();
      auto folder = OpenFolder(store.get(), inbox_);
      uint32_t id;
      ASSERT_EQ(folder->saveMessage(Message(6), 0, &id), S_OK);
      ASSERT_EQ(folder->sync(), S_OK);
      std::vector<std::string> after;
      EXPECT_EQ(store->check(&after), S_OK) << testing::PrintToString(after);
      uint32_t n;
      folder->count(&n);
      // The intact messages plus the one just saved, which shows the torn bytes were dropped
      // before the append.
      EXPECT_EQ(n, whole + 1);
    }
  }
}

TEST_F(StoreDamageTest, DamagedRecordInTheMiddleIsReportedAndSkipped) {
  // A flipped byte in the body of message 2: its row stays, its text does not
  // read, check names it, compaction leaves it out.
  std::string bad = good_;
  // ends_[2] - 5 lies near the end of message 2's body, so only the body CRC fails while the
  // header still frames the record.
  bad[ends_[2] - 5] ^= 0x20;
  ASSERT_EQ(WriteFileAtomic(path_, bad), S_OK);
  std::vector<std::string> report;
  EXPECT_EQ(Readable(&report), 4u);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find("damaged record skipped"), std::string::npos) << report[0];
  // The report names the damaged record by its start offset, ends_[1].
  EXPECT_NE(report[0].find("offset " + std::to_string(ends_[1])), std::string::npos) << report[0];
  {
    auto store = OpenStore();
    auto folder = OpenFolder(store.get(), inbox_);
    ASSERT_EQ(folder->compact(), S_OK);
    uint32_t n;
    folder->count(&n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(store->check(&report), S_OK);
    // ... but keeps its bytes beside the folder.
    EXPECT_EQ(FileBytes(folder->damagedPath()), bad.substr(ends_[1], ends_[2] - ends_[1]));
  }
  // A flipped byte in the header of message 3: the record is skipped on
  // opening, the records after it still load.
  bad = good_;
  // Offset 14 is inside the metaLength field (bytes 12..15), so the header CRC fails and the
  // record's own lengths cannot be believed.
  bad[ends_[2] + 14] ^= 0x01;
  ASSERT_EQ(WriteFileAtomic(path_, bad), S_OK);
  EXPECT_EQ(Readable(&report), 4u);
  ASSERT_EQ(report.size(), 1u) << testing::PrintToString(report);
  EXPECT_NE(report[0].find("damaged record skipped"), std::string::npos);
  {
    auto store = OpenStore();
    auto folder = OpenFolder(store.get(), inbox_);
    std::vector<MessageInfo> rows;
    folder->rows(&rows);
    std::vector<uint32_t> ids;
    for (auto& r : rows) ids.push_back(r.id);
    // Id 3 has no row because its meta data lay under the failed header CRC.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 4, 5}));
    // Compaction appends the skipped record to what it kept before.
    ASSERT_EQ(unlink(folder->damagedPath().c_str()), 0);
    ASSERT_EQ(folder->compact(), S_OK);
    EXPECT_EQ(FileBytes(folder->damagedPath()), bad.substr(ends_[2], ends_[3] - ends_[2]));
  }
}

TEST_F(StoreDamageTest, DamagedLastRecordIsKeptAndNeverCostsAnIntactOne) {
  // Every byte of the last record's header and meta data, and some of its
  // body, damaged in turn (and message 4's header with it): a writer appends
  // after the damage instead of cutting it off, so every intact message and
  // the damaged record's bytes stay, and check calls it damage, not a torn
  // tail.
  const size_t last = ends_[4];
  std::vector<size_t> spots;
  // All 24 header bytes and 28 meta bytes of message 5's record, and three bytes near the file's
  // end.
  for (size_t i = 0; i < sf::kRecordHeaderSize + sf::kMessageMetaSize; ++i) spots.push_back(last + i);
  for (size_t back : {1, 5, 20}) spots.push_back(good_.size() - back);
  for (size_t spot : spots) {
    for (bool neighbour : {false, true}) {
      SCOPED_TRACE("byte " + std::to_string(spot - last) + (neighbour ? " and message 4" : ""));
      std::string bad = good_;
      bad[spot] ^= static_cast<char>(spot % 7 == 0 ? 0x80 : 0x01);
      // ends_[3] + 5 falls in message 4's header CRC (bytes 4..7), so message 4 fails too.
      if (neighbour) bad[ends_[3] + 5] ^= 0x10;
      ASSERT_EQ(WriteFileAtomic(path_, bad), S_OK);
      std::set<uint32_t> readable;
      {
        auto store = OpenStore();
        auto folder = OpenFolder(store.get(), inbox_);
        uint32_t id;
        ASSERT_EQ(folder->saveMessage(Message(6), 0, &id), S_OK);
        ASSERT_EQ(folder->sync(), S_OK);
      }
      std::string now = FileBytes(path_);
      // The file must still begin with every damaged byte: the save appended after them instead of
      // cutting them as a torn tail.
      EXPECT_EQ(now.compare(0, bad.size(), bad), 0) << "the damaged bytes were cut";
      auto store = OpenStore();
      auto folder = OpenFolder(store.get(), inbox_);
      std::vector<MessageInfo> rows;
      folder->rows(&rows);
      for (auto& r : rows) {
        std::string src;
        // Each row is matched against every Message(n), so a row whose id differs from its text's
        // number is still counted.
        for (uint32_t n = 1; n <= 6; ++n)
          if (folder->readMessage(r.id, &src) == S_OK && src == Message(static_cast<int>(n)))
            readable.insert(n);
      }
      // Messages 1..3 and the new 6 must always read, 4 only when its header was left alone; 5 is
      // the damaged one and is not required.
      std::set<uint32_t> want{1, 2, 3, 6};
      if (!neighbour) want.insert(4);
      for (uint32_t id : want) EXPECT_TRUE(readable.count(id)) << "message " << id << " lost";
      std::vector<std::string> report;
      // Damage is still reported, and never as a torn tail.
      EXPECT_EQ(store->check(&report), S_FALSE);
      for (const auto& line : report) EXPECT_EQ(line.find("torn tail"), std::string::npos) << line;
    }
  }
}

TEST_F(StoreDamageTest, LockedFileMissingFileForeignFileNameAndHugeMessages) {
  // A folder file that another process holds exclusively is a sharing violation.
  {
    int fd = -1;
    // While this exclusive hold lasts, openFolder gives E_ACCESSDENIED; once it is closed, the
    // open succeeds.
    ASSERT_EQ(OpenExclusive(path_, &fd), S_OK);
    auto store = OpenStore();
    std::unique_ptr<Folder> f;
    EXPECT_EQ(store->openFolder(inbox_, &f), E_ACCESSDENIED);
    close(fd);
    EXPECT_EQ(store->openFolder(inbox_, &f), S_OK);
    // ... and an open folder keeps an exclusive opener out.
    EXPECT_EQ(OpenExclusive(path_, &fd), E_ACCESSDENIED);
  }
  // A folder list naming a missing file: reported, and the folder reads empty.
  {
    // path_ is the Inbox file, so the folder list now names a file that is gone.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    auto store = OpenStore();
    std::vector<std::string> report;
    EXPECT_EQ(store->check(&report), S_FALSE);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find("missing"), std::string::npos);
    auto folder = OpenFolder(store.get(), inbox_);
    uint32_t n = 9;
    ASSERT_EQ(folder->count(&n), S_OK);
    // A missing file reads as an empty folder, not as an error.
    EXPECT_EQ(n, 0u);
  }
  // A folder list whose record names a file outside the store is refused.
  {
    std::string meta;
    // Meta data of a kFolder record: id 500, parent, flags, special, then the name and a file name
    // that climbs out of the store.
    sf::PutU32(&meta, 500);
    sf::PutU32(&meta, kLocalFoldersId);
    sf::PutU32(&meta, 0);
    sf::PutU32(&meta, 0);
    sf::PutBytes(&meta, "evil");
    sf::PutBytes(&meta, "../evil.dbx");
    std::string list = FileBytes(dir_ + "/Folders.dbx");
    // The record's framing and CRCs are sound, so the file-name rule alone has to refuse it.
    sf::AppendRecord(&list, sf::kFolder, meta, {});
    ASSERT_EQ(WriteFileAtomic(dir_ + "/Folders.dbx", list), S_OK);
    auto store = OpenStore();
    std::unique_ptr<Folder> f;
    // openFolder refuses the name, and check reports it, yet deleteFolder can still remove the
    // entry.
    EXPECT_EQ(store->openFolder(500, &f), E_FAIL);
    std::vector<std::string> report;
    EXPECT_EQ(store->check(&report), S_FALSE);
    EXPECT_EQ(report.size(), 1u) << testing::PrintToString(report);
    EXPECT_EQ(store->deleteFolder(500), S_OK);
  }
  // A message of 50 MB, and one with NUL bytes, read back byte for byte and
  // survive compaction.
  {
    auto store = OpenStore();
    auto folder = OpenFolder(store.get(), inbox_);
    std::string big = "Subject: big\r\n\r\n";
    big.reserve(50u << 20);
    // The 50 MB are filled with varied bytes, so that a lost or shifted chunk shows in the
    // comparison.
    for (uint32_t i = 0; big.size() < (50u << 20); ++i) big.push_back(static_cast<char>(i * 2654435761u >> 24));
    std::string nul("Subject: nul\r\n\r\n\0\0\0body\0", 23);
    uint32_t bigId, nulId;
    ASSERT_EQ(folder->saveMessage(big, 0, &bigId), S_OK);
    ASSERT_EQ(folder->saveMessage(nul, 0, &nulId), S_OK);
    ASSERT_EQ(folder->sync(), S_OK);
    ASSERT_EQ(folder->compact(), S_OK);
    // A second store reads after compaction, so the bytes come from the rewritten file.
    auto other = OpenStore();
    auto again = OpenFolder(other.get(), inbox_);
    std::string src;
    ASSERT_EQ(again->readMessage(bigId, &src), S_OK);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print 50 MB.
    EXPECT_TRUE(src == big);
    ASSERT_EQ(again->readMessage(nulId, &src), S_OK);
    EXPECT_EQ(src, nul);
  }
}

// ---------------------------------------------------------------------------
// check and repair: every message found, nothing changed by check

class StoreCheckTest : public StoreTest {
 protected:
  // Fills a store: Inbox 2 messages, "Area A" 3, its subfolder "Area B" 4,
  // "Area C" 7 (16 in all, in 4 files).
  void SetUp() override {
    StoreTest::SetUp();
    auto store = OpenStore();
    uint32_t inbox, a, b, c;
    store->specialFolder(kSpecialInbox, &inbox);
    ASSERT_EQ(store->createFolder(kLocalFoldersId, "Area A", 0, &a), S_OK);
    ASSERT_EQ(store->createFolder(a, "Area B", 0, &b), S_OK);
    ASSERT_EQ(store->createFolder(kLocalFoldersId, "Area C", 0, &c), S_OK);
    int n = 0;
    // n runs on across folders, so Message(1) to Message(16) are all different texts.
    for (auto [folder, count] : {std::pair{inbox, 2}, {a, 3}, {b, 4}, {c, 7}}) {
      auto f = OpenFolder(store.get(), folder);
      uint32_t id;
      for (int i = 0; i < count; ++i) ASSERT_EQ(f->saveMessage(Message(++n), 0, &id), S_OK);
      ASSERT_EQ(f->sync(), S_OK);
    }
    list_ = dir_ + "/Folders.dbx";
  }
  // Every readable message text of every folder, sorted: equal before and
  // after a repair when nothing was lost and nothing copied.
  std::vector<std::string> AllMessages() {
    auto store = OpenStore();
    std::vector<FolderInfo> all;
    store->allFolders(&all);
    std::vector<std::string> texts;
    for (const auto& f : all) {
      auto folder = OpenFolder(store.get(), f.id);
      std::vector<MessageInfo> rows;
      folder->rows(&rows);
      for (const auto& r : rows) {
        std::string src;
        if (folder->readMessage(r.id, &src) == S_OK) texts.push_back(src);
      }
    }
    // Sorting makes the comparison ignore which folder and row a message ends up in after a
    // repair.
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // Names and bytes of every file in the store directory.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      files[e.path().string()] = e.is_regular_file() ? FileBytes(e.path().string()) : "<dir>";
    return files;
  }
  static bool Has(const std::vector<std::string>& report, const std::string& part) {
    for (const auto& l : report)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string list_;
};

TEST_F(StoreCheckTest, DamagedOrLostFolderListFindsEveryMessageAndRepairAttachesItOnce) {
  std::vector<std::string> all = AllMessages();
  ASSERT_EQ(all.size(), 16u);
  std::string good = FileBytes(list_);
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<std::string> expect;  // parts of lines check must print
  } cases[] = {
      {"a byte of Area A's record", [&] {
         std::string bad = good;
         // A flipped bit in Area A's name breaks that record's header CRC, so Area B loses its
         // parent and Area A's file loses its folder.
         bad[bad.find("Area A") + 2] ^= 0x04;
         WriteFileAtomic(list_, bad);
       },
       {"Folders.dbx: damaged record", "'Area B' (id 8) is orphaned",
        "Area A.dbx: a message file that no folder names, 3 message(s)"}},
      {"an empty folder list", [&] { WriteFileAtomic(list_, ""); },
       {"Inbox.dbx: a message file that no folder names, 2 message(s)",
        "Area B.dbx: a message file that no folder names, 4 message(s)",
        "Drafts.dbx: a message file that no folder names, 0 message(s); repair removes it"}},
      {"no folder list", [&] { unlink(list_.c_str()); },
       {"Folders.dbx: missing", "Area C.dbx: a message file that no folder names, 7 message(s)"}},
      {"the folder list cut inside Area B's record", [&] {
         WriteFileAtomic(list_, std::string_view(good).substr(0, good.find("Area B") + 3));
       },
       {"Folders.dbx: torn tail", "Area B.dbx: a message file that no folder names, 4 message(s)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the intact list, and the recovered folder left by the case before is
    // deleted.
    WriteFileAtomic(list_, good);
    {
      auto store = OpenStore();  // the folders as made, no leftovers of a case before
      std::vector<FolderInfo> folders;
      store->allFolders(&folders);
      for (const auto& f : folders)
        if (f.name == kRecoveredFolder) store->deleteFolder(f.id);
    }
    c.damage();
    // check reads only: nothing made, nothing changed, every lost file named.
    auto before = Snapshot();
    std::vector<std::string> report;
    // Static Check reads the directory without opening a Store, which could create files.
    EXPECT_EQ(Store::Check(dir_, &report), S_FALSE);
    EXPECT_EQ(Snapshot(), before) << "check changed the store";
    for (const auto& part : c.expect) EXPECT_TRUE(Has(report, part)) << part << "\n" << testing::PrintToString(report);
    // Only the cut case may mention a torn tail.
    EXPECT_EQ(Has(report, "torn tail"), std::string(c.what).find("cut") != std::string::npos);
    // repair attaches every file that holds messages; a second one finds nothing to do.
    {
      auto store = OpenStore();
      std::vector<std::string> done;
      // After repair, check must find the store sound, and a second repair must report nothing.
      ASSERT_EQ(store->repair(&done), S_OK);
      EXPECT_FALSE(done.empty());
      report.clear();
      EXPECT_EQ(store->check(&report), S_OK) << testing::PrintToString(report);
      done.clear();
      ASSERT_EQ(store->repair(&done), S_OK);
      EXPECT_TRUE(done.empty()) << testing::PrintToString(done);
    }
    // Every message is found exactly once: the sorted texts equal the 16 read before the damage.
    EXPECT_EQ(AllMessages(), all);
  }
}

TEST_F(StoreCheckTest, UnnamedFileWithDamagedHeaderAndAStoreDirectoryThatIsAFile) {
  // A message file with a damaged header that no folder names: counted by
  // its records; repair writes its header anew and attaches it.
  std::string inbox = FileBytes(dir_ + "/Inbox.dbx");
  // Byte 6 lies in the class identifier, so the signature still reads while the header CRC fails.
  inbox[6] ^= 0x40;
  // The copy holds the Inbox's two messages again, which raises the total to 18.
  ASSERT_EQ(WriteFileAtomic(dir_ + "/Old Inbox.dbx", inbox), S_OK);
  ASSERT_EQ(WriteFileAtomic(dir_ + "/notes.dbx", "not a store file at all"), S_OK);
  std::vector<std::string> report;
  EXPECT_EQ(Store::Check(dir_, &report), S_FALSE);
  EXPECT_TRUE(Has(report, "Old Inbox.dbx: a message file that no folder names, 2 message(s), its header damaged"))
      << testing::PrintToString(report);
  // A ".dbx" file with no store header is reported and left in place.
  EXPECT_TRUE(Has(report, "notes.dbx: a file that no folder names and that is not a message file"));
  {
    auto store = OpenStore();
    std::vector<std::string> done;
    ASSERT_EQ(store->repair(&done), S_OK);
    uint32_t recovered = 0, old = 0;
    ASSERT_EQ(store->findFolder(kLocalFoldersId, kRecoveredFolder, &recovered), S_OK);
    // Repair attaches the file under the recovered folder, named after its file name without
    // ".dbx".
    ASSERT_EQ(store->findFolder(recovered, "Old Inbox", &old), S_OK);
    uint32_t n = 0;
    OpenFolder(store.get(), old)->count(&n);
    EXPECT_EQ(n, 2u);
  }
  EXPECT_EQ(AllMessages().size(), 18u);
  EXPECT_TRUE(fs::exists(dir_ + "/notes.dbx"));

  // A store directory that is a file: both say so and make nothing.
  std::string file = scratch_.path() + "/StoreFile";
  ASSERT_EQ(WriteFileAtomic(file, "x"), S_OK);
  report.clear();
  // A file where the directory should be gives E_FAIL to both Check and Open, and its bytes stay
  // as they were.
  EXPECT_EQ(Store::Check(file, &report), E_FAIL);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].find("not a directory"), std::string::npos);
  std::unique_ptr<Store> s;
  EXPECT_EQ(Store::Open(file, TestDupeKey, &s), E_FAIL);
  EXPECT_EQ(FileBytes(file), "x");
  std::string error;
  EXPECT_EQ(Store::Open(file, TestDupeKey, &s, &error), E_FAIL);
  // With the error string given, Open also names the path and the reason.
  EXPECT_EQ(error, "cannot open the store in '" + file + "': not a directory");
  // No store yet: sound, and nothing made.
  report.clear();
  // A missing directory counts as sound, and Check does not create it.
  EXPECT_EQ(Store::Check(scratch_.path() + "/none", &report), S_OK);
  EXPECT_FALSE(fs::exists(scratch_.path() + "/none"));
}

// ---------------------------------------------------------------------------
// Header values and dates read from the raw text

TEST(HeaderScanTest, FindsUnfoldsAndTrimsHeaderValues) {
  // Names match without regard to case, a header in the body is ignored, "Message-IDX" is not
  // taken for "Message-ID", blanks before the colon are allowed, and a last line without a line
  // end still counts.
  struct Case {
    std::string message, name;
    bool found;
    std::string value;
  } cases[] = {
      {"Subject: hi\r\nMessage-ID:  2:5020/1 abc  \r\n\r\nMessage-ID: body\r\n", "message-id", true, "2:5020/1 abc"},
      {"Subject: a\n long\n\tfold\nTo: b\n\n", "Subject", true, "a long\tfold"},
      {"Subject: a\r\n\r\nMessage-ID: in body\r\n", "Message-ID", false, ""},
      {"Message-IDX: no\r\nMessage-ID : spaced\r\n\r\n", "Message-ID", true, "spaced"},
      {"", "Date", false, ""},
      {"Date: unterminated", "Date", true, "unterminated"},
  };
  for (const auto& c : cases) {
    std::string v;
    EXPECT_EQ(FindRawHeader(c.message, c.name, &v), c.found) << c.message;
    EXPECT_EQ(v, c.value) << c.message;
  }
}

TEST(HeaderScanTest, ReadsMailAndFtnDates) {
  // Two-digit years, numeric zones, zone names, comments and the asctime order must parse; an
  // impossible day, month or hour must fail.
  struct Case {
    const char* text;
    bool ok;
    int64_t want;
  } cases[] = {
      {"12 Dec 26  18:10:58", true, FileTimeFromUtc(2026, 12, 12, 18, 10, 58)},
      {"01 Jan 99  00:00:00", true, FileTimeFromUtc(1999, 1, 1, 0, 0, 0)},
      {"Sat, 12 Dec 2026 18:10:58 +0300", true, FileTimeFromUtc(2026, 12, 12, 15, 10, 58)},
      {"Sat, 12 Dec 2026 18:10:58 -0130 (comment, here)", true, FileTimeFromUtc(2026, 12, 12, 19, 40, 58)},
      {"12 Dec 2026 18:10 GMT", true, FileTimeFromUtc(2026, 12, 12, 18, 10, 0)},
      {"Sat Dec 12 18:10:58 2026", true, FileTimeFromUtc(2026, 12, 12, 18, 10, 58)},
      {"Thu, 29 Feb 2024 23:59:59 EST", true, FileTimeFromUtc(2024, 3, 1, 4, 59, 59)},
      {"not a date", false, 0},
      {"32 Dec 2026 10:00:00", false, 0},
      {"12 Foo 2026 10:00:00", false, 0},
      {"12 Dec 2026 25:00:00", false, 0},
  };
  for (const auto& c : cases) {
    int64_t t = 0;
    EXPECT_EQ(ParseMailDate(c.text, &t), c.ok) << c.text;
    // The time is compared only for texts that should parse.
    if (c.ok) {
      EXPECT_EQ(t, c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::client

// Crash safety of the store: writers killed with SIGKILL at random moments,
// and several processes writing one folder at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "host/client/store.h"
#include "host/client/store_test_support.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::client {
namespace {

// A message whose text names its round and number; sizes vary from about
// 100 bytes to 24 KB so that appends span several pages.
std::string CrashMessage(int round, int i) {
  std::string m = "From: Crash Test <crash@example.org>\r\nSubject: round " + std::to_string(round) +
                  " message " + std::to_string(i) + "\r\nMessage-ID: 2:5020/1 " +
                  std::to_string(round * 100000 + i) + "\r\n\r\n";
  size_t size = static_cast<size_t>((i * 7919 + round * 104729) % 24000);
  for (size_t k = 0; m.size() < size + 100; ++k) m.push_back(static_cast<char>('a' + (k + i) % 26));
  return m;
}

// Reads round and number back from a message text; false when it is not one.
bool ParseCrashMessage(const std::string& text, int* round, int* i) {
  return std::sscanf(text.c_str() + text.find("Subject: "), "Subject: round %d message %d", round, i) == 2;
}

class StoreCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path() + "/Store";
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(dir_, TestDupeKey, &store), S_OK);
    ASSERT_EQ(store->specialFolder(kSpecialInbox, &inbox_), S_OK);
    seed_ = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  }

  // Opens the store and its Inbox in a child process; ends the child when
  // that fails.
  void OpenInboxOrExit(std::unique_ptr<Store>* store, std::unique_ptr<Folder>* folder) {
    if (Store::Open(dir_, TestDupeKey, store) != S_OK || (*store)->openFolder(inbox_, folder) != S_OK) _exit(3);
  }

  // Runs fn in a child process and kills it with SIGKILL after `ms`
  // milliseconds. Answers what the child wrote to the pipe.
  std::string RunAndKill(int ms, const std::function<void(int fd)>& fn) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      fn(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    usleep(static_cast<useconds_t>(ms) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return got;
  }

  // Runs `qv store check` on this store (the profile is the scratch
  // directory): its exit status, or -1 when qv is not built.
  int QvStoreCheck(std::string* out) {
    std::string qv = std::string(QV_DIST_DIR) + "/qv";
    if (access(qv.c_str(), X_OK) != 0) return -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      setenv("QUORVALE_HOME", scratch_.path().c_str(), 1);
      execl(qv.c_str(), "qv", "store", "check", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out->clear();
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  ScratchDir scratch_;
  std::string dir_;
  uint32_t inbox_ = 0;
  unsigned seed_ = 0;
};

TEST_F(StoreCrashTest, EverySyncedSaveSurvivesSigkillAndOnlyTheTailIsTorn) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  std::mt19937 rng(seed_);
  std::map<int, int> synced;  // round → messages synced before the kill
  int tornTails = 0;
  std::string path;
  {
    std::unique_ptr<Store> store;
    std::unique_ptr<Folder> folder;
    ASSERT_EQ(Store::Open(dir_, TestDupeKey, &store), S_OK);
    ASSERT_EQ(store->openFolder(inbox_, &folder), S_OK);
    path = folder->path();
  }
  for (int round = 0; round < 24; ++round) {
    int ms = std::uniform_int_distribution<int>(2, 40)(rng);
    std::string acks = RunAndKill(ms, [&](int fd) {
      std::unique_ptr<Store> store;
      std::unique_ptr<Folder> folder;
      OpenInboxOrExit(&store, &folder);
      uint32_t id;
      for (int i = 0, group = 0; i < 1000000; ++group) {
        for (int k = 0; k < 1 + group % 40; ++k, ++i)
          if (folder->saveMessage(CrashMessage(round, i), 0, &id) != S_OK) _exit(4);
        if (folder->sync() != S_OK) _exit(5);
        // Every message before i is synced, and the file up to this size.
        int64_t ack[2] = {i, static_cast<int64_t>(std::filesystem::file_size(folder->path()))};
        if (write(fd, ack, sizeof ack) != sizeof ack) _exit(6);
      }
    });
    int64_t ack[2] = {0, 0};
    if (acks.size() >= sizeof ack) std::memcpy(ack, acks.data() + acks.size() - sizeof ack, sizeof ack);
    synced[round] = static_cast<int>(ack[0]);
    // Half of the rounds also lose a random part of what was written after
    // the last sync, as a power loss would: the file is cut anywhere there.
    uintmax_t size = std::filesystem::file_size(path);
    if (rng() % 2 && ack[1] > 0 && size > static_cast<uintmax_t>(ack[1]))
      std::filesystem::resize_file(
          path, std::uniform_int_distribution<uintmax_t>(static_cast<uintmax_t>(ack[1]), size - 1)(rng));

    // Reopen: every synced message is there byte for byte, nothing twice.
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(dir_, TestDupeKey, &store), S_OK);
    std::unique_ptr<Folder> folder;
    ASSERT_EQ(store->openFolder(inbox_, &folder), S_OK);
    std::vector<MessageInfo> rows;
    ASSERT_EQ(folder->rows(&rows), S_OK);
    std::set<std::pair<int, int>> present;
    for (const auto& row : rows) {
      std::string text;
      ASSERT_EQ(folder->readMessage(row.id, &text), S_OK) << "message " << row.id;
      int r = -1, i = -1;
      ASSERT_TRUE(ParseCrashMessage(text, &r, &i)) << row.id;
      ASSERT_EQ(text, CrashMessage(r, i));
      ASSERT_TRUE(present.insert({r, i}).second) << "twice: round " << r << " message " << i;
    }
    for (const auto& [r, n] : synced)
      for (int i = 0; i < n; ++i)
        ASSERT_TRUE(present.count({r, i})) << "lost: round " << r << " message " << i << " of " << n;

    // check finds nothing but, at most, the torn tail of the folder file.
    std::vector<std::string> report;
    store->check(&report);
    ASSERT_LE(report.size(), 1u) << testing::PrintToString(report);
    if (!report.empty()) {
      EXPECT_NE(report[0].find("torn tail dropped"), std::string::npos) << report[0];
      ++tornTails;
    }
    // The console's check says the same.
    std::string printed;
    int rc = QvStoreCheck(&printed);
    if (rc >= 0) {
      EXPECT_EQ(rc, report.empty() ? 0 : 1) << printed;
      if (!report.empty()) {
        EXPECT_EQ(printed, report[0] + "\n");
      }
    }
  }
  std::printf("[   INFO   ] %d rounds, %d ended with a torn tail, %d messages synced in all\n",
              static_cast<int>(synced.size()), tornTails,
              [&] { int s = 0; for (auto& [r, n] : synced) s += n; return s; }());
}

TEST_F(StoreCrashTest, CompactionKilledMidwayLeavesTheOldFolderOrTheNewOne) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  std::mt19937 rng(seed_);
  std::map<uint32_t, std::pair<std::string, uint32_t>> expected;  // id → text, flags
  std::string path;
  {
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(dir_, TestDupeKey, &store), S_OK);
    std::unique_ptr<Folder> folder;
    ASSERT_EQ(store->openFolder(inbox_, &folder), S_OK);
    path = folder->path();
    uint32_t id;
    for (int i = 0; i < 1500; ++i) {
      ASSERT_EQ(folder->saveMessage(CrashMessage(0, i), 0, &id), S_OK);
      expected[id] = {CrashMessage(0, i), 0};
    }
    ASSERT_EQ(folder->sync(), S_OK);
    std::vector<uint32_t> doomed;
    for (auto& [id, m] : expected)
      if (id % 3 == 0) doomed.push_back(id);
    ASSERT_EQ(folder->deleteMessages(doomed, kDeleteNoTrashCan), S_OK);
    for (uint32_t d : doomed) expected.erase(d);
    for (auto& [id, m] : expected)
      if (id % 5 == 0) {
        ASSERT_EQ(folder->setFlags(id, kMsgRead | kMsgFlagged), S_OK);
        m.second = kMsgRead | kMsgFlagged;
      }
  }
  int midway = 0;
  for (int round = 0; round < 12; ++round) {
    // The child compacts over and over until it is killed.
    RunAndKill(std::uniform_int_distribution<int>(1, 60)(rng), [&](int) {
      std::unique_ptr<Store> store;
      std::unique_ptr<Folder> folder;
      OpenInboxOrExit(&store, &folder);
      for (;;)
        if (folder->compact() != S_OK) _exit(4);
    });
    if (PathExists(path + ".tmp")) ++midway;

    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(dir_, TestDupeKey, &store), S_OK);
    std::unique_ptr<Folder> folder;
    ASSERT_EQ(store->openFolder(inbox_, &folder), S_OK);
    std::vector<MessageInfo> rows;
    ASSERT_EQ(folder->rows(&rows), S_OK);
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& row : rows) {
      auto it = expected.find(row.id);
      ASSERT_NE(it, expected.end()) << row.id;
      EXPECT_EQ(row.flags, it->second.second) << row.id;
      std::string text;
      ASSERT_EQ(folder->readMessage(row.id, &text), S_OK);
      ASSERT_EQ(text, it->second.first);
    }
    std::vector<std::string> report;
    EXPECT_EQ(store->check(&report), S_OK) << testing::PrintToString(report);
    // One more change, so that the old file and the compacted one differ.
    uint32_t victim = expected.begin()->first;
    ASSERT_EQ(folder->deleteMessages({victim}, kDeleteNoTrashCan), S_OK);
    expected.erase(victim);
  }
  EXPECT_GT(midway, 0) << "no kill fell inside a compaction";
  std::printf("[   INFO   ] %d of 12 kills fell inside a compaction\n", midway);
}

TEST_F(StoreCrashTest, SeveralProcessesWriteOneFolderWithoutLosingOrSharingIds) {
  constexpr int kWriters = 3, kEach = 300;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      std::unique_ptr<Store> store;
      std::unique_ptr<Folder> folder;
      OpenInboxOrExit(&store, &folder);
      uint32_t id;
      for (int i = 0; i < kEach; ++i) {
        if (folder->saveMessage(CrashMessage(w, i), 0, &id) != S_OK) _exit(4);
        if (i % 10 == 9 && folder->sync() != S_OK) _exit(5);
      }
      _exit(folder->sync() == S_OK ? 0 : 6);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::unique_ptr<Store> store;
  ASSERT_EQ(Store::Open(dir_, TestDupeKey, &store), S_OK);
  std::unique_ptr<Folder> folder;
  ASSERT_EQ(store->openFolder(inbox_, &folder), S_OK);
  std::vector<MessageInfo> rows;
  ASSERT_EQ(folder->rows(&rows), S_OK);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kWriters * kEach));
  std::set<std::pair<int, int>> present;
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].id, k + 1);
    std::string text;
    ASSERT_EQ(folder->readMessage(rows[k].id, &text), S_OK);
    int r, i;
    ASSERT_TRUE(ParseCrashMessage(text, &r, &i));
    EXPECT_EQ(text, CrashMessage(r, i));
    present.insert({r, i});
  }
  EXPECT_EQ(present.size(), rows.size());
  std::vector<std::string> report;
  EXPECT_EQ(store->check(&report), S_OK) << testing::PrintToString(report);
}

}  // namespace
}  // namespace qv::client

// A purge stopped or killed at any moment: every message of the area stays
// in the area or reaches "Deleted Items", the area holds either all of its
// messages or exactly those the rules keep (never a mixture), and the store
// files stay sound.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/purge_job.h"
#include "ftn/engine/purge_test_support.h"

namespace qv::ftn {
namespace {

using namespace qv::ftn::testing;
namespace fs = std::filesystem;

constexpr int kCount = 6000;  // even numbers are old and go, odd ones stay

class PurgeCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    template_ = scratch_ / "template";
    std::unique_ptr<client::Store> store;
    ASSERT_EQ(client::Store::Open(template_, ftn::StoredDupeKey, &store), S_OK);
    uint32_t root = 0, area = 0;
    ASSERT_EQ(store->createFolder(client::kLocalFoldersId, "$$FTN$$", 0, &root), S_OK);
    ASSERT_EQ(store->createFolder(root, "SU.BIG", 0, &area), S_OK);
    std::unique_ptr<client::Folder> f;
    ASSERT_EQ(store->openFolder(area, &f), S_OK);
    for (int i = 0; i < kCount; ++i) {
      std::string text = "Subject: m " + std::to_string(i) + "\r\n\r\n" +
                         std::string(200 + (i * 7919) % 1500, 'a' + i % 26) + "\r\n";
      int64_t sent = FileTimeFromUnix(kNow - (i % 2 == 0 ? 40 : 2) * kDay);
      uint32_t id = 0;
      ASSERT_EQ(f->saveMessageAs(text, kRead, sent, sent, &id), S_OK);
    }
    ASSERT_EQ(f->sync(), S_OK);
    rules_.daysOld = 10;
    rules_.deleteIgnored = false;
    rules_.compact = true;
    rules_.moveToDeleted = true;
  }

  std::string Fresh(int round) {
    std::string dir = scratch_ / ("round" + std::to_string(round));
    fs::copy(template_, dir, fs::copy_options::recursive);
    return dir;
  }
  PurgeJob Job() { return MakePurgeJobs(*ConfigWith(&rules_, {"$$FTN$$"}), kNow).at(0); }

  // How often each message number stands in a folder of $$FTN$$ or in
  // Deleted Items.
  static std::map<int, int> Numbers(client::Store* store, uint32_t folderId) {
    std::map<int, int> seen;
    std::unique_ptr<client::Folder> f;
    EXPECT_EQ(store->openFolder(folderId, &f), S_OK);
    if (!f) return seen;
    std::vector<client::MessageInfo> rows;
    f->rows(&rows);
    for (const auto& r : rows) {
      std::string text;
      int n = -1;
      EXPECT_EQ(f->readMessage(r.id, &text), S_OK);
      if (std::sscanf(text.c_str(), "Subject: m %d", &n) == 1) ++seen[n];
    }
    return seen;
  }

  // Checks the store in `dir` after a purge that was stopped or killed and
  // answers whether the area lost all the messages the rules purge.
  //  - the store files are sound (a torn tail of a killed writer aside);
  //  - kept messages are in the area, once, and nowhere else;
  //  - after a stop each purged message is in exactly one place: a stop in
  //    the middle of moving keeps what was moved and leaves the rest;
  //  - after a kill the area holds all its messages or exactly the kept ones;
  //    a message never disappears, though a move cut short can leave copies
  //    in Deleted Items of messages that are still in the area.
  bool CheckStore(const std::string& dir, bool killed) {
    std::unique_ptr<client::Store> store;
    EXPECT_EQ(client::Store::Open(dir, ftn::StoredDupeKey, &store), S_OK);
    if (!store) return false;
    std::vector<std::string> report;
    store->check(&report);
    for (const std::string& line : report)
      EXPECT_NE(line.find("torn tail dropped"), std::string::npos) << line;
    uint32_t root = 0, area = 0, trash = 0;
    EXPECT_EQ(store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root), S_OK);
    EXPECT_EQ(store->findFolder(root, "SU.BIG", &area), S_OK);
    EXPECT_EQ(store->specialFolder(client::kSpecialDeletedItems, &trash), S_OK);
    std::map<int, int> inArea = Numbers(store.get(), area), inTrash = Numbers(store.get(), trash);
    bool purged = inArea.size() == kCount / 2;
    if (killed) {
      EXPECT_TRUE(purged || inArea.size() == kCount) << "a mixture: " << inArea.size();
    }
    for (int i = 0; i < kCount; ++i) {
      int a = inArea.count(i) ? inArea[i] : 0, t = inTrash.count(i) ? inTrash[i] : 0;
      EXPECT_LE(a, 1) << i;
      if (i % 2 == 1) EXPECT_TRUE(a == 1 && t == 0) << "kept message " << i << " moved";
      else if (!killed) EXPECT_EQ(a + t, 1) << "message " << i << " in " << a << " + " << t;
      else EXPECT_TRUE(a + t >= 1 && t <= 2) << "message " << i << " in " << a << " + " << t;
      if (::testing::Test::HasFailure()) return purged;
    }
    return purged;
  }

  ScratchDir scratch_;
  std::string template_;
  PurgerOptions rules_;
};

TEST_F(PurgeCrashTest, StopAtAnyMomentLeavesEveryMessageInOnePlace) {
  const int delaysMs[] = {0, 1, 3, 8, 20, 60, 150};
  int round = 0;
  for (int delay : delaysMs) {
    std::string dir = Fresh(round++);
    StopEvent stop;
    std::thread worker([&] {
      std::unique_ptr<client::Store> store;
      ASSERT_EQ(client::Store::Open(dir, ftn::StoredDupeKey, &store), S_OK);
      RunPurgeJob(store.get(), Job(), stop, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    stop.set();
    worker.join();
    SCOPED_TRACE("stopped after " + std::to_string(delay) + " ms");
    CheckStore(dir, false);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

// Writes every progress line into a pipe.
class PipeSink : public ProgressSink {
 public:
  explicit PipeSink(int fd) : fd_(fd) {}
  void report(std::string_view line) override {
    std::string l = std::string(line) + "\n";
    if (::write(fd_, l.data(), l.size()) < 0) _exit(5);
  }
  void reportError(std::string_view line) override { report(line); }

 private:
  int fd_;
};

TEST_F(PurgeCrashTest, KilledAtAnyMomentLeavesTheAreaOldOrNewAndLosesNothing) {
  struct Kill {
    const char* after;
    int ms;
  } kills[] = {{"    Deleting:", 0},    {"    Deleting:", 2},    {"    Deleting:", 10},
               {"    Deleting:", 40},   {"    Compacting...", 0}, {"    Compacting...", 3},
               {"    Compacting...", 15}, {"    Compacting...", 50}};
  int round = 100, purgedRounds = 0, midCompaction = 0;
  for (const Kill& k : kills) {
    std::string dir = Fresh(round++);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::unique_ptr<client::Store> store;
      if (client::Store::Open(dir, ftn::StoredDupeKey, &store) != S_OK) _exit(3);
      StopEvent stop;
      PipeSink sink(fds[1]);
      RunPurgeJob(store.get(), Job(), stop, &sink);
      _exit(0);
    }
    close(fds[1]);
    // Waits for the line, then kills after the delay.
    std::string got;
    char c;
    while (got.find(k.after) == std::string::npos && read(fds[0], &c, 1) == 1) got.push_back(c);
    usleep(static_cast<useconds_t>(k.ms) * 1000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    SCOPED_TRACE(std::string("killed ") + std::to_string(k.ms) + " ms after '" + k.after + "'");
    purgedRounds += CheckStore(dir, true) ? 1 : 0;
    for (const auto& e : fs::directory_iterator(dir))
      midCompaction += e.path().extension() == ".tmp" ? 1 : 0;
    // A purge run again afterwards finishes the work.
    {
      std::unique_ptr<client::Store> store;
      ASSERT_EQ(client::Store::Open(dir, ftn::StoredDupeKey, &store), S_OK);
      StopEvent stop;
      EXPECT_EQ(RunPurgeJob(store.get(), Job(), stop, nullptr), S_OK);
    }
    EXPECT_TRUE(CheckStore(dir, true)) << "the second purge did not purge";
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::printf("[   INFO   ] of %zu kills %d fell after the deletion was recorded, %d inside a "
              "compaction\n",
              std::size(kills), purgedRounds, midCompaction);
}

}  // namespace
}  // namespace qv::ftn

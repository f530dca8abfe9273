// The receive engine and the purger together: with PURGER_AUTO on, the
// purge that follows the first receive pass runs; later passes start none,
// unless the first was stopped (the receive thread stops a running purge
// before it stores a packet), and then the next pass runs it again.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/browser_test_support.h"
#include "ftn/engine/inbound_test_support.h"
#include "ftn/engine/purger_engine.h"
#include "ftn/engine/receive_engine.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

namespace fs = std::filesystem;

// The lines of both threads, readable while they write. Once, at a chosen
// line, the writer is held until the test lets it go.
class SharedLines : public ProgressSink {
 public:
  void report(std::string_view line) override {
    std::unique_lock<std::mutex> lock(mu_);
    lines_.emplace_back(line);
    if (line != holdAt_) return;
    holdAt_.clear();
    held_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
  }
  void holdAt(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    holdAt_ = line;
  }
  bool waitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
    cv_.notify_all();
  }
  void reportError(std::string_view line) override { report(line); }
  std::string all() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }
  size_t count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  // Waits up to 20 seconds until `line` has come `n` times.
  bool waitFor(const std::string& line, size_t n = 1) const {
    for (int i = 0; i < 1000 && count(line) < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return count(line) >= n;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string holdAt_;
  bool held_ = false;
  std::vector<std::string> lines_;
};

class PurgeAfterReceiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_mime_init(); }

  void SetUp() override {
    fs::create_directories(dir_ / "in");
    auto config = [this](GatewayConfig* cfg) {
      TestGateway g(dir_.path());
      PurgerOptions& p = g.cfg.purgers.front();
      p.autoRun = true;
      p.daysOld = 10;
      p.saveUnread = false;  // what was just received is unread
      p.moveToDeleted = false;
      *cfg = std::move(g.cfg);
      return S_OK;
    };
    PurgerContext pc;
    pc.loadConfig = config;
    // The purger's clock runs 100 days ahead: everything received is old.
    pc.now = [] { return static_cast<int64_t>(std::time(nullptr)) + 100 * 86400; };
    purger_ = PurgerEngine::Create(pc);

    receive_.drives = DriveMap::Default(dir_.path());
    receive_.storeDir = dir_ / "Store";
    receive_.logDir = dir_ / "Logs";
    receive_.purger = purger_.get();
    receive_.loadConfig = config;
    receive_.timings = {100, 300, 10000};
    browser_ = ComPtr<TokenBrowser>(new TokenBrowser);
  }

  void Packet(const std::string& name, int first) {
    ASSERT_EQ(WriteTestPacket(dir_ / ("stage-" + name), TestEchomail("AREA", 1, first)), S_OK);
    fs::rename(dir_ / ("stage-" + name), dir_ / ("in/" + name));
  }
  // The number of messages in $$FTN$$/AREA.
  size_t InArea() {
    std::unique_ptr<client::Store> store;
    EXPECT_EQ(client::Store::Open(receive_.storeDir, ftn::StoredDupeKey, &store), S_OK);
    uint32_t root = 0, area = 0;
    std::unique_ptr<client::Folder> f;
    uint32_t n = 0;
    if (store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root) == S_OK &&
        store->findFolder(root, "AREA", &area) == S_OK && Succeeded(store->openFolder(area, &f)))
      f->count(&n);
    return n;
  }
  std::string AreaLock() {
    std::unique_ptr<client::Store> store;
    EXPECT_EQ(client::Store::Open(receive_.storeDir, ftn::StoredDupeKey, &store), S_OK);
    uint32_t root = 0, area = 0;
    client::FolderInfo info;
    EXPECT_EQ(store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root), S_OK);
    EXPECT_EQ(store->findFolder(root, "AREA", &area), S_OK);
    EXPECT_EQ(store->folderInfo(area, &info), S_OK);
    return store->lockPathOf(info.fileName);
  }

  ScratchDir dir_;
  ComPtr<PurgerEngine> purger_;
  ReceiveContext receive_;
  ComPtr<TokenBrowser> browser_;
  SharedLines lines_;
};

TEST_F(PurgeAfterReceiveTest, AutomaticPurgeRunsAfterTheFirstPassOnly) {
  Packet("00000001.pkt", 1);
  ReceiveEngine engine(receive_);
  ASSERT_EQ(engine.start(1, browser_.get(), &lines_, true), S_OK);
  ASSERT_TRUE(lines_.waitFor("Purger thread exit."));
  EXPECT_EQ(lines_.count("    Deleting: 1 msg(s)..."), 1u);
  EXPECT_EQ(InArea(), 0u);

  Packet("00000002.pkt", 2);
  ASSERT_TRUE(lines_.waitFor("Wakeup on changes!"));
  ASSERT_TRUE(lines_.waitFor("Checking for changes.", 2));  // two more passes
  engine.stop();
  EXPECT_EQ(lines_.count("Purger thread started..."), 1u);
  EXPECT_EQ(InArea(), 1u) << "the second message was not purged";
}

TEST_F(PurgeAfterReceiveTest, APurgeStoppedForAPacketRunsAgainAfterThePass) {
  Packet("00000001.pkt", 1);
  ReceiveEngine engine(receive_);
  // The purge is held at its first line while another writer takes the
  // area; then it waits for that writer when it deletes.
  lines_.holdAt("Purger thread started...");
  ASSERT_EQ(engine.start(1, browser_.get(), &lines_, true), S_OK);
  ASSERT_TRUE(lines_.waitHeld());
  FileLock writer;
  ASSERT_EQ(writer.lock(AreaLock(), FileLock::kExclusive), S_OK);
  lines_.letGo();
  ASSERT_TRUE(lines_.waitFor("    Deleting: 1 msg(s)..."));

  // A packet arrives: before storing it, the receive thread stops the purge.
  Packet("00000002.pkt", 2);
  for (int i = 0; i < 2000 && !purger_->stopRequested(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(purger_->stopRequested()) << lines_.all();
  writer.unlock();
  ASSERT_TRUE(lines_.waitFor("Thread interrapted by user."));

  // After that pass the purge runs again, to its end, and only once.
  ASSERT_TRUE(lines_.waitFor("Purger thread exit.", 2));
  ASSERT_TRUE(lines_.waitFor("Checking for changes.", 2));
  engine.stop();
  EXPECT_TRUE(purger_->completed());
  EXPECT_EQ(lines_.count("Purger thread started..."), 2u);
  EXPECT_EQ(InArea(), 0u);
}

}  // namespace
}  // namespace qv::ftn

/*
 * Drives a PurgerEngine made with short watchdog slices, a fixed kNow and a configuration built
 * from the fixture's rules. It runs against a scratch store with one area holding an old and a new
 * message. GateSink records report lines, error lines and activity switches, and can hold the
 * worker at a chosen line until a condition holds. That lets each case act while a run is alive:
 * stop it, start another, or close the browser's window. CountingBrowser counts references, so
 * each case can see that a run gives back the browser it kept.
 */
#include "ftn/engine/purger_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "ftn/engine/purge_test_support.h"
#include "host/client/query_interface.h"
#include "platform/fileio.h"

namespace qv::ftn {
namespace {

using namespace qv::ftn::testing;
using Lines = std::vector<std::string>;

// Polls `done` every 2 ms for at most 10 seconds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A last check after the loop catches a condition met during the final sleep.
  return done();
}

// A browser whose references can be counted and whose window can go away.
class CountingBrowser final : public contract::IQVBrowser {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return client::AnswerInterface(this, iid, {}, out);
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  HRESULT GetWindow(contract::WindowHandle* w) override {
    *w = open ? 0x1234 : 0;
    return open ? S_OK : E_FAIL;
  }
  std::atomic<uint32_t> refs{1};
  std::atomic<bool> open{true};
};

// Records lines, error lines and activities; at one chosen line it tells
// the test and holds the worker until a condition is met.
class GateSink : public ProgressSink {
 public:
  // Set before the run starts; until_ is later read by the worker outside the lock.
  void holdAt(std::string line, std::function<bool()> until) {
    hold_ = std::move(line);
    until_ = std::move(until);
  }
  bool reached() {
    std::unique_lock<std::mutex> lock(mu_);
    // Gives false after 10 seconds, so an ASSERT fails instead of hanging.
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return reached_; });
  }
  void report(std::string_view line) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(line);
      if (hold_.empty() || line != hold_) return;
      reached_ = true;
    }
    // Notifies after the lock is let go, then blocks the worker outside the lock, so the waiting
    // case can read lines() and call the engine.
    cv_.notify_all();
    Eventually(until_);
  }
  void reportError(std::string_view line) override {
    // Error lines go into lines_ too, so their place among the report lines can be checked.
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
    errors_.emplace_back(line);
  }
  void activity(bool on, bool receive) override {
    std::lock_guard<std::mutex> lock(mu_);
    activities_.push_back(std::string(on ? "on " : "off ") + (receive ? "receive" : "purge"));
  }
  Lines lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  Lines errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  Lines activities() {
    std::lock_guard<std::mutex> lock(mu_);
    return activities_;
  }

 private:
  std::string hold_;
  std::function<bool()> until_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool reached_ = false;
  Lines lines_, errors_, activities_;
};

class PurgerEngineTest : public ::testing::Test {
 protected:
  // With DAYS_OLD 10, "old" (20 days) is purged and "new" (1 day) is kept.
  void SetUp() override {
    root_ = s_.folder(client::kLocalFoldersId, "$$FTN$$");
    area_ = s_.folder(root_, "SU.GENERAL");
    s_.add(area_, "old", 20 * kDay, kRead);
    s_.add(area_, "new", 1 * kDay, kRead);
    rules_.saveWatched = rules_.saveFlagged = rules_.saveUnread = false;
    rules_.moveToDeleted = false;
    rules_.daysOld = 10;
  }
  ComPtr<PurgerEngine> Engine(int stopWaitMs = 10000) {
    PurgerContext c;
    // 20 ms slices let the watchdog notice a closed window quickly.
    c.watchdogSliceMs = 20;
    c.stopWaitMs = stopWaitMs;
    c.now = [] { return kNow; };
    // Copies the built shemas, store options and purger options into the run's configuration, then
    // answers configResult_, so a load can fail after filling it.
    c.loadConfig = [this](GatewayConfig* cfg) {
      auto made = ConfigWith(&rules_, {"$$FTN$$"});
      for (size_t i = 0; i < made->shemas.size(); ++i) {
        cfg->shemas.addNew() = made->shemas[i];
      }
      cfg->stores.addNew() = made->stores.front();
      cfg->purgers.addNew() = made->purgers.front();
      return configResult_;
    };
    return PurgerEngine::Create(c);
  }
  int State(PurgerEngine* e) {
    int state = -1;
    EXPECT_EQ(e->isRunning(&state), S_OK);
    return state;
  }

  PurgeStore s_;
  PurgerOptions rules_;
  HRESULT configResult_ = S_OK;
  CountingBrowser browser_;
  uint32_t root_ = 0, area_ = 0;
};

TEST_F(PurgerEngineTest, RunReportsItsLinesReleasesWhatItHeldAndCompletes) {
  auto engine = Engine();
  GateSink sink;
  EXPECT_EQ(State(engine.get()), 0);
  // manual 1, so the completed flag does not matter.
  ASSERT_EQ(engine->start(0x99, &browser_, &sink, s_.store(), 1), S_OK);
  ASSERT_TRUE(engine->waitForEnd(10000));
  EXPECT_EQ(State(engine.get()), 0);
  Lines want = {"Purger thread started...", "Purge:", "SU.GENERAL", "    Deleting: 1 msg(s)...",
                "Purger thread exit."};
  EXPECT_EQ(sink.lines(), want);
  EXPECT_EQ(sink.activities(), (Lines{"on purge", "off purge"}));
  EXPECT_TRUE(engine->completed());
  EXPECT_EQ(s_.subjects(area_), Lines{"new"});
  EXPECT_TRUE(Eventually([&] { return browser_.refs == 1; })) << "the run keeps the browser";
  // Stopping an ended run says nothing and answers E_FAIL as always.
  EXPECT_EQ(engine->stop(), E_FAIL);
  EXPECT_EQ(sink.lines().size(), want.size());

  void* iface = nullptr;
  // The reference that QueryInterface adds for IID_IPurgerEngine is given back at once.
  ASSERT_EQ(engine->QueryInterface(IID_IPurgerEngine, &iface), S_OK);
  static_cast<IPurgerEngine*>(iface)->Release();
}

TEST_F(PurgerEngineTest, StartsThatCannotRun) {
  auto engine = Engine();
  GateSink sink;
  // A null browser or store fails before any line is written.
  EXPECT_EQ(engine->start(0, nullptr, &sink, s_.store(), 1), E_FAIL);
  EXPECT_EQ(engine->start(0, &browser_, &sink, nullptr, 1), E_FAIL);
  EXPECT_TRUE(sink.lines().empty());

  // A start while another holds the start lock gets S_FALSE and does nothing.
  HRESULT overlapping = E_UNEXPECTED;
  PurgerContext c;
  // This loadConfig runs inside start while the start lock is held; it launches a second start on
  // another thread and waits for its answer.
  c.loadConfig = [&](GatewayConfig*) {
    overlapping = std::async(std::launch::async, [&] {
                    return engine->start(0, &browser_, &sink, s_.store(), 1);
                  }).get();
    return S_OK;
  };
  ComPtr<PurgerEngine> locked = PurgerEngine::Create(c);
  // The lambda captured engine by reference, so after this assignment the inner start calls the
  // locked engine.
  engine = locked;
  ASSERT_EQ(engine->start(0, &browser_, &sink, s_.store(), 1), S_OK);
  EXPECT_EQ(overlapping, S_FALSE);
  engine->waitForEnd(10000);

  // A configuration that cannot be loaded fails the start with its line.
  configResult_ = E_FAIL;
  auto failing = Engine();
  GateSink failSink;
  EXPECT_EQ(failing->start(0, &browser_, &failSink, s_.store(), 1), E_FAIL);
  EXPECT_EQ(failSink.errors(), Lines{"Failed initialize receive thread."});
  EXPECT_EQ(State(failing.get()), 0);
  // The failed start gave back its browser reference.
  EXPECT_EQ(browser_.refs, 1u);
}

TEST_F(PurgerEngineTest, AutomaticPurgeRunsOnceUnlessTheFirstWasStopped) {
  auto engine = Engine();
  PurgeHook* hook = engine.get();
  {
    // The first automatic purge is stopped before it walks the area.
    GateSink sink;
    // Holds the thread at its first "Purge:" line until the stop event is set, so the run is alive
    // but has not walked the area.
    sink.holdAt("Purge:", [&] { return engine->stopRequested(); });
    ASSERT_EQ(hook->startAutomaticPurge(0, &browser_, &sink, s_.store()), S_OK);
    ASSERT_TRUE(sink.reached());
    EXPECT_EQ(State(engine.get()), 2);
    // startAutomaticPurge sees state 2 and declines.
    EXPECT_EQ(hook->startAutomaticPurge(0, &browser_, &sink, s_.store()), S_FALSE) << "busy";
    // Sets the stop event, which ends the hold, then waits for the thread and joins it.
    hook->stopPurge();
    EXPECT_EQ(State(engine.get()), 0);
    EXPECT_EQ(sink.errors(), Lines{"Thread interrapted by user."});
    EXPECT_EQ(sink.lines().back(), "Thread interrapted by user.");
    EXPECT_FALSE(engine->completed());
    EXPECT_EQ(s_.subjects(area_), (Lines{"old", "new"}));
  }
  {
    // So the next pass starts it again, and this one completes.
    GateSink sink;
    ASSERT_EQ(hook->startAutomaticPurge(0, &browser_, &sink, s_.store()), S_OK);
    ASSERT_TRUE(engine->waitForEnd(10000));
    EXPECT_TRUE(engine->completed());
    EXPECT_EQ(s_.subjects(area_), Lines{"new"});
  }
  // A message old enough to go, to show that a later automatic start leaves it.
  s_.add(area_, "old again", 30 * kDay, kRead);
  {
    // Later passes start nothing; a start by hand still runs.
    GateSink sink;
    // completed is set, so the automatic start answers S_OK and does nothing.
    EXPECT_EQ(hook->startAutomaticPurge(0, &browser_, &sink, s_.store()), S_OK);
    EXPECT_EQ(State(engine.get()), 0);
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_EQ(s_.subjects(area_), (Lines{"new", "old again"}));
    // manual 1 skips the completed check and purges "old again".
    ASSERT_EQ(engine->start(0, &browser_, &sink, s_.store(), 1), S_OK);
    ASSERT_TRUE(engine->waitForEnd(10000));
    EXPECT_EQ(s_.subjects(area_), Lines{"new"});
  }
}

TEST_F(PurgerEngineTest, WatchdogStopsTheRunWhenTheWindowIsGone) {
  auto engine = Engine();
  GateSink sink;
  sink.holdAt("Purge:", [&] { return engine->stopRequested(); });
  ASSERT_EQ(engine->start(0, &browser_, &sink, s_.store(), 1), S_OK);
  ASSERT_TRUE(sink.reached());
  // The watchdog, asking every 20 ms, finds the window gone and sets the stop event, which ends
  // the hold.
  browser_.open = false;
  ASSERT_TRUE(engine->waitForEnd(10000));
  Lines lines = sink.lines();
  EXPECT_EQ(lines.back(), "Purger thread exit.");
  EXPECT_TRUE(sink.errors().empty()) << "the watchdog reports nothing";
  EXPECT_FALSE(engine->completed());
  // The stop came before the messages were walked, so nothing was deleted.
  EXPECT_EQ(s_.subjects(area_), (Lines{"old", "new"}));
}

TEST_F(PurgerEngineTest, ThreadThatDoesNotEndInTimeIsAbandonedAndCutOff) {
  auto engine = Engine(/*stopWaitMs=*/100);
  // Another writer holds the area's file: the deletion waits for it.
  client::FolderInfo info;
  ASSERT_EQ(s_.store()->folderInfo(area_, &info), S_OK);
  FileLock writer;
  ASSERT_EQ(writer.lock(s_.store()->lockPathOf(info.fileName), FileLock::kExclusive), S_OK);

  GateSink sink;
  ASSERT_EQ(engine->start(0, &browser_, &sink, s_.store(), 1), S_OK);
  // The start line, "Purge:", the area name and the deleting line: the run is now waiting for the
  // lock.
  ASSERT_TRUE(Eventually([&] { return sink.lines().size() == 4; }));  // "    Deleting: ..."
  // Waits 100 ms, then cuts the sink and detaches the thread.
  engine->stop();
  EXPECT_EQ(sink.errors(), Lines{"Fatal error: Terminated batched job."});
  EXPECT_EQ(State(engine.get()), 0);
  size_t seen = sink.lines().size();

  // Once the writer lets go, the abandoned thread finishes on its own and
  // lets go of everything; none of its lines reach the sink any more.
  writer.unlock();
  // The abandoned thread drops the browser at its end through its own Run.
  EXPECT_TRUE(Eventually([&] { return browser_.refs == 1; }));
  EXPECT_EQ(sink.lines().size(), seen);
  // A stop was requested, so completed stays false even though the thread then finished its work.
  EXPECT_FALSE(engine->completed());
}

}  // namespace
}  // namespace qv::ftn

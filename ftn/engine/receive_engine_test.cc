/*
 * Tests the receive engine end to end in a scratch directory with an "in" inbound directory. The
 * fixture's context loads a TestGateway configuration through loadConfig, which runs `adjust` at
 * start, so a test changes the configuration by setting `adjust` before Start. Lines collects
 * progress lines under a mutex so a test can poll them while the thread writes, and CountingPurger
 * counts the purge hook's calls. The tests cover one pass, a failing task, a failed store open,
 * automatic wake-ups, timeouts, repeated passes, the watchdog and an abandoned thread.
 */
#include "ftn/engine/receive_engine.h"

#include "ftn/core/dupe_key.h"
#include "ftn/engine/browser_test_support.h"
#include "ftn/engine/watchdog.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ftn/engine/inbound_test_support.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A progress sink whose lines can be read while the thread writes them.
class Lines : public ProgressSink {
 public:
  void report(std::string_view line) override { add(line, false); }
  void reportError(std::string_view line) override { add(line, true); }
  void activity(bool on, bool receive) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Each activity call adds 1 for receive activity switched on and 0 otherwise.
    marks_.push_back(on && receive ? 1 : 0);
  }
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::vector<int> marks() const {
    std::lock_guard<std::mutex> lock(mu_);
    return marks_;
  }
  size_t count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  // Waits up to 20 seconds until `line` has come `n` times.
  bool waitFor(const std::string& line, size_t n = 1) const {
    // 400 polls of 50 ms give the 20 seconds.
    for (int i = 0; i < 400; ++i) {
      if (count(line) >= n) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool isError(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(errors_.begin(), errors_.end(), line) != errors_.end();
  }

 private:
  // Error lines also go into lines_, so checks of order include them.
  void add(std::string_view line, bool error) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
    if (error) errors_.emplace_back(line);
  }
  mutable std::mutex mu_;
  std::vector<std::string> lines_, errors_;
  std::vector<int> marks_;
};

struct CountingPurger : PurgeHook {
  HRESULT stopPurge() override {
    ++stops;
    return S_OK;
  }
  HRESULT startAutomaticPurge(contract::WindowHandle, contract::IQVBrowser*, ProgressSink*,
                              client::Store* store) override {
    // Only a start that gets a store is counted.
    if (store) ++starts;
    return S_OK;
  }
  std::atomic<int> stops{0}, starts{0};
};

class ReceiveEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_mime_init(); }

  void SetUp() override {
    fs::create_directories(dir / "in");
    context.drives = DriveMap::Default(dir.path());
    context.storeDir = dir / "Store";
    context.logDir = dir / "Logs";
    context.purger = &purger;
    // Runs at each start, so `adjust` set after construction still counts.
    context.loadConfig = [this](GatewayConfig* cfg) {
      TestGateway g(dir.path());
      adjust(g);
      *cfg = std::move(g.cfg);
      return S_OK;
    };
    // Watchdog every 100 ms, automatic wait 30 s, stop wait 10 s.
    context.timings = {100, 30000, 10000};
    browser = ComPtr<TokenBrowser>(new TokenBrowser);
  }

  HRESULT Start(ReceiveEngine& engine, bool autoMode) {
    return engine.start(1, browser.get(), &lines, autoMode);
  }
  void Packet(const std::string& name, int first) {
    // Written under a staging name and renamed into "in", so the watcher never sees a half-written
    // packet.
    ASSERT_EQ(WriteTestPacket(dir / ("stage-" + name), TestEchomail("AREA", 1, first)), S_OK);
    fs::rename(dir / ("stage-" + name), dir / ("in/" + name));  // arrives whole
  }
  // Opens a store object of its own and counts the messages in $$FTN$$/AREA; 0 when those folders
  // do not exist yet.
  size_t Stored() {
    std::unique_ptr<client::Store> store;
    EXPECT_EQ(client::Store::Open(context.storeDir, ftn::StoredDupeKey, &store), S_OK);
    uint32_t root = 0, area = 0;
    if (store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root) != S_OK ||
        store->findFolder(root, "AREA", &area) != S_OK)
      return 0;
    std::unique_ptr<client::Folder> f;
    uint32_t n = 0;
    store->openFolder(area, &f);
    f->count(&n);
    return n;
  }

  ScratchDir dir;
  std::function<void(TestGateway&)> adjust = [](TestGateway&) {};
  ReceiveContext context;
  CountingPurger purger;
  ComPtr<TokenBrowser> browser;
  Lines lines;
};

TEST_F(ReceiveEngineTest, OnePassOverEveryTask) {
  Packet("00000001.pkt", 1);
  adjust = [](TestGateway& g) {
    g.cfg.purgers.front().autoRun = true;
    Shema& second = g.cfg.shemas.addNew();  // a second link on the same paths
    second.name = "Second";
    second.pathsId = g.paths->id;
    second.storeId = g.store->id;
  };
  ReceiveEngine engine(context);
  EXPECT_EQ(engine.getState(), 0);
  ASSERT_EQ(Start(engine, false), S_OK);
  EXPECT_NE(engine.getState(), 0);
  ASSERT_TRUE(engine.waitForEnd(20000));
  EXPECT_EQ(engine.getState(), 0);
  // After the end the thread is no longer live, so the request is refused.
  EXPECT_EQ(engine.requestPass(), S_FALSE) << "no live thread";
  engine.stop();

  std::vector<std::string> got = lines.all();
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got[0], "Receive thread started...");
  // The time line, with its line end stripped, comes right after the start line.
  EXPECT_EQ(got[1].size(), 24u) << "the time text: " << got[1];
  EXPECT_EQ(got[2], "===== Run task:");
  EXPECT_EQ(got[3], "Point 5");
  EXPECT_EQ(got[got.size() - 2], "All tasks complete. Good bye!");
  EXPECT_EQ(lines.count("===== Task finished."), 2u);
  EXPECT_EQ(lines.count("Second"), 1u);
  // One such line means the pass was not repeated: after the first pass the inbound held nothing
  // new.
  EXPECT_EQ(lines.count("Checking for changes..."), 1u);
  EXPECT_EQ(lines.count("Thread interrapted by user."), 0u) << "stop after the end says nothing";
  // A single pass gives one on/off pair.
  EXPECT_EQ(lines.marks(), (std::vector<int>{1, 0}));
  EXPECT_EQ(Stored(), 1u);
  EXPECT_EQ(purger.starts, 1) << "PURGER_AUTO starts the purge after the pass";
  EXPECT_EQ(purger.stops, 1);
  ReceiveSummary s = engine.summary();
  EXPECT_EQ(s.tasksFinished, 2u);
  EXPECT_EQ(s.tasksFailed, 0u);
  EXPECT_EQ(s.counts.packetsReceived, 1u);
  EXPECT_FALSE(s.interrupted);
}

TEST_F(ReceiveEngineTest, AFailingTaskStopsTheRest) {
  dir.write("file", "");
  // "file" is a regular file, so the temporary directory beneath it cannot be created and the
  // first task fails.
  adjust = [this](TestGateway& g) {
    g.paths->temp = dir / "file/temp";
    g.cfg.shemas.addNew().name = "Never run";
  };
  ReceiveEngine engine(context);
  ASSERT_EQ(Start(engine, true), S_OK);
  ASSERT_TRUE(engine.waitForEnd(20000));
  EXPECT_TRUE(lines.isError("Enable prepare Temporary directory!"));
  EXPECT_TRUE(lines.isError("===== Task failed. Run setup again."));
  EXPECT_EQ(lines.count("Never run"), 0u);
  // The failed task sets the stop event, so even automatic mode ends with the interrupt line.
  EXPECT_EQ(lines.count("User interrapt. Exit."), 1u);
  EXPECT_FALSE(engine.getAuto()) << "the end of the thread clears the automatic mode";
  EXPECT_EQ(engine.summary().tasksFailed, 1u);
}

TEST_F(ReceiveEngineTest, AStoreThatCannotOpenFailsTheStart) {
  // A regular file named Store makes the store open fail.
  dir.write("Store", "not a directory");
  ReceiveEngine engine(context);
  EXPECT_TRUE(Failed(Start(engine, false)));
  EXPECT_EQ(lines.all(), (std::vector<std::string>{
                             "Cannot open the mail store in '" + context.storeDir + "' (see 'qv store check').",
                             "Failed initialize receive thread."}));
  EXPECT_TRUE(lines.isError("Failed initialize receive thread."));
  EXPECT_EQ(engine.getState(), 0);
  // A null browser is refused before anything else is checked.
  EXPECT_EQ(engine.start(0, nullptr, &lines, false), E_POINTER);
}

TEST_F(ReceiveEngineTest, AutomaticModeWakesOnNewFilesAndStopsOnRequest) {
  ReceiveEngine engine(context);
  ASSERT_EQ(Start(engine, true), S_OK);
  EXPECT_TRUE(engine.getAuto());
  ASSERT_TRUE(lines.waitFor("... Waiting for new messages ..."));
  EXPECT_EQ(engine.getState(), 2);

  Packet("00000001.pkt", 1);  // moved in: inotify wakes the thread at once
  ASSERT_TRUE(lines.waitFor("Wakeup on changes!"));
  ASSERT_TRUE(lines.waitFor("... Waiting for new messages ...", 2));
  EXPECT_EQ(Stored(), 1u);

  // A file written in place wakes it when it is closed.
  ASSERT_EQ(WriteTestPacket(dir / "in/00000002.pkt", TestEchomail("AREA", 1, 2)), S_OK);
  ASSERT_TRUE(lines.waitFor("... Waiting for new messages ...", 3));
  EXPECT_EQ(Stored(), 2u);

  // A requested pass wakes it too.
  EXPECT_EQ(engine.requestPass(), S_OK);
  ASSERT_TRUE(lines.waitFor("... Waiting for new messages ...", 4));
  EXPECT_EQ(lines.count("===== Run task:"), 4u);

  auto t0 = std::chrono::steady_clock::now();
  engine.stop();
  // The wait looks at the stop event every second, so stop returns well within 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(engine.getState(), 0);
  EXPECT_EQ(lines.count("User interrapt. Exit."), 1u);
  EXPECT_EQ(lines.count("Thread interrapted by user."), 1u);
  EXPECT_TRUE(engine.summary().interrupted);
}

TEST_F(ReceiveEngineTest, AutomaticModeLooksAgainAfterTheLongestWait) {
  context.timings.autoWaitMs = 300;
  ReceiveEngine engine(context);
  ASSERT_EQ(Start(engine, true), S_OK);
  // With a 300 ms wait, two timeouts must come in turn.
  ASSERT_TRUE(lines.waitFor("Checking for changes.", 2));
  engine.stop();
}

TEST_F(ReceiveEngineTest, ThePassRunsAgainOnlyWhenTheInboundFilesChanged) {
  // Left behind: an empty file, a file another program holds, and a packet
  // kept by NOT_CLEAN_INBOUND. The pass is not repeated for them.
  dir.write("in/empty", "");
  // The flock keeps the packet from being processed, so it stays in the inbound.
  ASSERT_EQ(WriteTestPacket(dir / "in/held.pkt", TestEchomail("HELD", 1)), S_OK);
  int held = ::open((dir / "in/held.pkt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Packet("00000001.pkt", 1);
  adjust = [](TestGateway& g) { g.paths->notCleanInbound = true; };
  {
    ReceiveEngine engine(context);
    ASSERT_EQ(Start(engine, false), S_OK);
    ASSERT_TRUE(engine.waitForEnd(20000));
  }
  // All three leftovers are there before and after the pass, so the sets match and only one pass
  // runs.
  EXPECT_EQ(lines.count("===== Run task:"), 1u);
  EXPECT_EQ(Stored(), 1u);
  ::close(held);
  for (const char* left : {"in/empty", "in/held.pkt", "in/00000001.pkt"}) fs::remove(dir / left);

  // The "archiver" of a bundle drops a new packet into the inbound: the set
  // of files changed, so a second pass takes it.
  std::string dropper = dir.write(
      "drop.sh", "#!/bin/sh\ncp '" + dir / "spare.pkt" + "' '" + dir / "in/00000099.pkt" + "'\nexit 1\n");
  ::chmod(dropper.c_str(), 0755);
  ASSERT_EQ(WriteTestPacket(dir / "spare.pkt", TestEchomail("AREA", 1, 99)), S_OK);
  // The decompressor script copies a spare packet into the inbound and exits 1, so the file set
  // changes during the pass.
  adjust = [dropper](TestGateway& g) { g.zip->decompressor = dropper; };
  dir.write("in/a.zip", "PK\x03\x04 looks like a zip to the magic");
  {
    ReceiveEngine engine(context);
    ASSERT_EQ(Start(engine, false), S_OK);
    ASSERT_TRUE(engine.waitForEnd(20000));
  }
  // Counted over both engines: one run before, two now.
  EXPECT_EQ(lines.count("===== Run task:"), 3u);
  EXPECT_EQ(Stored(), 2u);
}

TEST_F(ReceiveEngineTest, TheWatchdogEndsTheRunWhenTheWindowIsGone) {
  ReceiveEngine engine(context);
  ASSERT_EQ(Start(engine, true), S_OK);
  ASSERT_TRUE(lines.waitFor("... Waiting for new messages ..."));
  // With a 100 ms watchdog the closed window ends the run within the 5 s wait.
  browser->close();
  EXPECT_TRUE(engine.waitForEnd(5000));
  EXPECT_EQ(lines.count("User interrapt. Exit."), 1u);
  engine.stop();
}

TEST_F(ReceiveEngineTest, LookNowHasTheWatchdogAskAtOnceNotAtTheEndOfItsSlice) {
  // Without LookNow the watchdog would not ask again for ten minutes.
  context.timings.watchdogMs = 600000;
  ReceiveEngine engine(context);
  ASSERT_EQ(Start(engine, true), S_OK);
  ASSERT_TRUE(lines.waitFor("... Waiting for new messages ..."));
  // The window is still open, so the run must outlast the 300 ms wait.
  Watchdog::LookNow();  // the window is still there: the run goes on
  EXPECT_FALSE(engine.waitForEnd(300));
  browser->close();
  Watchdog::LookNow();
  EXPECT_TRUE(engine.waitForEnd(5000));
  EXPECT_EQ(lines.count("User interrapt. Exit."), 1u);
  engine.stop();
}

TEST_F(ReceiveEngineTest, AThreadThatDoesNotEndInTimeIsAbandoned) {
  // The archiver ignores the stop for longer than stop waits; the archiver
  // runner ends it after 5 seconds (TERM, then KILL).
  std::string stubborn = dir.write(
      "stubborn.sh", "#!/bin/sh\ntrap '' TERM\ntouch '" + dir / "started" + "'\nsleep 30\n");
  ::chmod(stubborn.c_str(), 0755);
  adjust = [stubborn](TestGateway& g) { g.zip->decompressor = stubborn; };
  dir.write("in/a.zip", "PK\x03\x04 looks like a zip to the magic");
  context.timings.stopWaitMs = 300;
  auto engine = std::make_unique<ReceiveEngine>(context);
  ASSERT_EQ(Start(*engine, false), S_OK);
  // Waits up to 20 s until the archiver has really started.
  for (int i = 0; i < 400 && !PathExists(dir / "started"); ++i) std::this_thread::sleep_for(50ms);
  engine->stop();
  EXPECT_EQ(engine->getState(), 0);
  EXPECT_TRUE(lines.isError("Fatal error: Terminated batched job."));
  // n marks where the lines of the first run end.
  size_t n = lines.all().size();
  // A new run starts at once; the abandoned thread ends by itself and its
  // lines no longer arrive.
  ASSERT_EQ(Start(*engine, false), S_OK);
  engine->stop();
  engine.reset();
  // Longer than the archiver runner's 5 s limit, so the abandoned thread has ended by now.
  std::this_thread::sleep_for(6s);
  std::vector<std::string> after = lines.all();
  // Exactly one start line after n, the one from the second run.
  EXPECT_EQ(std::count(after.begin() + static_cast<long>(n), after.end(), "Receive thread started..."), 1);
  EXPECT_TRUE(PathExists(dir / "in/a.zip")) << "a stopped file stays";
}

}  // namespace
}  // namespace qv::ftn

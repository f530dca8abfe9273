/*
 * Runs the receive thread and lets a controlling thread start, steer and stop it. start builds a
 * Run with a copy of the context, the wrapped progress sink, the loaded configuration and the
 * opened store, then hands a shared_ptr to Run::Thread so the Run stays alive even after the
 * engine lets go of it. The thread runs passes of every shema's task, repeats a pass while the
 * inbound file set changed, and in automatic mode then waits on a DirWatch and the wake event.
 * Callers reach it only through stopEvent, wake and the atomic flags; the summary and the done
 * flag go back under the Run's mutex.
 */
#include "ftn/engine/receive_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <system_error>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "ftn/core/ftn_time.h"
#include "ftn/core/packet_file.h"
#include "ftn/engine/guarded_sink.h"
#include "ftn/engine/watchdog.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/profile.h"
#include "platform/stop_event.h"

namespace qv::ftn {
namespace {

// How often a wait for new files looks at the stop event.
constexpr int kStopLookMs = 1000;

// The current time as the 25-character time text, without its line end.
std::string TimeLine() {
  std::string t = TimeText(std::time(nullptr));
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace

// Both the engine and the thread hold this by shared_ptr, so a detached thread keeps using it
// after stop has released the engine's copy.
struct ReceiveEngine::Run {
  // The caller's sink is wrapped in `sink` for the thread's lines, while the raw pointer is kept
  // apart for the purge.
  Run(const ReceiveContext& c, ProgressSink* progress) : context(c), sink(progress), original(progress) {}

  ReceiveContext context;
  GuardedSink sink;
  ProgressSink* original;  // handed to the automatic purge
  contract::WindowHandle owner = 0;
  ComPtr<contract::IQVBrowser> browser;
  StopEvent stopEvent;  // the thread is to end
  StopEvent wake;       // set with stopEvent and by requestPass: ends a wait
  // 1 from creation, 2 once the thread runs, 0 when it ends or when start fails; getState reads it
  // without a lock.
  std::atomic<int> state{1};
  std::atomic<bool> autoMode{false};
  std::atomic<bool> passRequested{false};
  std::atomic<bool> abandoned{false};  // stop() gave up waiting: `original` may be gone
  GatewayConfig config;
  std::unique_ptr<client::Store> store;

  // mu guards done and summary; cv is notified once done turns true.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool done = false;  // the thread has ended
  ReceiveSummary summary;

  bool stopped() const { return stopEvent.isSet(); }
  // Callers of summary() from other threads always get a whole copy, never a half-written one.
  void publish(const ReceiveSummary& s) {
    std::lock_guard<std::mutex> lock(mu);
    summary = s;
  }
  // A negative timeout waits without limit; the predicate overloads also cover spurious wakeups.
  bool waitDone(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu);
    if (timeoutMs < 0) {
      cv.wait(lock, [this] { return done; });
      return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done; });
  }
  bool isDone() const {
    std::lock_guard<std::mutex> lock(mu);
    return done;
  }

  // Every inbound directory of every task that exists now.
  std::vector<std::string> inboundDirectories() const {
    // Recomputed on each call from the configuration loaded at start, mapped through the context's
    // drive map.
    std::vector<std::string> dirs;
    for (size_t i = 0; i < config.shemas.size(); ++i)
      for (std::string& d : InboundDirectories(config.shemaTask(i), context.drives))
        dirs.push_back(std::move(d));
    return dirs;
  }

  void runTasks(InboundPass* pass, ReceiveSummary* s);
  DirWatch::Wake waitForWork(DirWatch* watch);
  void startAutomaticPurge();
  static void Thread(std::shared_ptr<Run> run);
};

void ReceiveEngine::Run::runTasks(InboundPass* pass, ReceiveSummary* s) {
  // One on/off pair per pass; a single pass gives the marks 1 then 0.
  sink.activity(true, true);
  for (size_t i = 0; i < config.shemas.size(); ++i) {
    ShemaTask task = config.shemaTask(i);
    sink.report(TimeLine());
    sink.report("===== Run task:");
    sink.report(task.shema->name);
    // A failed task sets both events, so the thread ends after this task and the remaining shemas
    // are never run.
    if (Failed(RunInboundTask(task, pass))) {
      stopEvent.set();
      wake.set();
      sink.reportError("===== Task failed. Run setup again.");
      ++s->tasksFailed;
    } else {
      sink.report("===== Task finished.");
      ++s->tasksFinished;
    }
    // Published after every task, so summary() shows progress while the pass is still running.
    s->counts = pass->counts;
    publish(*s);
    if (stopped()) break;
  }
  sink.activity(false, true);
}

// Waits at most autoWaitMs for a change in the watched directories, the
// wake event or the stop event. The watchdog sets only the stop event: the
// wait looks at it every second.
DirWatch::Wake ReceiveEngine::Run::waitForWork(DirWatch* watch) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once. With autoWaitMs 30000 the wait takes up to 30 slices of 1000 ms;
  // with 300 it takes one slice of 300 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(context.timings.autoWaitMs);
  for (;;) {
    if (stopped()) return DirWatch::kStopped;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return DirWatch::kTimeout;
    int slice = static_cast<int>(std::min<int64_t>(left.count(), kStopLookMs));
    // The wake descriptor ends the slice early; any result other than a timeout goes straight to
    // the caller.
    DirWatch::Wake w = watch->waitForChange(slice, wake.fd());
    if (w != DirWatch::kTimeout) return w;
  }
}

void ReceiveEngine::Run::startAutomaticPurge() {
  // An abandoned run skips the purge because `original` may no longer exist; without a purger, a
  // purger entry or autoRun on the first entry nothing starts either.
  if (!context.purger || abandoned || config.purgers.empty() || !config.purgers.front().autoRun)
    return;
  // The purger opens a store object of its own on the same directory.
  context.purger->startAutomaticPurge(owner, browser.get(), original, store.get());
}

void ReceiveEngine::Run::Thread(std::shared_ptr<Run> run) {
  Run& r = *run;
  r.sink.report("Receive thread started...");
  r.state = 2;
  // The watchdog sets stopEvent once the browser window is gone, checking every watchdogMs.
  Watchdog watchdog;
  watchdog.start(&r.stopEvent, r.browser.get(), r.context.timings.watchdogMs);

  ReceiveSummary s;
  InboundPass pass;
  pass.store = r.store.get();
  pass.progress = &r.sink;
  pass.stop = &r.stopEvent;
  pass.drives = r.context.drives;
  pass.logDir = r.context.logDir;
  pass.purger = r.context.purger;

  // `first` gives one round even without automatic mode.
  bool first = true;
  while (r.autoMode || first) {
    first = false;
    // Each round, including each wake-up in automatic mode, gets a new Tosser and so an empty
    // duplicate cache.
    Tosser tosser(r.store.get(), &r.sink);  // a fresh duplicate cache
    pass.tosser = &tosser;
    // Watching starts before the pass, so that no file arriving during it
    // is missed.
    DirWatch watch;
    if (r.autoMode)
      for (const std::string& d : r.inboundDirectories()) watch.add(d);

    // exchange clears the request at the moment it is taken, so a requestPass arriving during the
    // pass is kept for the next turn.
    while (r.passRequested.exchange(false)) {
      if (r.stopped()) break;
      // The pass is repeated only when files remain and their set changed. A held or empty file is
      // seen before and after, so the sets match and the loop ends; a packet dropped by an
      // archiver changes the set and gives a second pass.
      std::vector<std::string> before = InboundFileSet(r.inboundDirectories());
      ++s.passes;
      r.runTasks(&pass, &s);
      if (r.stopped()) break;
      r.sink.report("Checking for changes...");
      std::vector<std::string> after = InboundFileSet(r.inboundDirectories());
      if (!after.empty() && after != before) r.passRequested = true;
    }
    if (r.stopped()) {
      r.sink.report("User interrapt. Exit.");
      s.interrupted = true;
      break;
    }
    // The purge starts after the passes end and before any wait.
    r.startAutomaticPurge();
    // Without automatic mode, or once the window is gone, the thread ends after one round.
    if (!r.autoMode || !contract::BrowserWindowExists(r.browser.get())) break;

    r.sink.report(TimeLine());
    r.sink.report("... Waiting for new messages ...");
    // Directories that exist only after the pass are watched as well.
    for (const std::string& d : r.inboundDirectories()) watch.add(d);
    // The reset comes before the check of passRequested: a request made before the reset is seen
    // by the check, and one made after it sets wake again, which ends the wait.
    r.wake.reset();
    // continue restarts the round with a new tosser and watch.
    if (r.passRequested && !r.stopped()) continue;
    DirWatch::Wake w = r.waitForWork(&watch);
    if (r.stopped()) {
      r.sink.report("User interrapt. Exit.");
      s.interrupted = true;
      break;
    }
    if (w == DirWatch::kChanged) {
      r.sink.report("Wakeup on changes!");
      r.passRequested = true;
    } else if (w == DirWatch::kTimeout) {
      r.sink.report("Checking for changes.");
      r.passRequested = true;
    } else if (w != DirWatch::kStopped) {  // kStopped without stop: a requested pass
      r.sink.reportError("Unknown error on wait!");
      break;
    }
  }

  // Cleared so that getAuto reports false once the thread has ended.
  r.autoMode = false;
  r.sink.report("All tasks complete. Good bye!");
  r.sink.report(TimeLine());
  watchdog.stop();
  r.publish(s);
  r.state = 0;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    r.done = true;
  }
  r.cv.notify_all();
}

ReceiveContext ReceiveContext::ForProfile() {
  ReceiveContext c;
  c.drives = DriveMap::Default(ProfileDir());
  c.storeDir = ProfileStoreDir();
  c.logDir = ProfileLogsDir();
  return c;
}

ReceiveEngine::ReceiveEngine(ReceiveContext context) : context_(std::move(context)) {}

// stop leaves thread_ joined or detached; a std::thread that is still joinable when it is
// destroyed ends the program.
ReceiveEngine::~ReceiveEngine() { stop(); }

// The copy is taken under mu_, so the caller keeps the Run alive while it uses it even if stop
// resets run_.
std::shared_ptr<ReceiveEngine::Run> ReceiveEngine::current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return run_;
}

HRESULT ReceiveEngine::start(contract::WindowHandle owner, contract::IQVBrowser* browser,
                             ProgressSink* progress, bool autoMode) {
  // The mode is set before the try-lock, so it also reaches the running thread when another start
  // is in progress and this call returns S_FALSE.
  if (autoMode)
    if (std::shared_ptr<Run> run = current()) run->autoMode = true;
  std::unique_lock<std::mutex> startLock(startLock_, std::try_to_lock);
  if (!startLock.owns_lock()) return S_FALSE;

  // Stopping the old run moves its summary into last_, which is then reset for this run.
  stop();
  auto run = std::make_shared<Run>(context_, progress);
  run->autoMode = autoMode;
  {
    std::lock_guard<std::mutex> lock(mu_);
    run_ = run;
    last_ = ReceiveSummary();
  }
  // Undoes the start: state 0 and run_ cleared, so getState gives 0 and summary gives the empty
  // last_.
  auto fail = [&](HRESULT hr) {
    run->sink.reportError("Failed initialize receive thread.");
    run->state = 0;
    std::lock_guard<std::mutex> lock(mu_);
    run_.reset();
    return hr;
  };
  if (!browser) return fail(E_POINTER);
  browser->AddRef();
  run->browser = ComPtr<contract::IQVBrowser>(browser);
  run->owner = owner;
  if (!run->stopEvent.valid() || !run->wake.valid()) return fail(E_FAIL);
  if (context_.loadConfig)
    context_.loadConfig(&run->config);
  else
    run->config.load();

  std::string probe;
  // The code page converter must handle this pair before the thread starts; a failure ends the
  // start.
  if (Failed(ConvertCodePage(kCodePage866, kCodePageKoi8r, "\x8D", &probe))) return fail(E_FAIL);
  // The store is opened on the calling thread, so an open failure shows up as start's result and
  // as two error lines.
  HRESULT hr = client::Store::Open(context_.storeDir, ftn::StoredDupeKey, &run->store);
  if (Failed(hr)) {
    run->sink.reportError("Cannot open the mail store in '" + context_.storeDir +
                          "' (see 'qv store check').");
    return fail(hr);
  }

  // Set before the thread exists, so its first loop always runs a pass.
  run->passRequested = true;
  try {
    // std::thread throws std::system_error when it cannot start a thread.
    thread_ = std::thread(Run::Thread, run);
  } catch (const std::system_error&) {
    return fail(E_FAIL);
  }
  return S_OK;
}

void ReceiveEngine::stop() {
  std::shared_ptr<Run> run = current();
  if (!run) return;
  if (thread_.joinable()) {
    // A thread that has already ended is joined silently, so a stop after a normal end writes no
    // line.
    if (!run->isDone()) {
      run->stopEvent.set();
      run->autoMode = false;
      run->wake.set();
      if (run->waitDone(context_.timings.stopWaitMs)) {
        thread_.join();
        run->sink.report("Thread interrapted by user.");
      } else {
        // Set before detaching, so the still-running thread skips the purge that would use
        // `original`.
        run->abandoned = true;
        thread_.detach();
        run->sink.reportError("Fatal error: Terminated batched job.");
        // After the cut, lines from the abandoned thread no longer reach the caller's sink.
        run->sink.cut();
      }
    } else {
      thread_.join();
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  {
    // mu_ is taken first and run->mu inside it.
    std::lock_guard<std::mutex> runLock(run->mu);
    last_ = run->summary;
  }
  run_.reset();
}

int ReceiveEngine::getState() const {
  std::shared_ptr<Run> run = current();
  return run ? run->state.load() : 0;
}

HRESULT ReceiveEngine::requestPass() {
  std::shared_ptr<Run> run = current();
  // A Run whose thread has ended takes no request: S_FALSE.
  if (!run || run->isDone()) return S_FALSE;
  run->passRequested = true;
  run->wake.set();
  return S_OK;
}

bool ReceiveEngine::getAuto() const {
  std::shared_ptr<Run> run = current();
  return run && run->autoMode;
}

bool ReceiveEngine::waitForEnd(int timeoutMs) const {
  std::shared_ptr<Run> run = current();
  // With no Run there is nothing to wait for: true.
  return !run || run->waitDone(timeoutMs);
}

// During a run the Run's own summary is returned; otherwise the one saved by stop, or the empty
// one after a failed start.
ReceiveSummary ReceiveEngine::summary() const {
  std::shared_ptr<Run> run = current();
  if (!run) {
    std::lock_guard<std::mutex> lock(mu_);
    return last_;
  }
  std::lock_guard<std::mutex> lock(run->mu);
  return run->summary;
}

}  // namespace qv::ftn

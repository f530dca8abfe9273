/*
 * Runs the purger on a thread of its own. start() checks its arguments, takes the start lock and
 * stops any earlier run. It then fills a shared Run with a browser reference, its own store
 * object, the loaded configuration and the current time, and launches Thread with it. Thread runs
 * the jobs until the stop event is set, marks the shared completed flag only when not stopped, and
 * releases what it holds before publishing done and setting ended. stop() sets the stop event and
 * waits; it joins the thread, or cuts the sink and detaches it when the wait runs out.
 */
#include "ftn/engine/purger_engine.h"

#include <ctime>
#include <system_error>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/guarded_sink.h"
#include "ftn/engine/purge_job.h"
#include "ftn/engine/watchdog.h"
#include "host/client/query_interface.h"
#include "platform/stop_event.h"

namespace qv::ftn {

const GUID IID_IPurgerEngine = GuidOf("{219BA293-4E88-449E-A44E-9391D42E22C2}");

// What one run owns. The thread holds it, so a thread that stop() abandoned
// keeps everything it uses.
struct PurgerEngine::Run {
  Run(ProgressSink* progress, std::shared_ptr<std::atomic<bool>> flag)
      : sink(progress), completed(std::move(flag)) {}

  GuardedSink sink;
  contract::WindowHandle owner = 0;  // remembered only
  ComPtr<contract::IQVBrowser> browser;
  std::unique_ptr<client::Store> store;  // this run's own object on the store
  GatewayConfig config;
  int64_t now = 0;  // Unix seconds: the cutoff of the jobs
  int watchdogSliceMs = 6000;
  StopEvent stopEvent;
  // The thread's last acts: done (which orders everything before it for the
  // waiter that reads it) and then the event that wakes waiters.
  std::atomic<bool> done{false};
  StopEvent ended;
  std::shared_ptr<std::atomic<bool>> completed;

  // Acquire pairs with the release store in Thread, so a waiter that sees done also sees
  // everything the thread released before it.
  bool isDone() const { return done.load(std::memory_order_acquire); }
  bool waitDone(int timeoutMs) const {
    // The event only wakes waiters; done is read again afterwards because the wait may time out.
    if (!isDone()) ended.wait(timeoutMs);
    return isDone();
  }
};

void PurgerEngine::Thread(std::shared_ptr<Run> run) {
  Run& r = *run;
  r.sink.report("Purger thread started...");
  Watchdog watchdog;
  // The watchdog gets the stop event and the browser, so it can stop the run when the window is
  // gone.
  watchdog.start(&r.stopEvent, r.browser.get(), r.watchdogSliceMs);
  r.sink.activity(true, false);

  // Jobs are built on this thread from the run's own configuration and start time.
  for (const PurgeJob& job : MakePurgeJobs(r.config, r.now)) {
    if (r.stopEvent.isSet()) break;
    RunPurgeJob(r.store.get(), job, r.stopEvent, &r.sink);
  }
  // A run stopped by the user or the watchdog leaves completed false, so the next automatic start
  // runs again.
  if (!r.stopEvent.isSet()) r.completed->store(true);

  r.sink.report("Purger thread exit.");
  r.sink.activity(false, false);
  watchdog.stop();
  // Released here rather than with the Run, which the engine or a waiter may still hold.
  r.store.reset();
  r.config.clear();
  r.browser.reset();  // last: its release tells that the run holds nothing more
  r.done.store(true, std::memory_order_release);
  r.ended.set();
}

PurgerEngine& PurgerEngine::Instance() {
  // A function-local static, made once on the first call; Create's single reference keeps it until
  // the program ends.
  static ComPtr<PurgerEngine> engine = Create();
  return *engine.get();
}

ComPtr<PurgerEngine> PurgerEngine::Create(PurgerContext context) {
  return ComPtr<PurgerEngine>(new PurgerEngine(std::move(context)));
}

PurgerEngine::PurgerEngine(PurgerContext context)
    : context_(std::move(context)), completed_(std::make_shared<std::atomic<bool>>(false)) {}

PurgerEngine::~PurgerEngine() {
  // The sink of a run still alive may be gone with the program's end.
  if (std::shared_ptr<Run> run = current()) run->sink.cut();
  stop();
}

HRESULT PurgerEngine::QueryInterface(const GUID& iid, void** out) {
  return client::AnswerInterface(static_cast<IPurgerEngine*>(this), iid, {&IID_IPurgerEngine}, out);
}

uint32_t PurgerEngine::AddRef() { return refs_.AddRefImpl(); }

uint32_t PurgerEngine::Release() {
  uint32_t n = refs_.ReleaseImpl();
  if (n == 0) delete this;
  return n;
}

std::shared_ptr<PurgerEngine::Run> PurgerEngine::current() const {
  // Copies the shared pointer under mu_, so callers use the Run without holding the lock.
  std::lock_guard<std::mutex> lock(mu_);
  return run_;
}

HRESULT PurgerEngine::start(contract::WindowHandle owner, contract::IQVBrowser* browser,
                            ProgressSink* progress, client::Store* store, int manual) {
  // A completed run turns an automatic start away before the arguments are even checked.
  if (completed_->load() && manual == 0) return S_OK;
  if (!browser || !store) return E_FAIL;
  // try_to_lock lets an overlapping start answer S_FALSE at once instead of waiting.
  std::unique_lock<std::mutex> lock(startLock_, std::try_to_lock);
  if (!lock.owns_lock()) return S_FALSE;

  // Called while the start lock is held, so no other start can come in between.
  stop();
  state_ = 1;
  auto run = std::make_shared<Run>(progress, completed_);
  run->owner = owner;
  // The reference taken here is given back when Thread resets the browser.
  browser->AddRef();
  run->browser = ComPtr<contract::IQVBrowser>(browser);
  run->watchdogSliceMs = context_.watchdogSliceMs;
  run->now = context_.now ? context_.now() : static_cast<int64_t>(std::time(nullptr));
  HRESULT hr = run->stopEvent.valid() && run->ended.valid() ? S_OK : E_FAIL;
  if (Succeeded(hr)) hr = client::Store::Open(store->directory(), ftn::StoredDupeKey, &run->store);
  if (Succeeded(hr))
    hr = context_.loadConfig ? context_.loadConfig(&run->config) : run->config.load();
  if (Succeeded(hr)) {
    // thread_ and run_ are set together under mu_, so isRunning and current() never see only one
    // of them.
    std::lock_guard<std::mutex> guard(mu_);
    try {
      thread_ = std::thread(Thread, run);
      run_ = run;
    } catch (const std::system_error&) {
      hr = E_FAIL;
    }
  }
  if (Failed(hr)) {
    run->sink.reportError("Failed initialize receive thread.");
    // Finds no run_ here, so it only sets the state back to 0.
    stop();
    return E_FAIL;
  }
  state_ = 0;  // from now on the thread speaks for the state
  return S_OK;
}

HRESULT PurgerEngine::stop() {
  std::lock_guard<std::mutex> serial(stopLock_);
  std::shared_ptr<Run> run = current();
  bool abandon = false;
  if (run && !run->isDone()) {
    run->stopEvent.set();
    if (run->waitDone(context_.stopWaitMs)) {
      run->sink.reportError("Thread interrapted by user.");
    } else {
      run->sink.reportError("Fatal error: Terminated batched job.");
      run->sink.cut();
      abandon = true;
    }
  }
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(mu_);
    // The thread is taken out under mu_ and joined outside it, so isRunning and current() are not
    // blocked during the join.
    thread = std::move(thread_);
    run_.reset();
  }
  if (thread.joinable()) {
    if (abandon) thread.detach();
    else thread.join();
  }
  state_ = 0;
  return E_FAIL;
}

HRESULT PurgerEngine::isRunning(int* out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> guard(mu_);
  // A joinable thread answers 2 until it has set done, then 0; with no thread, state_ answers 1
  // during a start and 0 otherwise.
  if (thread_.joinable()) *out = run_ && !run_->isDone() ? 2 : 0;
  else *out = state_.load();
  return S_OK;
}

bool PurgerEngine::stopRequested() const {
  std::shared_ptr<Run> run = current();
  return run && run->stopEvent.isSet();
}

bool PurgerEngine::waitForEnd(int timeoutMs) const {
  std::shared_ptr<Run> run = current();
  return !run || run->waitDone(timeoutMs);
}

HRESULT PurgerEngine::stopPurge() {
  stop();
  return S_OK;
}

HRESULT PurgerEngine::startAutomaticPurge(contract::WindowHandle owner, contract::IQVBrowser* browser,
                                          ProgressSink* progress, client::Store* store) {
  int state = 0;
  isRunning(&state);
  // A start in progress or a live thread turns the automatic start away.
  if (state != 0) return S_FALSE;
  return start(owner, browser, progress, store, 0);
}

}  // namespace qv::ftn

// PurgerEngine: the process-wide owner of the purger thread, which removes
// old and ignored messages from the area folders of every store root folder
// that the gateway's shemas use (the rules and lines: purge_job.h).
//
// A run is started by hand ("Run &Purger", manual 1) or after a receive
// pass (manual 0, through PurgeHook). An automatic start does nothing once a
// run has completed without being stopped: the automatic purge runs at most
// once while the program runs, unless it was stopped. A second start while
// a run is alive stops that run first; two starts that overlap are kept
// apart by the start lock (the loser gets S_FALSE). A watchdog beside the
// thread stops the run once the client's window is gone.
//
//   PurgerEngine& purger = PurgerEngine::Instance();
//   purger.start(0, browser, &progress, store, 1);
//   purger.waitForEnd(-1);
//
// The thread's lines, in order: "Purger thread started...", per job and
// folder the lines of purge_job.h, "Purger thread exit.". stop() on a live
// thread adds "Thread interrapted by user." (or, when the thread did not end
// in time, "Fatal error: Terminated batched job.") as report lines, which
// also bring a progress window to the front.
//
// start, stop and the PurgeHook operations may be called from any thread
// (the user interface, the receive thread); isRunning, stopRequested and
// waitForEnd as well.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ftn/config/gateway_config.h"
#include "ftn/engine/purge_hook.h"
#include "contract/browser.h"
#include "host/client/store.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// The engine's interface, {219BA293-4E88-449E-A44E-9391D42E22C2}; its
// operations stand in this order after those of IUnknown.
extern const GUID IID_IPurgerEngine;

class IPurgerEngine : public IUnknown {
 public:
  // Starts a run: see PurgerEngine::start.
  virtual HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser,
                        ProgressSink* progress, client::Store* store, int manual) = 0;
  // Stops a run; answers E_FAIL always (callers ignore it).
  virtual HRESULT stop() = 0;
  // *out: 2 while the thread is alive, 0 after it ended, and 1 while a start
  // is in progress. S_OK; E_POINTER for null out.
  virtual HRESULT isRunning(int* out) = 0;
};

// The waits of the engine and where its configuration comes from (tests
// make the waits short and give their own configuration).
struct PurgerContext {
  int watchdogSliceMs = 6000;  // how often the watchdog asks for the window
  int stopWaitMs = 600000;     // how long stop() waits for the thread
  // Loads the configuration of a run; empty: GatewayConfig::load().
  std::function<HRESULT(GatewayConfig*)> loadConfig;
  // The current time in Unix seconds for the cutoff; empty: the clock.
  std::function<int64_t()> now;
};

class PurgerEngine final : public IPurgerEngine, public PurgeHook {
 public:
  // The process-wide engine, made on first use; it lives until the program
  // ends (a run still alive then is stopped).
  static PurgerEngine& Instance();

  // A fresh engine with its own completed flag (tests, or a program that
  // wants one of its own). Starts with one reference.
  static ComPtr<PurgerEngine> Create(PurgerContext context = {});

  // IUnknown: answers IID_IUnknown and IID_IPurgerEngine.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // Starts a run:
  //  1. manual 0 after a run that completed without being stopped: S_OK,
  //     nothing done;
  //  2. no browser or no store: E_FAIL;
  //  3. another start in progress (the start lock is held): S_FALSE;
  //  4. stops an earlier run (as stop()), keeps the browser and the progress
  //     sink (may be null; it must outlive the run), opens its own object on
  //     the store's directory, loads the configuration, and starts the
  //     thread: S_OK.
  // On a failure of step 4 the report line "Failed initialize receive
  // thread." and E_FAIL. The owner window is only remembered.
  HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser, ProgressSink* progress,
                client::Store* store, int manual) override;

  // On a live thread: sets the stop event and waits for the thread up to
  // stopWaitMs (10 minutes). It ended: "Thread interrapted by user."; it did
  // not: the thread is abandoned to end by itself (its lines no longer
  // reach the sink) and "Fatal error: Terminated batched job.". Then the
  // run's objects are released and the state is 0. Answers E_FAIL always.
  HRESULT stop() override;

  HRESULT isRunning(int* out) override;

  // PurgeHook: stop(); start(..., manual 0) when isRunning gives 0, else
  // S_FALSE.
  HRESULT stopPurge() override;
  HRESULT startAutomaticPurge(contract::WindowHandle owner, contract::IQVBrowser* browser,
                              ProgressSink* progress, client::Store* store) override;

  // True when a run ended without being stopped (never cleared).
  bool completed() const { return completed_->load(); }
  // True while the current run's stop event is set.
  bool stopRequested() const;
  // Waits until the current run's thread has ended (timeoutMs < 0: without
  // limit). True when no thread is alive.
  bool waitForEnd(int timeoutMs) const;

 private:
  struct Run;
  explicit PurgerEngine(PurgerContext context);
  ~PurgerEngine();
  std::shared_ptr<Run> current() const;
  static void Thread(std::shared_ptr<Run> run);

  RefCounted refs_;
  PurgerContext context_;
  // Shared with the runs: a thread abandoned by stop() may outlive the engine.
  std::shared_ptr<std::atomic<bool>> completed_;
  std::atomic<int> state_{0};  // 0 idle, 1 starting; a live thread answers 2
  std::mutex startLock_;
  std::mutex stopLock_;     // one stop at a time
  mutable std::mutex mu_;   // guards run_ and thread_
  std::shared_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace qv::ftn

// ReceiveEngine ("CITosser"): the process-wide owner of the receive thread,
// which takes what waits in the inbound directories of every shema, unpacks
// it, stores its messages and reports every step as progress lines.
//
// One receive thread runs at a time. It does one pass over every shema's
// task ("&Receive All") or, in automatic mode ("&Auto Receive All"), keeps
// waiting for new files after each pass: it wakes when a file is closed
// after writing in, or moved into, an inbound directory, and at the latest
// after 30 seconds. A pass is repeated at once while files are left in the
// inbound directories and their set changed during the pass (files that
// nothing can be done with, such as one held by another program, do not
// make it spin). A watchdog beside the thread ends it once the client's
// window is gone.
//
//   ReceiveEngine engine(ReceiveContext::ForProfile());
//   engine.start(0, browser, &progress, /*autoMode=*/false);
//   engine.waitForEnd(-1);
//   engine.stop();  // joins and releases
//
// The thread and its callers meet only through the stop event, the
// requested pass, the automatic mode and the progress sink. The engine's
// operations are meant for one controlling thread (the user interface);
// getState, getAuto, summary and waitForEnd may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ftn/config/gateway_config.h"
#include "ftn/engine/inbound_task.h"
#include "ftn/engine/purge_hook.h"
#include "contract/browser.h"
#include "host/client/store.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// The waits of the engine, in milliseconds (tests make them short).
struct ReceiveTimings {
  int watchdogMs = 6000;    // how often the watchdog asks for the window
  int autoWaitMs = 30000;   // the longest wait for new files in automatic mode
  int stopWaitMs = 600000;  // how long stop waits for the thread to end
};

// What the engine needs of the program it runs in.
struct ReceiveContext {
  DriveMap drives;       // turns path and program settings into native paths
  std::string storeDir;  // the mail store
  std::string logDir;    // where the archivers' output goes; "" discards it
  // The purger to stop before each packet is stored and to start after a
  // pass when PURGER_AUTO is on; may be null. It must outlive the engine.
  PurgeHook* purger = nullptr;
  // Loads the configuration at start; empty: GatewayConfig::load().
  std::function<HRESULT(GatewayConfig*)> loadConfig;
  ReceiveTimings timings;

  // The current profile's drive map, Store and Logs directories.
  static ReceiveContext ForProfile();
};

// What a run of the thread did (so far).
struct ReceiveSummary {
  size_t tasksFinished = 0;  // "===== Task finished."
  size_t tasksFailed = 0;    // "===== Task failed. Run setup again."
  size_t passes = 0;
  ReceiveCounts counts;
  bool interrupted = false;  // the thread ended on its stop event
};

class ReceiveEngine {
 public:
  explicit ReceiveEngine(ReceiveContext context);
  // Stops a running thread (as stop does).
  ~ReceiveEngine();
  ReceiveEngine(const ReceiveEngine&) = delete;
  ReceiveEngine& operator=(const ReceiveEngine&) = delete;

  // Starts the receive thread. With autoMode the mode is set first (also on
  // a thread already running). Another start in progress: S_FALSE, nothing
  // done. Otherwise a running thread is stopped as by stop(), the
  // configuration is loaded, the code page converter checked and the store
  // opened; then the thread starts with a pass requested: S_OK. On a
  // failure the error line "Failed initialize receive thread." and the
  // failure (E_POINTER without a browser). `progress` (may be null) must
  // outlive the run; the browser is held while the thread runs.
  HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser, ProgressSink* progress,
                bool autoMode);

  // On a live thread: sets its stop event, clears the automatic mode and
  // waits for it up to stopWaitMs (an archiver that runs is ended within
  // seconds). When it ended: "Thread interrapted by user."; when not: the
  // thread is abandoned to end by itself (its lines no longer reach the
  // sink) and "Fatal error: Terminated batched job." (error). Then the
  // thread's objects are released and the state is 0.
  void stop();

  // 0 stopped, 1 starting, 2 while the thread is alive.
  int getState() const;
  // Asks a live thread for one more pass (it wakes from its wait at once).
  // S_OK when a live thread took it, S_FALSE when there was none.
  HRESULT requestPass();
  // The automatic mode of the current run.
  bool getAuto() const;

  // Waits until the thread has ended (timeoutMs < 0: without limit). True
  // when no thread is alive.
  bool waitForEnd(int timeoutMs) const;
  // The counts of the current or last run.
  ReceiveSummary summary() const;

 private:
  struct Run;
  std::shared_ptr<Run> current() const;

  ReceiveContext context_;
  std::mutex startLock_;
  mutable std::mutex mu_;  // guards run_ and last_
  std::shared_ptr<Run> run_;
  std::thread thread_;
  ReceiveSummary last_;
};

}  // namespace qv::ftn

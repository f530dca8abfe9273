// Watchdog: the thread beside a worker that ends the worker's run once the
// mail client's window is gone. It waits on the run's stop event in slices;
// after each slice that ends without the event it asks the browser for its
// window, and when there is none it sets the stop event and ends. It also
// ends as soon as the stop event is set or stop() is called. A host that
// knows its window went away calls LookNow(), and every watchdog asks at
// once instead of at the end of its slice.
//
//   Watchdog dog;
//   dog.start(&run.stopEvent, browser, 6000);
//   ... the worker runs, testing run.stopEvent ...
//   dog.stop();
#pragma once

#include <atomic>
#include <thread>

#include "contract/browser.h"
#include "platform/com.h"
#include "platform/status.h"
#include "platform/stop_event.h"

namespace qv::ftn {

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() { stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts the thread, which holds a reference to the browser while it
  // runs; `stop` must outlive it (until stop()). E_FAIL when the thread
  // cannot be made or a watchdog already runs; E_POINTER for a null stop
  // event or browser.
  HRESULT start(StopEvent* stop, contract::IQVBrowser* browser, int sliceMs);
  // Ends the thread and waits for it; nothing when none runs.
  void stop();

  // Every running watchdog of the process asks for its window now (and
  // sets its run's stop event when the window is gone). Any thread.
  static void LookNow();

 private:
  StopEvent wake_;  // set by stop() (ending_) and by LookNow()
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace qv::ftn

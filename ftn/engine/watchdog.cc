/*
 * Runs one thread per worker run that checks the browser window once per slice and sets the run's
 * stop event when the window is gone. A process-wide list of wake events, guarded by one mutex,
 * lets LookNow rouse every thread at once. start adds the wake to the list before the thread
 * exists. stop, after the join, or a failed thread creation removes it, so the list holds only
 * wakes of watchdogs that are starting or running.
 */
#include "ftn/engine/watchdog.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace qv::ftn {
namespace {

// The watchdogs whose thread runs, for LookNow.
std::mutex& LiveLock() {
  static std::mutex mu;
  return mu;
}
std::vector<StopEvent*>& LiveWakes() {
  static std::vector<StopEvent*> wakes;
  return wakes;
}

void Forget(StopEvent* wake) {
  std::lock_guard<std::mutex> lock(LiveLock());
  auto& v = LiveWakes();
  v.erase(std::remove(v.begin(), v.end(), wake), v.end());
}

}  // namespace

HRESULT Watchdog::start(StopEvent* stop, contract::IQVBrowser* browser, int sliceMs) {
  if (!stop || !browser) return E_POINTER;
  // A watchdog that already runs, or whose wake event could not be made, cannot start.
  if (thread_.joinable() || !wake_.valid()) return E_FAIL;
  wake_.reset();
  ending_ = false;
  ComPtr<contract::IQVBrowser> held(browser);
  browser->AddRef();
  {
    std::lock_guard<std::mutex> lock(LiveLock());
    LiveWakes().push_back(&wake_);
  }
  try {
    thread_ = std::thread([this, stop, held = std::move(held), sliceMs] {
      for (;;) {
        // 1: the run's stop event; 2: stop() or LookNow(); 0: a slice passed.
        int woke = WaitReadable(stop->fd(), wake_.fd(), sliceMs);
        // A wait error ends the thread without setting the stop event.
        if (woke == 1 || woke < 0) return;
        if (woke == 2) {
          wake_.reset();
          if (ending_) return;  // read after the reset: a stop() is never lost
        }
        if (!contract::BrowserWindowExists(held.get())) {
          stop->set();
          return;
        }
      }
    });
  } catch (const std::system_error&) {
    Forget(&wake_);
    return E_FAIL;
  }
  return S_OK;
}

void Watchdog::stop() {
  if (!thread_.joinable()) return;
  ending_ = true;
  wake_.set();
  thread_.join();
  // Removed only after the join, so a concurrent LookNow may still set this wake, but never after
  // it is forgotten.
  Forget(&wake_);
}

void Watchdog::LookNow() {
  std::lock_guard<std::mutex> lock(LiveLock());
  for (StopEvent* wake : LiveWakes()) wake->set();
}

}  // namespace qv::ftn

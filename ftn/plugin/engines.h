// The gateway's three process-wide engines as its commands drive them: the
// receive engine, the purger engine and the progress window. Each is made on
// first use and kept until the library is unloaded (or release()), when the
// engines' threads are stopped and joined.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "ftn/engine/purge_hook.h"
#include "ftn/engine/receive_engine.h"
#include "ftn/plugin/progress_window.h"
#include "contract/browser.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::client {
class Store;
}

namespace qv::ftn {

// The receive engine: one receive thread, a single pass or automatic.
class ReceiveControl {
 public:
  virtual ~ReceiveControl() = default;
  // Starts the thread (autoMode: Auto Receive All). Refuses to start
  // without a browser.
  virtual HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser,
                        ProgressSink* progress, bool autoMode) = 0;
  // Stops a live thread and waits for it.
  virtual void stop() = 0;
  // 0 idle, 1 starting, 2 running.
  virtual int getState() const = 0;
  // True while Auto Receive All is on.
  virtual bool getAuto() const = 0;
  // The counts of the current or last run (none by default).
  virtual ReceiveSummary summary() const { return {}; }
};

// The purger engine: one purger thread.
class PurgerControl {
 public:
  virtual ~PurgerControl() = default;
  virtual HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser,
                        ProgressSink* progress, client::Store* store, int manual) = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // True when the last run went through without being stopped.
  virtual bool completed() const { return false; }
  // What the receive thread asks of the purger (null: nothing).
  virtual PurgeHook* purgeHook() { return nullptr; }
};

class GatewayEngines {
 public:
  // The receive engine's maker gets the purger engine (may be null).
  using ReceiveMaker = std::function<HRESULT(PurgerControl*, std::unique_ptr<ReceiveControl>*)>;
  using PurgerMaker = std::function<HRESULT(std::unique_ptr<PurgerControl>*)>;

  // The library's engines.
  static GatewayEngines& Instance();

  // Stops and releases the engines.
  ~GatewayEngines();

  // The engine, made on first use. A failure of making it is answered and
  // *out is null.
  HRESULT receive(ReceiveControl** out);
  HRESULT purger(PurgerControl** out);
  // The progress window object (its window exists from the first open()).
  ProgressWindow& progress();

  // The receive engine when it exists, else null (no engine is made).
  ReceiveControl* receiveIfMade();
  PurgerControl* purgerIfMade();
  // The progress window when it was made, else null.
  ProgressWindow* progressIfMade();

  // Stops and releases every engine; the next use makes them again.
  void release();

  // Replaces how the engines are made (tests; the desktop later). Empty
  // makers restore the built-in ones. Releases the current engines first.
  void setMakers(ReceiveMaker receive, PurgerMaker purger,
                 std::function<std::unique_ptr<ProgressWindow>()> progress = {});

 private:
  GatewayEngines() = default;

  std::mutex mu_;
  ReceiveMaker receiveMaker_;
  PurgerMaker purgerMaker_;
  std::function<std::unique_ptr<ProgressWindow>()> progressMaker_;
  std::unique_ptr<ReceiveControl> receive_;
  std::unique_ptr<PurgerControl> purger_;
  std::unique_ptr<ProgressWindow> progress_;
};

}  // namespace qv::ftn

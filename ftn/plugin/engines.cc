/*
 * Builds and owns, once per process, the receive engine, the purger engine and the progress
 * window. Each is made on first request by an installed maker or by this library's own. The purger
 * is requested before the receive engine, so the receive engine can be given the purger's hook; a
 * missing purger leaves that hook null. release takes all three out under the lock, then stops the
 * engines outside it before any is destroyed. setMakers releases first, so later requests build
 * with the new makers.
 */
#include "ftn/plugin/engines.h"

#include "ftn/engine/purger_engine.h"
#include "ftn/engine/receive_engine.h"

namespace qv::ftn {

namespace {

// The receive engine of this library, which stops the library's purger
// before it stores messages and starts its automatic run after a pass.
class BuiltinReceive final : public ReceiveControl {
 public:
  explicit BuiltinReceive(PurgeHook* purger) : engine_(Context(purger)) {}
  HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser, ProgressSink* progress,
                bool autoMode) override {
    return engine_.start(owner, browser, progress, autoMode);
  }
  void stop() override { engine_.stop(); }
  int getState() const override { return engine_.getState(); }
  bool getAuto() const override { return engine_.getAuto(); }
  ReceiveSummary summary() const override { return engine_.summary(); }

 private:
  static ReceiveContext Context(PurgeHook* purger) {
    ReceiveContext c = ReceiveContext::ForProfile();
    c.purger = purger;
    return c;
  }
  ReceiveEngine engine_;
};

HRESULT MakeBuiltinReceive(PurgerControl* purger, std::unique_ptr<ReceiveControl>* out) {
  *out = std::make_unique<BuiltinReceive>(purger ? purger->purgeHook() : nullptr);
  return S_OK;
}

// The purger engine of this library: its own engine object, so that the
// library's unload ends its thread.
class BuiltinPurger final : public PurgerControl {
 public:
  explicit BuiltinPurger(ComPtr<PurgerEngine> engine) : engine_(std::move(engine)) {}
  // Stopping before the reference is dropped ends the engine's thread when the wrapper goes.
  ~BuiltinPurger() override { engine_->stop(); }
  HRESULT start(contract::WindowHandle owner, contract::IQVBrowser* browser, ProgressSink* progress,
                client::Store* store, int manual) override {
    return engine_->start(owner, browser, progress, store, manual);
  }
  void stop() override { engine_->stop(); }
  bool isRunning() const override {
    // isRunning reports through an int. Any nonzero value counts as running, and 0 stays if the
    // call leaves it unset.
    int state = 0;
    engine_->isRunning(&state);
    return state != 0;
  }
  bool completed() const override { return engine_->completed(); }
  // The engine itself serves as the hook, so the hook is valid while this wrapper holds the
  // engine.
  PurgeHook* purgeHook() override { return engine_.get(); }

 private:
  ComPtr<PurgerEngine> engine_;
};

HRESULT MakeBuiltinPurger(std::unique_ptr<PurgerControl>* out) {
  ComPtr<PurgerEngine> engine = PurgerEngine::Create();
  if (!engine) return E_OUTOFMEMORY;
  *out = std::make_unique<BuiltinPurger>(std::move(engine));
  return S_OK;
}

ConsoleProgressView& ConsoleView() {
  static ConsoleProgressView view;
  return view;
}

}  // namespace

GatewayEngines& GatewayEngines::Instance() {
  // Destroyed when the library is unloaded (or the program ends).
  static GatewayEngines engines;
  return engines;
}

GatewayEngines::~GatewayEngines() { release(); }

HRESULT GatewayEngines::receive(ReceiveControl** out) {
  *out = nullptr;
  PurgerControl* purgerEngine = nullptr;
  // Called before mu_ is taken, because purger() locks mu_ itself and std::mutex is not recursive.
  // Its failure is ignored and leaves purgerEngine null.
  purger(&purgerEngine);  // the receive thread drives the purger; may be missing
  std::lock_guard<std::mutex> lock(mu_);
  if (!receive_) {
    HRESULT hr = receiveMaker_ ? receiveMaker_(purgerEngine, &receive_)
                               : MakeBuiltinReceive(purgerEngine, &receive_);
    // A maker that reports success but makes nothing counts as E_FAIL. While receive_ stays empty,
    // the next call tries again.
    if (Failed(hr) || !receive_) return Failed(hr) ? hr : E_FAIL;
  }
  *out = receive_.get();
  return S_OK;
}

HRESULT GatewayEngines::purger(PurgerControl** out) {
  std::lock_guard<std::mutex> lock(mu_);
  *out = nullptr;
  if (!purger_) {
    HRESULT hr = purgerMaker_ ? purgerMaker_(&purger_) : MakeBuiltinPurger(&purger_);
    if (Failed(hr) || !purger_) return Failed(hr) ? hr : E_FAIL;
  }
  *out = purger_.get();
  return S_OK;
}

ProgressWindow& GatewayEngines::progress() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!progress_) {
    // A maker that returns null falls back to the console view.
    progress_ = progressMaker_ ? progressMaker_() : nullptr;
    if (!progress_) progress_ = std::make_unique<ProgressWindow>(&ConsoleView());
  }
  return *progress_;
}

// These IfMade getters never create anything. They return null before the first successful request
// or after release.
ReceiveControl* GatewayEngines::receiveIfMade() {
  std::lock_guard<std::mutex> lock(mu_);
  return receive_.get();
}

PurgerControl* GatewayEngines::purgerIfMade() {
  std::lock_guard<std::mutex> lock(mu_);
  return purger_.get();
}

ProgressWindow* GatewayEngines::progressIfMade() {
  std::lock_guard<std::mutex> lock(mu_);
  return progress_.get();
}

void GatewayEngines::release() {
  std::unique_ptr<ReceiveControl> receive;
  std::unique_ptr<PurgerControl> purger;
  std::unique_ptr<ProgressWindow> progress;
  {
    std::lock_guard<std::mutex> lock(mu_);
    receive = std::move(receive_);
    purger = std::move(purger_);
    progress = std::move(progress_);
  }
  // The threads write into the window: stop them before it goes.
  if (receive) receive->stop();
  if (purger) purger->stop();
  receive.reset();
  // The engines are destroyed here, before progress leaves scope at the end of the function, so
  // the window outlives their threads.
  purger.reset();
}

void GatewayEngines::setMakers(ReceiveMaker receive, PurgerMaker purger,
                               std::function<std::unique_ptr<ProgressWindow>()> progress) {
  // Runs before mu_ is taken, since release locks mu_ itself. Engines made by the old makers are
  // stopped and dropped.
  release();
  std::lock_guard<std::mutex> lock(mu_);
  receiveMaker_ = std::move(receive);
  purgerMaker_ = std::move(purger);
  progressMaker_ = std::move(progress);
}

}  // namespace qv::ftn

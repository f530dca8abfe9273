// GuardedSink: the progress sink that a worker thread writes through. It
// forwards every line to the caller's sink until cut() is called; a worker
// that its engine abandoned (it did not end in time) must never reach a sink
// that its owner may have destroyed meanwhile. Safe from any thread.
#pragma once

#include <mutex>
#include <string_view>

#include "platform/ui_port.h"

namespace qv::ftn {

class GuardedSink final : public ProgressSink {
 public:
  // `target` may be null: then lines go nowhere.
  explicit GuardedSink(ProgressSink* target) : target_(target) {}

  void report(std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (target_) target_->report(line);
  }
  void reportError(std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (target_) target_->reportError(line);
  }
  void activity(bool on, bool receive) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (target_) target_->activity(on, receive);
  }
  // From now on nothing is forwarded; waits for a line being forwarded.
  void cut() {
    std::lock_guard<std::mutex> lock(mu_);
    target_ = nullptr;
  }

 private:
  std::mutex mu_;
  ProgressSink* target_;
};

}  // namespace qv::ftn

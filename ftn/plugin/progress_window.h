// ProgressWindow: the gateway's small log window "Nodeway progress", into
// which the receive and purger threads write. The object keeps the window's
// state and text; what shows it is a ProgressView (the console prints the
// lines now, a desktop window later). Worker threads only append, report
// and signal activity; those hand a copy of the text to the window and
// return at once.
//
// The window exists from the first open() until the library is unloaded;
// the user only hides it. Its text is emptied before an append once the
// text has reached the clearing threshold, half of the text limit.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/extension.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// {B56DE9BB-C799-4AD3-AC38-C0B59AD4E499}
extern const GUID IID_ProgressWindow;

// The icon a progress window shows.
enum class ProgressIcon { kIdle, kReceiving, kPurging };

// What renders a progress window. Called with the window's lock held, on
// the thread that caused the change.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void created() {}
  virtual void shown(bool minimised) {}
  virtual void cleared() {}
  // `text` ends with "\r\n"; `reported`: it came through report(), as
  // the engines' error lines do.
  virtual void appended(std::string_view text, bool reported) = 0;
  virtual void iconChanged(ProgressIcon icon) {}
};

// The console's view: every appended line goes to a stream as it is,
// reported lines after "!! ", control bytes shown as "?".
class ConsoleProgressView : public ProgressView {
 public:
  explicit ConsoleProgressView(std::FILE* out = stdout) : out_(out) {}
  void appended(std::string_view text, bool reported) override;

 private:
  std::FILE* out_;
};

class ProgressWindow {
 public:
  // The largest text a window holds (the system's limit of a text box).
  static constexpr size_t kSystemTextLimit = 0x7FFFFFFE;

  // `view` (may be null: nothing shown) must outlive the window.
  explicit ProgressWindow(ProgressView* view, size_t textLimit = kSystemTextLimit);
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Creates the window owned by `owner` when it does not exist, then shows
  // it minimised without taking the focus. S_OK.
  HRESULT open(contract::WindowHandle owner);
  // Empties the log.
  HRESULT clear();
  // show() and append(text).
  HRESULT report(std::string_view text);
  // Adds `text` and a line end at the end of the log; clears the log first
  // when its text has reached the threshold. S_OK; the text is dropped
  // while the window does not exist.
  HRESULT append(std::string_view text);
  // 1 when the window does not exist, else 0.
  int isClosed() const;
  // Shows the window normally on top. E_FAIL when it does not exist.
  HRESULT show();
  // An activity begins (`on`) or ends: the receive activity when `receive`,
  // else the purger's. The icon shows receiving, else purging, else idle.
  HRESULT activity(bool on, bool receive);
  // The user hides the window ("Hide", Enter, Escape, closing).
  void hide();

  // The window as the engines' progress sink: information lines are
  // appended, error lines reported (the window comes up), activities passed.
  ProgressSink& sink() { return sink_; }

  std::string text() const;
  size_t threshold() const { return threshold_; }
  bool visible() const;
  ProgressIcon icon() const;
  contract::WindowHandle owner() const;

 private:
  class Sink : public ProgressSink {
   public:
    explicit Sink(ProgressWindow* w) : w_(w) {}
    void report(std::string_view line) override { w_->append(line); }
    void reportError(std::string_view line) override { w_->report(line); }
    void activity(bool on, bool receive) override { w_->activity(on, receive); }

   private:
    ProgressWindow* w_;
  };

  HRESULT appendLine(std::string_view text, bool reported);

  ProgressView* view_;
  size_t threshold_;
  Sink sink_{this};
  mutable std::mutex mu_;
  bool exists_ = false;
  bool visible_ = false;
  bool receiving_ = false;
  bool purging_ = false;
  ProgressIcon icon_ = ProgressIcon::kIdle;
  contract::WindowHandle owner_ = 0;
  std::string text_;
};

}  // namespace qv::ftn

/*
 * Implements the progress window's state and the console's way of printing it. Every
 * ProgressWindow member takes mu_, and each call into the view is made under that lock. open
 * creates the window once and shows it minimised, while show and report bring it up normally. Text
 * is appended line by line, dropped while the window does not exist, and emptied first once it has
 * reached the threshold. activity keeps one flag for receiving and one for purging and picks the
 * icon from both.
 */
#include "ftn/plugin/progress_window.h"

namespace qv::ftn {

const GUID IID_ProgressWindow = GuidOf("{B56DE9BB-C799-4AD3-AC38-C0B59AD4E499}");

void ConsoleProgressView::appended(std::string_view text, bool reported) {
  // One printed line per log line; the log's "\r\n" ends become line ends.
  // Lines carry names from outside (areas, file names): a control byte
  // never reaches the terminal.
  size_t pos = 0;
  // Splits on "\r\n". For "a\r\nb" the first pass prints "a", pos becomes 3, and the rest "b"
  // prints as a last line.
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::fprintf(out_, "%s%s\n", reported ? "!! " : "", line.c_str());
    // Skips the two-byte line end. A text ending in "\r\n" leaves pos equal to its size, so no
    // empty extra line is printed.
    pos = end + 2;
  }
  // One flush per appended text, after all its lines.
  std::fflush(out_);
}

// The threshold is half the limit: a limit of 20 clears at 10 bytes.
ProgressWindow::ProgressWindow(ProgressView* view, size_t textLimit)
    : view_(view), threshold_(textLimit / 2) {}

HRESULT ProgressWindow::open(contract::WindowHandle owner) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!exists_) {
    exists_ = true;
    owner_ = owner;
    icon_ = ProgressIcon::kIdle;
    if (view_) view_->created();
  } else if (visible_) {
    return S_OK;
  }
  visible_ = true;
  if (view_) view_->shown(/*minimised=*/true);
  return S_OK;
}

HRESULT ProgressWindow::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  text_.clear();
  // The view hears of the clearing only once the window exists.
  if (view_ && exists_) view_->cleared();
  return S_OK;
}

HRESULT ProgressWindow::report(std::string_view text) {
  // show's lock is released before appendLine takes it again. On a missing window show fails, that
  // result is ignored, and appendLine drops the line.
  show();
  return appendLine(text, true);
}

HRESULT ProgressWindow::append(std::string_view text) { return appendLine(text, false); }

HRESULT ProgressWindow::appendLine(std::string_view text, bool reported) {
  // The copy with its line end is made before the lock is taken.
  std::string line(text);
  line += "\r\n";
  std::lock_guard<std::mutex> lock(mu_);
  if (!exists_) return S_OK;  // a message to no window goes nowhere
  // The size is checked before this line is added, so the text can pass the threshold by one line.
  // With threshold 10, "12345678\r\n" fills it and the next append clears first.
  if (text_.size() >= threshold_) {
    text_.clear();
    if (view_) view_->cleared();
  }
  text_ += line;
  if (view_) view_->appended(line, reported);
  return S_OK;
}

int ProgressWindow::isClosed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return exists_ ? 0 : 1;
}

HRESULT ProgressWindow::show() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!exists_) return E_FAIL;
  visible_ = true;
  if (view_) view_->shown(/*minimised=*/false);
  return S_OK;
}

HRESULT ProgressWindow::activity(bool on, bool receive) {
  std::lock_guard<std::mutex> lock(mu_);
  (receive ? receiving_ : purging_) = on;
  if (on) {
    icon_ = receive ? ProgressIcon::kReceiving : ProgressIcon::kPurging;
  } else {
    // When an activity ends, the icon falls back to whatever is still active, receiving before
    // purging.
    icon_ = receiving_ ? ProgressIcon::kReceiving
                       : purging_ ? ProgressIcon::kPurging : ProgressIcon::kIdle;
  }
  if (view_ && exists_) view_->iconChanged(icon_);
  return S_OK;
}

void ProgressWindow::hide() {
  std::lock_guard<std::mutex> lock(mu_);
  // Only visibility changes; exists_ stays set, so isClosed keeps answering 0.
  visible_ = false;
}

std::string ProgressWindow::text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return text_;
}

bool ProgressWindow::visible() const {
  std::lock_guard<std::mutex> lock(mu_);
  return visible_;
}

ProgressIcon ProgressWindow::icon() const {
  std::lock_guard<std::mutex> lock(mu_);
  return icon_;
}

contract::WindowHandle ProgressWindow::owner() const {
  std::lock_guard<std::mutex> lock(mu_);
  return owner_;
}

}  // namespace qv::ftn

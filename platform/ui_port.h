// The user-interface port: what the system asks of a user interface, as an
// interface, so that the same rules run under the desktop windows, on the
// console and in tests. Message boxes take and answer the Win32 values.
//
//   UiPort      message boxes, the beep, the wait cursor
//   ProgressSink the lines of a progress window (information and errors)
//
// ConsolePort prints and answers from a script or with the default button;
// RecordingPort keeps every call for tests and answers the same way.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Buttons of a message box.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
// Icons of a message box.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
// Answers of a message box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The answer of the default (first) button of a button set: IDOK for MB_OK
// and MB_OKCANCEL, IDYES for MB_YESNO and MB_YESNOCANCEL.
int DefaultAnswer(unsigned buttons);

// True when `answer` is one of the buttons of the set.
bool AnswerFits(unsigned buttons, int answer);

// "OK", "Cancel", "Yes", "No" or "%d"; parsed back (case ignored) by
// ParseAnswer, which answers 0 for an unknown word.
const char* AnswerName(int answer);
int ParseAnswer(std::string_view word);

// The lines of a progress window. Worker threads call it; an implementation
// must be safe to call from any thread.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Appends an information line.
  virtual void report(std::string_view line) = 0;
  // Appends an error line; a window also comes to the front.
  virtual void reportError(std::string_view line) = 0;
  // An activity (receive when `receive`, else purge) begins or ends; a
  // window shows it by its icon. Nothing by default.
  virtual void activity(bool on, bool receive) {}
};

// Message boxes and the small signals of a user interface. Called on the
// user-interface thread only.
class UiPort {
 public:
  virtual ~UiPort() = default;
  // Shows `text` (lines separated by "\r\n") under `caption` with the given
  // buttons (MB_OK...) and icon (MB_ICON... or 0); answers IDOK, IDCANCEL,
  // IDYES or IDNO.
  virtual int messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                         unsigned icon) = 0;
  // The short warning sound of a refused input.
  virtual void beep() = 0;
  // Shows the wait cursor while `on`; calls nest.
  virtual void waitCursor(bool on) = 0;
};

// Shows the wait cursor of a port while the object lives.
class WaitCursor {
 public:
  explicit WaitCursor(UiPort& ui) : ui_(ui) { ui_.waitCursor(true); }
  ~WaitCursor() { ui_.waitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  UiPort& ui_;
};

// Answers for message boxes, taken in order; once they are used up (or when
// the next one is not a button of the box) the box gets its default answer.
class ScriptedAnswers {
 public:
  void push(int answer) { answers_.push_back(answer); }
  // Takes the next answer for a box with these buttons.
  int take(unsigned buttons);
  size_t left() const { return answers_.size(); }

 private:
  std::deque<int> answers_;
};

// The console port: message boxes and progress lines go to a stream as text
// ("[Nodeway] text", error lines begin with "!! "), "\r\n" in texts becomes a
// line end, and every box is answered from the script or by its default
// button, the answer printed after it.
class ConsolePort : public UiPort, public ProgressSink {
 public:
  explicit ConsolePort(std::FILE* out = stdout) : out_(out) {}
  ScriptedAnswers& answers() { return answers_; }

  int messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                 unsigned icon) override;
  void beep() override;
  void waitCursor(bool on) override {}
  void report(std::string_view line) override;
  void reportError(std::string_view line) override;

 private:
  std::mutex mu_;  // progress lines may come from several threads
  std::FILE* out_;
  ScriptedAnswers answers_;
};

// The test port: keeps every call in order and answers like the console.
class RecordingPort : public UiPort, public ProgressSink {
 public:
  struct Box {
    std::string text, caption;
    unsigned buttons = 0, icon = 0;
    int answer = 0;
  };
  ScriptedAnswers& answers() { return answers_; }

  int messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                 unsigned icon) override;
  void beep() override { ++beeps; }
  void waitCursor(bool on) override { waitDepth += on ? 1 : -1; }
  void report(std::string_view line) override;
  void reportError(std::string_view line) override;

  std::vector<Box> boxes;
  std::vector<std::string> lines;   // every progress line, errors included
  std::vector<std::string> errors;  // the error lines
  int beeps = 0;
  int waitDepth = 0;  // 0 when every wait cursor was taken back

 private:
  std::mutex mu_;  // progress lines may come from several threads
  ScriptedAnswers answers_;
};

}  // namespace qv

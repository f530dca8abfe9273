/*
 * Holds the message-box rules that the ports share, along with the console and test ports
 * themselves. A box's button set sits in the low four bits and its icon in the next four.
 * DefaultAnswer and AnswerFits decide which answer a scripted reply may give, and
 * ScriptedAnswers::take applies them. ConsolePort prints each box and progress line as text, while
 * RecordingPort stores them for tests.
 */
#include "platform/ui_port.h"

#include <strings.h>

#include <string>

namespace qv {

int DefaultAnswer(unsigned buttons) {
  // The mask keeps only the button set, so an icon does not change it. For example,
  // MB_YESNO|MB_ICONQUESTION is 0x24, which masks to 0x4 and gives IDYES.
  switch (buttons & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    default:
      return IDOK;
  }
}

bool AnswerFits(unsigned buttons, int answer) {
  switch (buttons & 0xF) {
    case MB_OK:
      return answer == IDOK;
    case MB_OKCANCEL:
      return answer == IDOK || answer == IDCANCEL;
    case MB_YESNO:
      return answer == IDYES || answer == IDNO;
    case MB_YESNOCANCEL:
      return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    // An unlisted set such as 0x2 fits no answer, so take gives it the default IDOK.
    default:
      return false;
  }
}

static const struct {
  int answer;
  const char* name;
} kAnswerNames[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}, {IDYES, "Yes"}, {IDNO, "No"}};

const char* AnswerName(int answer) {
  for (const auto& a : kAnswerNames)
    if (a.answer == answer) return a.name;
  // A per-thread buffer, as in StatusName. For example, 3 gives "3".
  static thread_local char buf[16];
  std::snprintf(buf, sizeof buf, "%d", answer);
  return buf;
}

int ParseAnswer(std::string_view word) {
  // strcasecmp needs a terminated string, and a string_view need not end in one.
  std::string w(word);
  for (const auto& a : kAnswerNames)
    if (strcasecmp(w.c_str(), a.name) == 0) return a.answer;
  return 0;
}

int ScriptedAnswers::take(unsigned buttons) {
  if (answers_.empty()) return DefaultAnswer(buttons);
  int a = answers_.front();
  answers_.pop_front();
  // An answer that does not fit is still used up, so the next box takes the answer after it.
  return AnswerFits(buttons, a) ? a : DefaultAnswer(buttons);
}

// Writes a text whose lines are separated by "\r\n" (or a lone "\r" or
// "\n") with the platform's line ends, each line after `prefix`.
static void PrintLines(std::FILE* out, std::string_view prefix, std::string_view text) {
  std::string line;
  auto flush = [&] {
    std::fprintf(out, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), line.c_str());
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // "\r\n" counts as one break, while "\n\n" gives an empty line between two lines.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      flush();
    } else {
      line += c;
    }
  }
  // The final flush always prints, so an empty text gives one prefix-only line and a trailing
  // break gives an empty last line.
  flush();
}

static const char* IconWord(unsigned icon) {
  // The icon sits in bits 4 to 7. An icon of 0 or an unknown one reads "message".
  switch (icon & 0xF0) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "message";
  }
}

int ConsolePort::messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                            unsigned icon) {
  std::fprintf(out_, "[%.*s] %s:\n", static_cast<int>(caption.size()), caption.data(),
               IconWord(icon));
  PrintLines(out_, "    ", text);
  int answer = answers_.take(buttons);
  std::fprintf(out_, "    -> %s\n", AnswerName(answer));
  std::fflush(out_);
  return answer;
}

// The bell goes to stderr, not to out_.
void ConsolePort::beep() { std::fputc('\a', stderr); }

void ConsolePort::report(std::string_view line) {
  std::lock_guard<std::mutex> g(mu_);
  PrintLines(out_, "", line);
  std::fflush(out_);
}

void ConsolePort::reportError(std::string_view line) {
  std::lock_guard<std::mutex> g(mu_);
  PrintLines(out_, "!! ", line);
  std::fflush(out_);
}

int RecordingPort::messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                              unsigned icon) {
  // The answer is taken before the box is stored, so each Box records the answer that was
  // returned.
  Box b{std::string(text), std::string(caption), buttons, icon, answers_.take(buttons)};
  boxes.push_back(b);
  return b.answer;
}

void RecordingPort::report(std::string_view line) {
  std::lock_guard<std::mutex> g(mu_);
  lines.emplace_back(line);
}

void RecordingPort::reportError(std::string_view line) {
  std::lock_guard<std::mutex> g(mu_);
  lines.emplace_back(line);
  errors.emplace_back(line);
}

}  // namespace qv

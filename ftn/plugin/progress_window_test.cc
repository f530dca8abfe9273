/*
 * Tests ProgressWindow through a RecordingView that keeps the appended lines, the minimised flag
 * of each show and the number of clears and reports. The tests cover the state before open, open,
 * show and report order, the console view's printing of lines, clearing at the threshold, and the
 * icon chosen as activities start and end. Each test builds its own window, so no state is shared
 * between them.
 */
#include "ftn/plugin/progress_window.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qv::ftn {
namespace {

struct RecordingView : ProgressView {
  void appended(std::string_view text, bool reported) override {
    lines.emplace_back(text);
    if (reported) ++reports;
  }
  void cleared() override { ++clears; }
  void shown(bool minimised) override { shows.push_back(minimised); }
  std::vector<std::string> lines;
  std::vector<bool> shows;
  int clears = 0;
  int reports = 0;
};

TEST(ProgressWindow, NothingBeforeOpenThenOpenShowsMinimisedAndShowNormally) {
  RecordingView view;
  ProgressWindow w(&view);
  // Before open, show fails, append succeeds but reaches no view.
  EXPECT_EQ(w.isClosed(), 1);
  EXPECT_EQ(w.show(), E_FAIL);
  EXPECT_EQ(w.append("lost"), S_OK);
  EXPECT_TRUE(view.lines.empty());
  ASSERT_EQ(w.open(42), S_OK);
  EXPECT_EQ(w.isClosed(), 0);
  EXPECT_EQ(w.owner(), 42u);
  // Already visible: the second open keeps owner 42.
  EXPECT_EQ(w.open(7), S_OK);  // visible already: nothing more
  EXPECT_EQ(w.owner(), 42u);
  w.hide();
  EXPECT_EQ(w.isClosed(), 0);  // hidden, not destroyed
  // Reopening after hide shows minimised again; with report's normal show that makes the sequence
  // {true, true, false}.
  w.open(7);
  EXPECT_EQ(w.report("Failed."), S_OK);  // comes up, then the line
  EXPECT_EQ(view.shows, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(view.lines, (std::vector<std::string>{"Failed.\r\n"}));
  EXPECT_EQ(view.reports, 1);
}

// The console prints the engines' lines as they are, error lines after
// "!! ", and never a control byte that came with a name from outside.
TEST(ProgressWindow, ConsoleViewMarksErrorLinesAndHidesControlBytes) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ConsoleProgressView view(out);
  ProgressWindow w(&view);
  w.open(1);
  // The escape (0x1B) and bell (0x07) bytes inside the name each print as '?'.
  w.sink().report("Area SU.\x1b]0;owned\x07GENERAL");
  // An error text with an inner line end prints as two lines, each marked "!! ".
  w.sink().reportError("Bad packet.\r\nSecond line");
  std::rewind(out);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n),
            "Area SU.?]0;owned?GENERAL\n!! Bad packet.\n!! Second line\n");
}

TEST(ProgressWindow, TextIsClearedBeforeAnAppendOnceItReachedHalfTheLimit) {
  RecordingView view;
  // A limit of 20 gives threshold 10.
  ProgressWindow w(&view, 20);
  EXPECT_EQ(w.threshold(), 10u);
  w.open(1);
  w.append("12345678");  // 10 bytes with the line end
  EXPECT_EQ(w.text(), "12345678\r\n");
  // Clears because the 10-byte text had reached the threshold before this append.
  w.append("ab");  // the text had reached the threshold
  EXPECT_EQ(w.text(), "ab\r\n");
  EXPECT_EQ(view.clears, 1);
  w.append("cd");
  EXPECT_EQ(w.text(), "ab\r\ncd\r\n");
  w.clear();
  EXPECT_EQ(w.text(), "");
}

TEST(ProgressWindow, IconShowsWhatIsStillActive) {
  // A null view still tracks the icon.
  ProgressWindow w(nullptr);
  w.open(1);
  struct Step {
    bool on, receive;
    ProgressIcon icon;
  } steps[] = {
      {true, false, ProgressIcon::kPurging},   {true, true, ProgressIcon::kReceiving},
      {false, true, ProgressIcon::kPurging},   {true, true, ProgressIcon::kReceiving},
      {false, false, ProgressIcon::kReceiving}, {false, true, ProgressIcon::kIdle},
  };
  for (const Step& s : steps) {
    w.sink().activity(s.on, s.receive);
    EXPECT_EQ(w.icon(), s.icon);
  }
}

}  // namespace
}  // namespace qv::ftn

/*
 * Tests the UI port: default answers per button set, scripted answers on a recording port, the
 * wait-cursor depth counter, answer-name parsing, and how the console port prints boxes and
 * reports. Each messageBox call takes the next queued answer in order.
 */
#include "platform/ui_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qv {
namespace {

TEST(UiPort, DefaultAnswersAndScript) {
  EXPECT_EQ(DefaultAnswer(MB_OK), IDOK);
  // Icon bits in the flags do not change the default.
  EXPECT_EQ(DefaultAnswer(MB_OKCANCEL | MB_ICONWARNING), IDOK);
  EXPECT_EQ(DefaultAnswer(MB_YESNO), IDYES);

  RecordingPort ui;
  ui.answers().push(IDCANCEL);
  ui.answers().push(IDNO);  // not a button of an OK/Cancel box: default taken
  EXPECT_EQ(ui.messageBox("a\r\nb", "Nodeway", MB_OKCANCEL, MB_ICONQUESTION), IDCANCEL);
  EXPECT_EQ(ui.messageBox("c", "Nodeway", MB_OKCANCEL, MB_ICONQUESTION), IDOK);
  // The queue is empty now, so the Yes/No default, IDYES, is returned.
  EXPECT_EQ(ui.messageBox("d", "Nodeway", MB_YESNO, 0), IDYES);
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0].text, "a\r\nb");
  EXPECT_EQ(ui.boxes[0].icon, MB_ICONQUESTION);
  {
    // WaitCursor raises waitDepth when built and lowers it again at scope exit.
    WaitCursor w(ui);
    EXPECT_EQ(ui.waitDepth, 1);
  }
  EXPECT_EQ(ui.waitDepth, 0);

  EXPECT_EQ(ParseAnswer("cancel"), IDCANCEL);
  EXPECT_EQ(ParseAnswer("maybe"), 0);
  EXPECT_STREQ(AnswerName(IDYES), "Yes");
}

TEST(UiPort, ConsolePrintsBoxesAndLines) {
  char* buf = nullptr;
  size_t len = 0;
  // buf and len are only valid after fclose flushes the stream.
  std::FILE* f = open_memstream(&buf, &len);
  {
    ConsolePort ui(f);
    ui.answers().push(IDCANCEL);
    EXPECT_EQ(ui.messageBox("There is no codec specified.\r\nDo you want to continue?", "Nodeway",
                            MB_OKCANCEL, MB_ICONWARNING),
              IDCANCEL);
    ui.report("Loaded: a.pkt");
    ui.reportError("Failed map archive:\r\n'x'.");
  }
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  // Each \r\n-separated part goes on its own line: box text indented under a lowercase icon header
  // with the answer after an arrow, and error lines prefixed with "!!".
  EXPECT_EQ(out,
            "[Nodeway] warning:\n"
            "    There is no codec specified.\n"
            "    Do you want to continue?\n"
            "    -> Cancel\n"
            "Loaded: a.pkt\n"
            "!! Failed map archive:\n"
            "!! 'x'.\n");
}

}  // namespace
}  // namespace qv

/*
 * Checks AppendFlowLine and FlowFilePath against real files in a scratch directory: the exact CR
 * LF layout of the flow file, finding an existing file whatever the case of its name, the failures
 * it refuses with, and how an append that was cut short gets completed. It then checks how
 * BusyFlag judges a busy flag stale and takes it over. Each case writes the file it needs, makes
 * the call and compares the file's bytes afterwards, so every byte, line ends included, is part of
 * what is checked.
 */
#include "ftn/engine/flow_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ftn/engine/busy_flag.h"
#include "platform/errno_status.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

const FtnAddress kBoss(2, 5020, 1234, 0);

TEST(FlowFileTest, LinesAreSeparatedByCrLfAndTheLastHasNoLineEnd) {
  ScratchDir out;
  std::string flow;
  // With an empty file, MissingTail returns the line alone, so the first line gets no CR LF before
  // it and the file ends without a line end.
  ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/A.PKT", &flow), S_OK);
  EXPECT_EQ(flow, out / "139C04D2.dlo");
  EXPECT_EQ(FileText(flow), "^/o/A.PKT");
  // The last line ^/o/A.PKT is not a prefix of ^/o/B.PKT, so MissingTail puts CR LF before the new
  // line. A null flowPath is accepted.
  ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/B.PKT", nullptr), S_OK);
  EXPECT_EQ(FileText(flow), "^/o/A.PKT\r\n^/o/B.PKT");
}

TEST(FlowFileTest, AnExistingFlowFileIsFoundWithoutRegardToCase) {
  ScratchDir out;
  out.write("139c04d2.dlo", "^/o/old.pkt");
  std::string flow;
  ASSERT_EQ(FlowFilePath(out.path(), kBoss, &flow), S_OK);
  EXPECT_EQ(flow, out / "139c04d2.dlo");
  ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/new.pkt", &flow), S_OK);
  EXPECT_EQ(FileText(out / "139c04d2.dlo"), "^/o/old.pkt\r\n^/o/new.pkt");
  EXPECT_FALSE(PathExists(out / "139C04D2.dlo"));
}

TEST(FlowFileTest, RefusesAReadOnlyFileAndLineBreaks) {
  ScratchDir out;
  // Read-only for every user, root included, as the Windows attribute.
  std::string flow = out.write("139C04D2.dlo", "^/o/old.pkt");
  ::chmod(flow.c_str(), 0444);
  // stat finds no write bit at all, so the call refuses before opening, and the next line shows
  // the contents untouched.
  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "/o/A.PKT", nullptr), E_ACCESSDENIED);
  EXPECT_EQ(FileText(flow), "^/o/old.pkt");

  // A line end inside the name would write a second, separate line into the flow file, so such a
  // name is refused before the file is touched.
  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "/o/a\r\n^/etc/passwd", nullptr), E_BAD_PATHNAME);
  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "", nullptr), E_BAD_PATHNAME);
  EXPECT_EQ(AppendFlowLine(out.path(), FtnAddress(2, 0, 0, 0), "/o/A.PKT", nullptr), E_FAIL);
  // The outbound directory does not exist, so opening the flow file fails and its errno status is
  // returned.
  EXPECT_EQ(AppendFlowLine(out / "missing", kBoss, "/o/A.PKT", nullptr), E_FILE_NOT_FOUND);
}

// A send cut short appends again: the line is never doubled, and a line that
// a killed writer left unfinished is completed.
TEST(FlowFileTest, AppendingAgainFinishesWhatAKilledWriterLeft) {
  // For each case: the flow file's bytes before the append of /o/A.PKT, and the bytes expected
  // after it.
  const struct {
    const char* what;
    const char* before;
    const char* after;
  } cases[] = {
      {"the line is there already, last", "^/o/old.pkt\r\n^/o/A.PKT", "^/o/old.pkt\r\n^/o/A.PKT"},
      {"the line is there already, first", "^/o/A.PKT\r\n^/o/B.PKT", "^/o/A.PKT\r\n^/o/B.PKT"},
      {"cut after the CR", "^/o/old.pkt\r", "^/o/old.pkt\r\n^/o/A.PKT"},
      {"cut after the line end", "^/o/old.pkt\r\n", "^/o/old.pkt\r\n^/o/A.PKT"},
      {"cut in the name", "^/o/old.pkt\r\n^/o/A.P", "^/o/old.pkt\r\n^/o/A.PKT"},
      {"cut after the caret", "^", "^/o/A.PKT"},
      {"another's last line without line end", "^/o/old.pkt", "^/o/old.pkt\r\n^/o/A.PKT"},
      {"a mailer's line ends", "^/o/old.pkt\n", "^/o/old.pkt\n^/o/A.PKT"},
      {"a longer name is another file", "^/o/A.PKT.bak", "^/o/A.PKT.bak\r\n^/o/A.PKT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so no case sees another case's flow file.
    ScratchDir out;
    std::string flow = out.write("139C04D2.dlo", c.before);
    ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/A.PKT", nullptr), S_OK);
    EXPECT_EQ(FileText(flow), c.after);
  }
}

TEST(BusyFlagTest, AFlagOfOursWhoseProcessIsGoneIsTakenOver) {
  ScratchDir out;
  const std::string flag = out / "139c04d2.bsy";
  // The child exits at once and is reaped, so its id no longer names a running process: the id
  // that a dead flag of ours carries.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  // Our flag is the process id, a line end and qv. A mailer's flag (the fourth case) lacks qv, and
  // a dead id in it never makes it stale.
  const std::string dead = std::to_string(child) + "\nqv\n";
  const std::string live = std::to_string(::getpid()) + "\nqv\n";
  const struct {
    const char* what;
    std::string text;
    time_t mtime;  // 0: now
    bool stale;
  } cases[] = {
      {"ours, its process is gone", dead, 0, true},
      {"ours, its process runs", live, 0, false},
      {"ours, made before its process started (a reused id)", live, 946684800, true},
      {"a mailer's, its process is gone", std::to_string(child) + "\n", 0, false},
      {"empty", "", 0, false},
      {"not a process id", "qv\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    out.write("139c04d2.bsy", c.text);
    // A fixed past time, earlier than this process's start, makes a flag holding a live id look
    // like the flag of an earlier process that had the same id.
    if (c.mtime) {
      struct timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
      ::utimensat(AT_FDCWD, flag.c_str(), times, 0);
    }
    EXPECT_EQ(IsStaleBusyFlag(flag), c.stale);
    BusyFlag busy;
    // take succeeds only over a stale flag, which it rewrites with our id (next line); any other
    // flag is left as it was.
    EXPECT_EQ(busy.take(out.path(), kBoss), c.stale ? S_OK : E_ACCESSDENIED);
    EXPECT_EQ(FileText(flag), c.stale ? live : c.text) << "another's flag is left alone";
    busy.release();
    EXPECT_EQ(PathExists(flag), !c.stale);
    ::unlink(flag.c_str());
  }
  // A mailer's flag in upper case counts as well.
  out.write("139C04D2.BSY", "");
  BusyFlag busy;
  // The flag is found without regard to case, so the empty upper-case flag blocks take as well.
  EXPECT_EQ(busy.take(out.path(), kBoss), E_ACCESSDENIED);
  // A boss with no net and node gives no flag name, so take fails before looking at the directory.
  EXPECT_EQ(BusyFlag().take(out.path(), FtnAddress(2, 0, 0, 0)), E_FAIL);
}

}  // namespace
}  // namespace qv::ftn

/*
 * Tests DirWatch and StopEvent against real scratch directories, using Later to act from a second
 * thread while the main thread is blocked in a wait. The cases check that only files closed after
 * writing, or moved in, wake the watch, and that subdirectories never do. They also check that
 * events queued between watching and waiting arrive together, that a set stop beats a pending
 * change, and that removing a watched directory asks for a rescan.
 */
#include "platform/dir_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_scratch_dir.h"

namespace qv {
namespace {

using Names = std::vector<std::string>;

// Runs `action` on another thread after `ms` milliseconds.
class Later {
 public:
  template <class F>
  Later(int ms, F action)
      : thread_([ms, action] {
          // The delay gives the main thread time to enter its wait, so the test shows that the
          // wait wakes on the action.
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          action();
        }) {}
  // Joining here stops the thread from outliving the locals its action captured by reference.
  ~Later() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST(StopEvent, StaysSetUntilReset) {
  StopEvent stop;
  ASSERT_TRUE(stop.valid());
  EXPECT_FALSE(stop.isSet());
  EXPECT_FALSE(stop.wait(20));
  stop.set();
  // Setting twice must leave the event set, not toggle it back.
  stop.set();
  EXPECT_TRUE(stop.isSet());
  EXPECT_TRUE(stop.wait(-1));
  EXPECT_TRUE(stop.wait(0));  // waiting does not consume it
  stop.reset();
  EXPECT_FALSE(stop.isSet());
  Later set(50, [&] { stop.set(); });
  EXPECT_TRUE(stop.wait(10000));
}

TEST(DirWatch, WakesOnFileClosedAfterWritingNotOnOneStillOpen) {
  ScratchDir dir;
  StopEvent stop;
  DirWatch watch;
  ASSERT_EQ(S_OK, watch.add(dir.path()));
  int fd = open((dir / "growing.pkt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "part", 4));
  // The new subdirectory's event carries IN_ISDIR, so it must not wake the watch.
  ASSERT_EQ(0, mkdir((dir / "2.5020.1234.0").c_str(), 0755));  // a new subdirectory is no file
  Names names;
  // The file is still open and no close-after-write has happened, so the wait must run out its 300
  // ms.
  EXPECT_EQ(DirWatch::kTimeout, watch.waitForChange(300, stop, &names));
  EXPECT_TRUE(names.empty());
  {
    Later done(50, [fd] { close(fd); });
    // Closing the written descriptor raises IN_CLOSE_WRITE, which marks the file as finished.
    EXPECT_EQ(DirWatch::kChanged, watch.waitForChange(10000, stop, &names));
  }
  EXPECT_EQ(Names{"growing.pkt"}, names);
}

TEST(DirWatch, WakesOnRenameIntoTheDirectory) {
  ScratchDir dir, elsewhere;
  DirWatch watch;
  // A path ending in "/." must still be accepted as the directory.
  ASSERT_EQ(S_OK, watch.add(dir / "."));
  std::string tmp = elsewhere.write("0000ffff.su0", "archive");
  ASSERT_EQ(0, mkdir((elsewhere / "box").c_str(), 0755));
  // Moving a directory in raises IN_MOVED_TO with IN_ISDIR, which alone must not wake the wait.
  EXPECT_EQ(0, rename((elsewhere / "box").c_str(), (dir / "box").c_str()));  // a directory: ignored
  Names names;
  Later move(50, [&] { rename(tmp.c_str(), (dir / "0000ffff.su0").c_str()); });
  EXPECT_EQ(DirWatch::kChanged, watch.waitForChange(10000, -1, &names));
  EXPECT_EQ(Names{"0000ffff.su0"}, names);
}

TEST(DirWatch, ChangeDuringTheScanIsNotLost) {
  ScratchDir first, second;
  DirWatch watch;
  ASSERT_EQ(S_OK, watch.add(first.path()));
  ASSERT_EQ(S_OK, watch.add(second.path()));
  ASSERT_EQ(S_OK, watch.add(second.path()));  // twice is harmless
  EXPECT_EQ(2u, watch.count());
  // Watch first, then scan: a file that arrives meanwhile is queued.
  second.write("a.pkt", "x");
  second.write("b.pkt", "y");
  Names names;
  // A zero timeout still reads the events queued by the writes before the call.
  EXPECT_EQ(DirWatch::kChanged, watch.waitForChange(0, -1, &names));
  EXPECT_EQ((Names{"a.pkt", "b.pkt"}), names);  // all queued events in one wake
  // The first wait consumed every queued event, so nothing is left.
  EXPECT_EQ(DirWatch::kTimeout, watch.waitForChange(0, -1));
  watch.clear();
  EXPECT_EQ(0u, watch.count());
  first.write("c.pkt", "z");
  // clear dropped the watch on first, so the write there wakes nothing.
  EXPECT_EQ(DirWatch::kTimeout, watch.waitForChange(100, -1));
}

TEST(DirWatch, StopEventInterruptsTheWaitAndWinsOverAChange) {
  ScratchDir dir;
  StopEvent stop;
  DirWatch watch;
  ASSERT_EQ(S_OK, watch.add(dir.path()));
  {
    Later set(50, [&] { stop.set(); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DirWatch::kStopped, watch.waitForChange(-1, stop));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  dir.write("late.pkt", "x");
  // The event for late.pkt is pending, but the still-set stop wins.
  EXPECT_EQ(DirWatch::kStopped, watch.waitForChange(1000, stop));
  stop.reset();
  // After the reset, the pending event for late.pkt is delivered.
  EXPECT_EQ(DirWatch::kChanged, watch.waitForChange(1000, stop));
  // With no directory watched, the wait still ends by time or stop.
  DirWatch none;
  // The descriptor is valid but has no watches, so only the timeout can end the wait.
  EXPECT_EQ(DirWatch::kTimeout, none.waitForChange(20, stop));
}

TEST(DirWatch, RemovedDirectoryAsksForARescan) {
  ScratchDir scratch;
  std::string inbound = scratch / "Inbound";
  ASSERT_EQ(0, mkdir(inbound.c_str(), 0755));
  DirWatch watch;
  ASSERT_EQ(S_OK, watch.add(inbound));
  ASSERT_EQ(0, rmdir(inbound.c_str()));
  // rmdir raises IN_DELETE_SELF on the watch, which counts as a change.
  EXPECT_EQ(DirWatch::kChanged, watch.waitForChange(1000, -1));
  EXPECT_EQ(E_FILE_NOT_FOUND, watch.add(inbound));
  // scratch.write answers the path of a regular file, which add refuses because it is not a
  // directory.
  EXPECT_EQ(E_PATH_NOT_FOUND, watch.add(scratch.write("file", "")));
}

}  // namespace
}  // namespace qv

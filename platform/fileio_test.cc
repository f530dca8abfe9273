/*
 * Tests the file port in fresh mkdtemp directories under /tmp, each removed with rm -rf at the end
 * of its test. The tests cover atomic replacement, the fault seam and its call counts, nested sync
 * groups, the descriptor and copy helpers, and exclusive opens contended by a child process. The
 * seam and counters are process-wide, so a test that arms the seam disarms it before moving on.
 */
#include "platform/fileio.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errno_status.h"

namespace qv {
namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/qv-fileio-XXXXXX";
  // mkdtemp replaces the XXXXXX of tmpl in place; the name is copied into the returned string.
  return mkdtemp(tmpl);
}

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporary) {
  std::string dir = TempDir(), path = dir + "/f.txt";
  ASSERT_EQ(S_OK, WriteFileAtomic(path, "one", 0600));
  // An embedded NUL with an explicit length checks that binary data survives.
  ASSERT_EQ(S_OK, WriteFileAtomic(path, std::string("two\0bytes", 9)));
  std::string got;
  ASSERT_EQ(S_OK, ReadWholeFile(path, &got));
  EXPECT_EQ(std::string("two\0bytes", 9), got);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);  // replacement keeps the mode it was created with
  EXPECT_FALSE(PathExists(path + ".tmp" + std::to_string(getpid())));
  // The temporary cannot be created in a missing directory.
  EXPECT_EQ(E_FAIL, WriteFileAtomic(dir + "/missing/f.txt", "x"));
  EXPECT_EQ(E_FAIL, ReadWholeFile(dir + "/nothing", &got));
  EXPECT_EQ(E_POINTER, ReadWholeFile(path, nullptr));
  std::system(("rm -rf " + dir).c_str());
}

// The seam fails exactly the armed call, once, with the chosen errno; the
// atomic replacement then keeps the old file and leaves no temporary.
TEST(FileIo, TheFaultSeamFailsTheNthCallOfItsKinds) {
  std::string dir = TempDir(), path = dir + "/f.txt";
  ASSERT_EQ(S_OK, WriteFileAtomic(path, "old"));
  struct Case {
    unsigned mask;
    uint64_t nth;
    int err;
  } cases[] = {{IoMask(IoCall::kOpen), 1, EACCES},
               {IoMask(IoCall::kWrite), 1, ENOSPC},
               {IoMask(IoCall::kSync), 1, EIO},
               {IoMask(IoCall::kRename), 1, EIO},
               {kAnyIoCall, 3, ENOSPC}};  // open, write, then the sync
  // Each case fails one step of a replacement; in every case the old content must stay and no
  // temporary may be left.
  for (const Case& c : cases) {
    ArmIoFault(c.mask, c.nth, c.err);
    EXPECT_EQ(E_FAIL, WriteFileAtomic(path, "new")) << c.mask;
    std::string got;
    ASSERT_EQ(S_OK, ReadWholeFile(path, &got));
    EXPECT_EQ("old", got);
    EXPECT_FALSE(PathExists(path + ".tmp" + std::to_string(getpid())));
  }
  ArmIoFault(IoMask(IoCall::kWrite), 1, ENOSPC);
  errno = 0;
  // The seam is checked before the descriptor is used, so fd -1 still fails with the armed ENOSPC.
  EXPECT_FALSE(WriteAllToFd(-1, "x", 1));
  EXPECT_EQ(ENOSPC, errno);
  // The fault already fired, so this open goes through.
  UniqueFd again(OpenFd(path, O_RDONLY));
  EXPECT_TRUE(again.valid()) << "a fault fires once";
  DisarmIoFault();

  ResetIoCounts();
  // One replacement: open of the temporary, one write, fsync of the file and of the directory, and
  // one rename.
  ASSERT_EQ(S_OK, WriteFileAtomic(path, "new"));
  EXPECT_EQ(1u, IoCallCount(IoCall::kOpen));
  EXPECT_EQ(1u, IoCallCount(IoCall::kWrite));
  EXPECT_EQ(2u, IoCallCount(IoCall::kSync));  // the file and its directory
  EXPECT_EQ(1u, IoCallCount(IoCall::kRename));
  std::system(("rm -rf " + dir).c_str());
}

// Inside a group the syncs of many files become one, which answers for all.
TEST(FileIo, ASyncGroupSyncsOnceAndReportsItsFailure) {
  std::string dir = TempDir();
  for (int fail : {0, 1}) {
    ResetIoCounts();
    SyncGroup group;
    {
      SyncGroup inner;  // nested: only the outer one syncs
      // All the file and directory syncs of these writes are only noted.
      for (int i = 0; i < 5; ++i) ASSERT_EQ(S_OK, WriteFileAtomic(dir + "/f" + std::to_string(i), "x"));
      EXPECT_EQ(S_OK, inner.finish());
    }
    // Deferred syncs never reach the seam, so nothing is counted yet.
    EXPECT_EQ(0u, IoCallCount(IoCall::kSync));
    if (fail) ArmIoFault(IoMask(IoCall::kSync), 1, EIO);
    EXPECT_EQ(fail ? StatusFromErrno(EIO) : S_OK, group.finish());
    DisarmIoFault();
    // All files share one directory on one device, so the outer finish makes a single syncfs call.
    EXPECT_EQ(1u, IoCallCount(IoCall::kSync));
  }
  std::system(("rm -rf " + dir).c_str());
}

TEST(FileIo, PortOperations) {
  std::string dir = TempDir();
  // "C.pkt" sorts first because uppercase bytes come before lowercase.
  for (const char* name : {"b.pkt", "a.pkt", "C.pkt"}) ASSERT_EQ(S_OK, WriteFileAtomic(dir + "/" + name, name));
  ASSERT_EQ(0, ::mkdir((dir + "/sub").c_str(), 0755));
  // Neither the link nor the subdirectory may appear in the listing.
  ASSERT_EQ(0, ::symlink("a.pkt", (dir + "/link").c_str()));
  std::vector<std::string> names;
  ASSERT_EQ(S_OK, ListRegularFiles(dir, &names));
  EXPECT_EQ((std::vector<std::string>{"C.pkt", "a.pkt", "b.pkt"}), names);
  EXPECT_NE(S_OK, ListRegularFiles(dir + "/missing", &names));

  {
    UniqueFd out(OpenFd(dir + "/copy", O_WRONLY | O_CREAT | O_EXCL, 0644));
    UniqueFd in(OpenFd(dir + "/b.pkt", O_RDONLY));
    ASSERT_TRUE(out.valid() && in.valid());
    EXPECT_TRUE(CopyFdBytes(in.get(), out.get()));
    // Overwrites the first copied byte, turning "b.pkt" into "B.pkt".
    EXPECT_EQ(S_OK, WriteAllAt(out.get(), "B", 0));
    UniqueFd moved(std::move(in));
    EXPECT_FALSE(in.valid());
    EXPECT_EQ(0, moved.close());
    EXPECT_FALSE(moved.valid());
  }
  UniqueFd copy(OpenFd(dir + "/copy", O_RDONLY));
  char buf[5];
  ASSERT_EQ(S_OK, ReadAllAt(copy.get(), buf, 5, 0));
  EXPECT_EQ("B.pkt", std::string(buf, 5));
  // Five bytes from offset 1 need six, but the file holds five.
  EXPECT_EQ(E_FAIL, ReadAllAt(copy.get(), buf, 5, 1)) << "past the end";
  std::system(("rm -rf " + dir).c_str());
}

TEST(FileIo, ExclusiveOpenSeesAnotherProcessAsSharingViolation) {
  std::string dir = TempDir(), path = dir + "/p.pkt";
  ASSERT_EQ(S_OK, WriteFileAtomic(path, "data"));
  int pipefd[2];
  ASSERT_EQ(0, pipe(pipefd));
  pid_t child = fork();
  // The child takes the lock, reports through the pipe, and holds it for two seconds before
  // exiting.
  if (child == 0) {
    int fd;
    if (OpenExclusive(path, &fd) != S_OK) _exit(1);
    char c = 'x';
    if (write(pipefd[1], &c, 1) != 1) _exit(1);
    sleep(2);
    _exit(0);
  }
  char c;
  // Blocks until the child holds the lock.
  ASSERT_EQ(1, read(pipefd[0], &c, 1));
  int fd = -1;
  EXPECT_EQ(E_ACCESSDENIED, OpenExclusive(path, &fd));
  EXPECT_EQ(-1, fd);
  FileLock lock;
  // Even a shared lock is refused while the exclusive one is held: S_FALSE.
  EXPECT_EQ(S_FALSE, lock.tryLock(path, FileLock::kShared));
  int status;
  // The child's exit closes its descriptor, which releases the lock.
  waitpid(child, &status, 0);
  EXPECT_EQ(S_OK, OpenExclusive(path, &fd));
  close(fd);
  EXPECT_EQ(E_FAIL, OpenExclusive(dir + "/absent", &fd));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace qv

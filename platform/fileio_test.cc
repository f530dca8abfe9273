#include "platform/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv {
namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/qv-fileio-XXXXXX";
  return mkdtemp(tmpl);
}

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporary) {
  std::string dir = TempDir(), path = dir + "/f.txt";
  ASSERT_EQ(S_OK, WriteFileAtomic(path, "one", 0600));
  ASSERT_EQ(S_OK, WriteFileAtomic(path, std::string("two\0bytes", 9)));
  std::string got;
  ASSERT_EQ(S_OK, ReadWholeFile(path, &got));
  EXPECT_EQ(std::string("two\0bytes", 9), got);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);  // replacement keeps the mode it was created with
  EXPECT_FALSE(PathExists(path + ".tmp" + std::to_string(getpid())));
  EXPECT_EQ(E_FAIL, WriteFileAtomic(dir + "/missing/f.txt", "x"));
  EXPECT_EQ(E_FAIL, ReadWholeFile(dir + "/nothing", &got));
  EXPECT_EQ(E_POINTER, ReadWholeFile(path, nullptr));
  std::system(("rm -rf " + dir).c_str());
}

TEST(FileIo, ExclusiveOpenSeesAnotherProcessAsSharingViolation) {
  std::string dir = TempDir(), path = dir + "/p.pkt";
  ASSERT_EQ(S_OK, WriteFileAtomic(path, "data"));
  int pipefd[2];
  ASSERT_EQ(0, pipe(pipefd));
  pid_t child = fork();
  if (child == 0) {
    int fd;
    if (OpenExclusive(path, &fd) != S_OK) _exit(1);
    char c = 'x';
    if (write(pipefd[1], &c, 1) != 1) _exit(1);
    sleep(2);
    _exit(0);
  }
  char c;
  ASSERT_EQ(1, read(pipefd[0], &c, 1));
  int fd = -1;
  EXPECT_EQ(E_ACCESSDENIED, OpenExclusive(path, &fd));
  EXPECT_EQ(-1, fd);
  FileLock lock;
  EXPECT_EQ(S_FALSE, lock.tryLock(path, FileLock::kShared));
  int status;
  waitpid(child, &status, 0);
  EXPECT_EQ(S_OK, OpenExclusive(path, &fd));
  close(fd);
  EXPECT_EQ(E_FAIL, OpenExclusive(dir + "/absent", &fd));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace qv

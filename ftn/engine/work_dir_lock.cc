/*
 * Takes an exclusive, non-blocking flock on a directory and retries every 50 ms until the wait
 * runs out. The descriptor stays open as long as the lock is held.
 */
#include "ftn/engine/work_dir_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/errno_status.h"

namespace qv::ftn {

HRESULT WorkDirLock::lock(const std::string& dir, int waitMs) {
  unlock();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  constexpr int kStepMs = 50;
  for (int waited = 0;; waited += kStepMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return S_OK;
    }
    int err = errno;
    // With waitMs 0 there is a single try. With 120, the tries come at 0, 50, 100 and 150 ms.
    if (err != EWOULDBLOCK || waited >= waitMs) {
      ::close(fd);
      return err == EWOULDBLOCK ? E_ACCESSDENIED : StatusFromErrno(err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

void WorkDirLock::unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qv::ftn

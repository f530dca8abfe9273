// The working directory (DIR_TEMP) is shared: the receive thread unpacks and
// reads received packets there, the outbound side writes its packets there,
// and each empties it before use. Whoever works in it holds an exclusive
// lock on the directory itself (flock on the directory), so that neither
// empties it under the other, in this process or another.
#pragma once

#include <string>

#include "platform/status.h"

namespace qv::ftn {

class WorkDirLock {
 public:
  WorkDirLock() = default;
  ~WorkDirLock() { unlock(); }
  WorkDirLock(const WorkDirLock&) = delete;
  WorkDirLock& operator=(const WorkDirLock&) = delete;

  // Takes the lock on the native directory `dir`, waiting up to `waitMs`
  // milliseconds while another holder has it. S_OK; E_ACCESSDENIED when it
  // stayed held (a sharing violation); the errno status when the directory
  // cannot be opened.
  HRESULT lock(const std::string& dir, int waitMs);
  void unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qv::ftn

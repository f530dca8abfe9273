#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv {
namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteAllToFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

HRESULT ReadWholeFile(const std::string& path, std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out->clear();
      return E_FAIL;
    }
    if (r == 0) break;
    out->append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return S_OK;
}

HRESULT SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  int rc = ::fsync(fd);
  ::close(fd);
  return rc == 0 ? S_OK : E_FAIL;
}

HRESULT WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) mode = static_cast<int>(st.st_mode & 07777);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return E_FAIL;
  ::fchmod(fd, static_cast<mode_t>(mode));  // not narrowed by the umask
  bool ok = WriteAllToFd(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return E_FAIL;
  }
  SyncDirectory(DirectoryOf(path));
  return S_OK;
}

HRESULT FileLock::lock(const std::string& path, Mode mode) {
  unlock();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return E_FAIL;
  int op = mode == kExclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd, op) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return E_FAIL;
    }
  }
  fd_ = fd;
  return S_OK;
}

HRESULT FileLock::tryLock(const std::string& path, Mode mode) {
  unlock();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return E_FAIL;
  int op = (mode == kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, op) != 0) {
    ::close(fd);
    return errno == EWOULDBLOCK ? S_FALSE : E_FAIL;
  }
  fd_ = fd;
  return S_OK;
}

void FileLock::unlock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

HRESULT OpenExclusive(const std::string& path, int* fd) {
  if (!fd) return E_POINTER;
  *fd = -1;
  int f = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (f < 0) return errno == EACCES ? E_ACCESSDENIED : E_FAIL;
  if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(f);
    return err == EWOULDBLOCK ? E_ACCESSDENIED : E_FAIL;
  }
  *fd = f;
  return S_OK;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace qv

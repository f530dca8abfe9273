/*
 * Implements the file port. Opens, writes, syncs and renames first pass Faulted, the test seam,
 * which counts every call and can fail an armed one; all seam state is process-wide atomics. Syncs
 * instead pass Deferred, which, while a SyncGroup is open on the thread, notes the file system in
 * the thread-local g_group. The outermost group's finish then syncs each noted file system once.
 * The remaining helpers (reads, listings, atomic replacement, flock locks, exclusive opens) use
 * these wrappers or plain system calls.
 */
#include "platform/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/errno_status.h"

namespace qv {
namespace {

// One counter per IoCall kind, indexed by its value.
std::atomic<uint64_t> g_counts[4];
std::atomic<uint64_t> g_seen{0};    // calls of the armed kinds since arming
std::atomic<uint64_t> g_failAt{0};  // 0: disarmed
std::atomic<unsigned> g_mask{0};
std::atomic<int> g_err{0};

// Counts a call of `call`; true (errno set) when the seam makes it fail.
bool Faulted(IoCall call) {
  // Counted before any arming test, so IoCallCount sees every call whether or not the seam is
  // armed.
  g_counts[static_cast<unsigned>(call)].fetch_add(1, std::memory_order_relaxed);
  uint64_t at = g_failAt.load(std::memory_order_relaxed);
  // Calls of kinds outside the mask do not advance g_seen.
  if (at == 0 || !(g_mask.load(std::memory_order_relaxed) & IoMask(call))) return false;
  // Fires only when the count of armed calls reaches exactly nth. With kAnyIoCall and nth 3: open
  // is 1, write 2, sync 3, so the sync fails. Later calls pass nth and succeed.
  if (g_seen.fetch_add(1) + 1 != at) return false;
  // The chosen errno is set so callers that report errno see it.
  errno = g_err.load();
  return true;
}

// "f" → ".", "/f" → "/", "a/b/f" → "a/b".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The open group of this thread: a descriptor per file system owing a sync.
struct OpenGroup {
  // Nesting depth of live SyncGroups on this thread; owed holds one duplicated descriptor per
  // device.
  int depth = 0;
  std::vector<std::pair<dev_t, int>> owed;
};
// thread_local: a group defers only the syncs of the thread that made it.
thread_local OpenGroup g_group;

// True when a group is open; the file system of fd is then noted.
bool Deferred(int fd) {
  if (g_group.depth == 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;  // sync it now instead
  for (const auto& [dev, kept] : g_group.owed)
    if (dev == st.st_dev) return true;
  int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return false;
  g_group.owed.emplace_back(st.st_dev, kept);
  return true;
}

}  // namespace

// outer_ is set only for the group that raised depth from 0.
SyncGroup::SyncGroup() { outer_ = g_group.depth++ == 0; }

SyncGroup::~SyncGroup() {
  // finish clears owed, so a group already finished syncs nothing here.
  if (outer_) finish();
  --g_group.depth;
}

HRESULT SyncGroup::finish() {
  if (!outer_) return S_OK;
  HRESULT hr = S_OK;
  for (const auto& [dev, fd] : g_group.owed) {
    // After the first failure the remaining descriptors are closed without a sync; each attempted
    // syncfs is one seam call.
    if (Succeeded(hr) && (Faulted(IoCall::kSync) || ::syncfs(fd) != 0)) hr = StatusFromErrno(errno);
    ::close(fd);
  }
  g_group.owed.clear();
  return hr;
}

void ArmIoFault(unsigned mask, uint64_t nth, int err) {
  // g_failAt is cleared first and set last, so a call made while arming sees the seam disarmed.
  g_failAt = 0;
  g_seen = 0;
  g_mask = mask;
  g_err = err;
  g_failAt = nth;
}

void DisarmIoFault() { g_failAt = 0; }

uint64_t IoCallCount(IoCall call) { return g_counts[static_cast<unsigned>(call)].load(); }

void ResetIoCounts() {
  for (auto& c : g_counts) c = 0;
}

void UniqueFd::reset(int fd) {
  // The fd_ != fd test keeps reset(get()) from closing the descriptor it goes on holding.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // release empties the object before close, so it holds nothing even when close fails.
  int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

int OpenFd(const std::string& path, int flags, mode_t mode) {
  if (Faulted(IoCall::kOpen)) return -1;
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int SyncFd(int fd) {
  // A deferred sync returns 0 without reaching the seam, so it is not counted as kSync.
  if (Deferred(fd)) return 0;
  return Faulted(IoCall::kSync) ? -1 : ::fsync(fd);
}

int SyncFdData(int fd) {
  if (Deferred(fd)) return 0;
  return Faulted(IoCall::kSync) ? -1 : ::fdatasync(fd);
}

int RenamePath(const std::string& from, const std::string& to) {
  return Faulted(IoCall::kRename) ? -1 : ::rename(from.c_str(), to.c_str());
}

HRESULT WriteAllAt(int fd, std::string_view data, uint64_t off) {
  // The seam is consulted once per call, not per pwrite chunk; pwrite leaves the file offset
  // unchanged.
  if (Faulted(IoCall::kWrite)) return StatusFromErrno(errno);
  const char* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
    off += static_cast<uint64_t>(w);
  }
  return S_OK;
}

HRESULT ReadAllAt(int fd, char* out, size_t n, uint64_t off) {
  while (n > 0) {
    ssize_t r = ::pread(fd, out, n, static_cast<off_t>(off));
    if (r < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    // End of file before n bytes counts as failure, so a short file is E_FAIL.
    if (r == 0) return E_FAIL;
    out += r;
    n -= static_cast<size_t>(r);
    off += static_cast<uint64_t>(r);
  }
  return S_OK;
}

// Reads from the current offset of from to end of file; every buffer goes through WriteAllToFd and
// so is one seam write.
bool CopyFdBytes(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(from, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (!WriteAllToFd(to, buf, static_cast<size_t>(r))) return false;
  }
}

HRESULT ListRegularFiles(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return StatusFromErrno(errno);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW keeps links out of the list; an entry whose stat fails is skipped
    // silently.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    names->push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return S_OK;
}

bool WriteAllToFd(int fd, const char* p, size_t n) {
  if (Faulted(IoCall::kWrite)) return false;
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
  // A plain open, not OpenFd, so whole-file reads are neither counted nor faulted.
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
  // Through SyncFd, so inside a group the directory sync is deferred too.
  int rc = SyncFd(fd);
  ::close(fd);
  return rc == 0 ? S_OK : E_FAIL;
}

HRESULT WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  struct stat st;
  // An existing file's permission bits replace the mode argument.
  if (::stat(path.c_str(), &st) == 0) mode = static_cast<int>(st.st_mode & 07777);
  int fd = OpenFd(tmp, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(mode));
  if (fd < 0) return E_FAIL;
  ::fchmod(fd, static_cast<mode_t>(mode));  // not narrowed by the umask
  bool ok = WriteAllToFd(fd, data.data(), data.size()) && SyncFd(fd) == 0;
  // close runs even after a failed write or sync, so the descriptor is never left open; a close
  // error also fails.
  ok = (::close(fd) == 0) && ok;
  if (!ok || RenamePath(tmp, path) != 0) {
    ::unlink(tmp.c_str());
    return E_FAIL;
  }
  SyncDirectory(DirectoryOf(path));
  return S_OK;
}

HRESULT FileLock::lock(const std::string& path, Mode mode) {
  // Any lock held before is released first, so one object holds at most one lock.
  unlock();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return E_FAIL;
  int op = mode == kExclusive ? LOCK_EX : LOCK_SH;
  // Only EINTR retries; any other flock error closes the file and answers E_FAIL.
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
  // Only EACCES is a sharing-style denial; any other open failure, ENOENT included, is E_FAIL.
  if (f < 0) return errno == EACCES ? E_ACCESSDENIED : E_FAIL;
  // LOCK_NB: a lock held by another open of the file fails at once with EWOULDBLOCK instead of
  // waiting.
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
  // stat follows links, so a dangling link counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace qv

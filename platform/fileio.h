// The file port shared by every module that keeps files: an owning
// descriptor, opens, writes, reads, syncs and renames that all pass one
// fault seam, copies, directory listings, whole-file reads, atomic
// replacement (temporary file, fsync, rename), advisory locks, and the
// "exclusive open" that stands in for Windows' no-sharing opens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qv {

// ---- The fault seam. Every open, write, sync and rename of the port is
// counted; a test may make the N-th of them fail with an errno of its
// choice (ENOSPC, EIO, EACCES, ...), to see what the code above does with
// the failure. Counting costs one atomic increment; nothing fails unless a
// test arms the seam.
enum class IoCall { kOpen, kWrite, kSync, kRename };
constexpr unsigned IoMask(IoCall c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kAnyIoCall = 0xF;

// From now on, the nth call (1 = the next one) among the kinds in `mask`
// fails with `err` (once; later calls succeed). nth 0 disarms.
void ArmIoFault(unsigned mask, uint64_t nth, int err);
void DisarmIoFault();
// Calls of a kind made since the last ResetIoCounts (or process start).
uint64_t IoCallCount(IoCall call);
void ResetIoCounts();

// An owning file descriptor: closed when the object dies or is reset.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and holds fd instead.
  void reset(int fd = -1);
  // Closes now; 0 or the errno of close (a late write error on NFS and the like).
  int close();

 private:
  int fd_ = -1;
};

// open(2) through the seam (O_CLOEXEC added). The descriptor, or -1 with errno.
int OpenFd(const std::string& path, int flags, mode_t mode = 0);
// fsync(2) / fdatasync(2) through the seam. 0, or -1 with errno.
int SyncFd(int fd);
int SyncFdData(int fd);
// rename(2) through the seam. 0, or -1 with errno.
int RenamePath(const std::string& from, const std::string& to);

// Groups the syncs of this thread: while a SyncGroup lives, SyncFd,
// SyncFdData and SyncDirectory only note the file system that owes a sync
// (and answer 0); finish() then makes all of it durable in one step
// (syncfs), so that a batch of files costs one sync instead of one each.
// Groups nest: only the outermost one syncs. A group not finished syncs as
// it ends.
class SyncGroup {
 public:
  SyncGroup();
  ~SyncGroup();
  SyncGroup(const SyncGroup&) = delete;
  SyncGroup& operator=(const SyncGroup&) = delete;
  // One sync of every file system noted since the group began (one seam
  // call each). S_OK, or the errno status of the failed sync: then nothing
  // written in the group may be taken as durable.
  HRESULT finish();

 private:
  bool outer_ = false;
};

// Writes all of data at off (one seam call). S_OK or the failure
// (StatusFromErrno: a full disk is E_DISK_FULL).
HRESULT WriteAllAt(int fd, std::string_view data, uint64_t off);
// Reads exactly n bytes at off. S_OK or E_FAIL (short file or error).
HRESULT ReadAllAt(int fd, char* out, size_t n, uint64_t off);
// Copies what remains of `from` to `to` (each buffer a seam write). False on
// an error (errno tells which).
bool CopyFdBytes(int from, int to);

// The names of the regular files in dir (not following links; no
// subdirectories), in byte order of their names. S_OK; the errno status when dir cannot be read.
HRESULT ListRegularFiles(const std::string& dir, std::vector<std::string>* names);

// Reads the whole file into *out. S_OK; E_FAIL when it cannot be opened or
// read (*out empty); E_POINTER for null out.
HRESULT ReadWholeFile(const std::string& path, std::string* out);

// Replaces `path` with `data` atomically: writes "<path>.tmp<pid>" in the same
// directory, fsyncs it, renames it over `path` and fsyncs the directory. A
// reader sees either the old or the new file, never a mix. A replaced file
// keeps its permissions; `mode` is that of a new one. Not safe against two
// writers of one path at once: hold a FileLock for that. S_OK or E_FAIL (the
// old file is kept).
HRESULT WriteFileAtomic(const std::string& path, std::string_view data, int mode = 0644);

// Writes all n bytes to fd, retrying short writes and interruptions (one
// seam call). False on a write error (errno tells which).
bool WriteAllToFd(int fd, const char* p, size_t n);

// fsyncs a directory so that a rename or create inside it is durable.
HRESULT SyncDirectory(const std::string& dir);

// An advisory lock (flock) on a file, held while the object lives. The file
// is created when missing. Several processes and several FileLock objects in
// one process exclude each other.
class FileLock {
 public:
  enum Mode { kShared, kExclusive };
  FileLock() = default;
  ~FileLock() { unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock. S_OK, or E_FAIL when the file cannot be opened.
  HRESULT lock(const std::string& path, Mode mode);
  // Takes the lock only if it is free now: S_OK, S_FALSE when held elsewhere,
  // E_FAIL when the file cannot be opened.
  HRESULT tryLock(const std::string& path, Mode mode);
  void unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens an existing file for reading and writing with no sharing: takes an
// exclusive advisory lock on the open file without waiting. Answers the file
// descriptor in *fd (the lock lasts until it is closed). E_ACCESSDENIED when
// another holder has the file locked (a sharing violation), E_FAIL when it
// cannot be opened, E_POINTER for null fd.
HRESULT OpenExclusive(const std::string& path, int* fd);

// True when a file or directory exists at path.
bool PathExists(const std::string& path);

}  // namespace qv

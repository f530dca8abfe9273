// Small file-system routines shared by every module that keeps files:
// whole-file reads, atomic replacement (temporary file, fsync, rename),
// advisory locks, and the "exclusive open" that stands in for Windows'
// no-sharing opens.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qv {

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

// Writes all n bytes to fd, retrying short writes and interruptions. False
// on a write error (errno tells which).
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

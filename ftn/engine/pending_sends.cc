/*
 * Keeps sends in progress as packet files in the Pending subdirectory of an outbound directory,
 * worked on only while this object holds that directory's lock. open must come first: it creates
 * the directory, takes the lock, sets dir_ and clears hidden leftovers of cut-short copies; list
 * and add then use dir_. An entry moves from its plain name to the name with kPlacedSuffix and is
 * finally unlinked. Every rename or removal is followed by a sync of the directory, so the new
 * state survives a crash.
 */
#include "ftn/engine/pending_sends.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "platform/directories.h"
#include "platform/errno_status.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {

// The hidden name under which a copy is written where the file system has
// no unnamed files (directories.h).
constexpr char kCopyPrefix[] = ".qvcopy-";

// Case-insensitive suffix test; the size check keeps substr in range.
bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && NameEqualsNoCase(std::string_view(s).substr(s.size() - tail.size()), tail);
}

}  // namespace

HRESULT PendingSends::open(const std::string& outbound, int waitMs) {
  // Releases a lock taken by an earlier open before the directory changes.
  lock_.unlock();
  dir_ = JoinPath(outbound, kPendingSubdir);
  HRESULT hr = CreateDirectoryPath(dir_);
  if (Succeeded(hr)) hr = lock_.lock(dir_, waitMs);
  if (Failed(hr)) return hr;
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // sizeof counts the terminating NUL, hence the minus one. A directory that cannot be read is
      // not an error here.
      if (name.compare(0, sizeof kCopyPrefix - 1, kCopyPrefix) == 0)
        ::unlink(JoinPath(dir_, name).c_str());
    }
    ::closedir(d);
  }
  return S_OK;
}

HRESULT PendingSends::list(std::vector<PendingEntry>* entries) const {
  if (!entries) return E_POINTER;
  entries->clear();
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return StatusFromErrno(errno);
  while (dirent* e = ::readdir(d)) {
    PendingEntry entry;
    std::string name = e->d_name;
    entry.path = JoinPath(dir_, name);
    if (EndsWith(name, kPlacedSuffix)) {
      entry.placed = true;
      // Strips the suffix so the name is the packet's, e.g. "5A0B3C2D.PKT.placed" gives
      // "5A0B3C2D.PKT" with placed set.
      name.resize(name.size() - (sizeof kPlacedSuffix - 1));
    }
    // ".PKT" alone is rejected, and ".", ".." and other files fall out here; the suffix test
    // ignores case.
    if (name.size() <= 4 || !EndsWith(name, ".PKT")) continue;
    entry.name = name;
    entries->push_back(entry);
  }
  ::closedir(d);
  // readdir order is unspecified, so entries are sorted by full path.
  std::sort(entries->begin(), entries->end(),
            [](const PendingEntry& a, const PendingEntry& b) { return a.path < b.path; });
  return S_OK;
}

HRESULT PendingSends::add(const std::string& packet, PendingEntry* entry) {
  if (!entry) return E_POINTER;
  *entry = PendingEntry();
  const std::string name = BaseName(packet);
  std::string used;
  HRESULT hr = CopyIntoDirectory(packet, dir_, name, &used);
  if (Failed(hr)) return hr;
  // The copy ended up under a name other than the packet's own, so it is removed and reported as
  // an existing entry.
  if (BaseName(used) != name) {
    ::unlink(used.c_str());
    return E_FILE_EXISTS;
  }
  SyncDirectory(dir_);
  entry->path = used;
  entry->name = name;
  return S_OK;
}

HRESULT PendingSends::rename(PendingEntry* entry, const std::string& name) {
  const std::string path =
      JoinPath(DirName(entry->path), entry->placed ? name + kPlacedSuffix : name);
  if (RenamePath(entry->path, path) != 0) return StatusFromErrno(errno);
  SyncDirectory(DirName(path));
  entry->path = path;
  entry->name = name;
  return S_OK;
}

HRESULT PendingSends::markPlaced(PendingEntry* entry) {
  if (entry->placed) return S_OK;
  const std::string path = entry->path + kPlacedSuffix;
  if (RenamePath(entry->path, path) != 0) return StatusFromErrno(errno);
  SyncDirectory(DirName(path));
  entry->path = path;
  entry->placed = true;
  return S_OK;
}

HRESULT PendingSends::drop(const PendingEntry& entry) {
  // A missing file counts as dropped, so dropping twice succeeds.
  if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) return StatusFromErrno(errno);
  SyncDirectory(DirName(entry.path));
  return S_OK;
}

}  // namespace qv::ftn

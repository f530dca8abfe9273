// Watching directories for new files with inotify. A file counts as new when
// it is closed after writing in a watched directory or renamed (moved) into
// one; a file that is merely created may still be growing and wakes nobody.
//
// Use: add the watches first, then scan the directories, then wait; a file
// that arrives during the scan is not missed, because its event is queued
// from the moment the watch exists.
//
//   DirWatch watch;
//   watch.add(inbound);                  // 1. watch
//   ProcessFilesIn(inbound);             // 2. scan
//   watch.waitForChange(30000, stop);    // 3. wait for more
#pragma once

#include <string>
#include <vector>

#include "platform/errno_status.h"
#include "platform/stop_event.h"

namespace qv {

class DirWatch {
 public:
  enum Wake {
    kChanged,  // a file was closed after writing in, or moved into, a watched directory
    kTimeout,  // nothing happened in time
    kStopped,  // the stop descriptor became readable
    kError,    // the watch could not be made or read
  };

  DirWatch();
  ~DirWatch();
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  // Watches directory `dir` itself (not its subdirectories). Adding a
  // directory twice is harmless. S_OK; E_FILE_NOT_FOUND for a missing
  // directory, E_PATH_NOT_FOUND for one that is not a directory, another
  // errno status when inotify refuses it.
  HRESULT add(const std::string& dir);

  // The number of directories watched.
  size_t count() const { return dirs_.size(); }

  // Removes every watch (events already queued are dropped).
  void clear();

  // Waits at most timeoutMs (negative: no limit) for a change in any watched
  // directory, or until stopFd (if not negative) becomes readable. Events
  // about directories inside the watched ones are ignored. All events queued
  // so far are consumed; with `names` the file names of the changes (without
  // directory) are appended in arrival order. A lost-event overflow, or the
  // removal or rename of a watched directory, counts as a change (rescan).
  // The stop descriptor wins over a change that arrives at the same time.
  Wake waitForChange(int timeoutMs, int stopFd, std::vector<std::string>* names = nullptr);
  // The same with a StopEvent (one that could not be made stops at once).
  Wake waitForChange(int timeoutMs, const StopEvent& stop,
                     std::vector<std::string>* names = nullptr);

 private:
  // Reads every queued event; true when one of them is a change.
  bool drain(std::vector<std::string>* names, bool* failed);

  int fd_;
  std::vector<std::pair<int, std::string>> dirs_;  // watch descriptor, directory
};

}  // namespace qv

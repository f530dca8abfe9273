/*
 * Implements DirWatch on one non-blocking inotify descriptor that holds one watch per added
 * directory. add confirms the path is a directory before watching it. waitForChange blocks in
 * WaitReadable on that descriptor and the stop descriptor, then drain reads every queued event and
 * decides whether any of them counts as a change. If inotify_init1 fails, fd_ stays negative and
 * add and waitForChange report errors. clear replaces the descriptor, which drops every watch at
 * once.
 */
#include "platform/dir_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

namespace qv {
namespace {

constexpr uint32_t kChangeMask = IN_CLOSE_WRITE | IN_MOVED_TO;
// Deletion or rename of a watched directory itself; drain counts it as a change so callers rescan.
constexpr uint32_t kSelfMask = IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

// Non-blocking so that drain can read until EAGAIN without hanging.
DirWatch::DirWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DirWatch::~DirWatch() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT DirWatch::add(const std::string& dir) {
  if (fd_ < 0) return E_FAIL;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return StatusFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return E_PATH_NOT_FOUND;
  int wd = ::inotify_add_watch(fd_, dir.c_str(), kChangeMask | kSelfMask | IN_ONLYDIR);
  if (wd < 0) return StatusFromErrno(errno);
  // inotify answers the same watch descriptor for a directory that is watched twice, so the pair
  // is recorded only once.
  for (const auto& entry : dirs_)
    if (entry.first == wd) return S_OK;
  dirs_.emplace_back(wd, dir);
  return S_OK;
}

void DirWatch::clear() {
  if (fd_ >= 0) ::close(fd_);
  // Closing the descriptor removes its watches and queued events together; a fresh descriptor is
  // opened in its place.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  dirs_.clear();
}

bool DirWatch::drain(std::vector<std::string>* names, bool* failed) {
  // Room for 16 events that each carry a name of maximum length, aligned for the event header.
  alignas(struct inotify_event) char buf[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
  bool changed = false;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN means the queue is empty; any other error sets *failed, and the changes already
      // seen are still answered.
      if (errno != EAGAIN) *failed = true;
      return changed;
    }
    if (n == 0) return changed;
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      // Each record is a header followed by ev->len name bytes, so the next event starts there.
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        changed = true;
      } else if (ev->mask & kSelfMask) {
        changed = true;
      } else if ((ev->mask & kChangeMask) && !(ev->mask & IN_ISDIR)) {
        changed = true;
        // Only named events are listed; overflow and self events carry no name.
        if (names && ev->len > 0) names->emplace_back(ev->name);
      }
    }
  }
}

DirWatch::Wake DirWatch::waitForChange(int timeoutMs, int stopFd,
                                       std::vector<std::string>* names) {
  if (fd_ < 0) return kError;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  // After events of no interest restart the loop, this holds the remaining time; a negative value
  // passes through as no limit.
  int wait = timeoutMs;
  for (;;) {
    int r = WaitReadable(fd_, stopFd, wait);
    // A result of 2 ends the wait as stopped before any queued event is read.
    if (r == 2) return kStopped;
    if (r == 0) return kTimeout;
    if (r < 0) return kError;
    bool failed = false;
    if (drain(names, &failed)) return kChanged;
    if (failed) return kError;
    // Only events of no interest (a watch removed, a subdirectory): wait on.
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // For example, a 30000 ms limit with 29990 ms spent leaves 10 ms for the next wait; zero or
      // less ends the call as a timeout.
      if (left.count() <= 0) return kTimeout;
      wait = static_cast<int>(left.count());
    }
  }
}

DirWatch::Wake DirWatch::waitForChange(int timeoutMs, const StopEvent& stop,
                                       std::vector<std::string>* names) {
  // A StopEvent without a descriptor counts as already set.
  if (!stop.valid()) return kStopped;
  return waitForChange(timeoutMs, stop.fd(), names);
}

}  // namespace qv

// A manual-reset event that one thread sets to stop another: it stays set
// until reset, and every waiter sees it. It is a file descriptor (an eventfd)
// that becomes readable while the event is set, so that a waiter can poll it
// together with other descriptors (a directory watch, a child process).
// All operations are safe from any thread.
#pragma once

#include "platform/status.h"

namespace qv {

class StopEvent {
 public:
  StopEvent();
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  // False when the eventfd could not be made; then every wait answers
  // at once as if the event were set, so that no waiter hangs.
  bool valid() const { return fd_ >= 0; }

  // Sets the event; it stays set until reset.
  void set();
  // Clears the event.
  void reset();
  // True while the event is set.
  bool isSet() const;
  // Waits until the event is set or timeoutMs have passed (negative: no
  // limit). True when the event is set.
  bool wait(int timeoutMs) const;

  // The descriptor to poll for POLLIN; readable while the event is set.
  // Never read from it.
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for POLLIN on `fd` (and on stopFd unless it is negative) for at most
// timeoutMs (negative: no limit), restarting after signals with the time that
// is left. 1 when fd is readable, 2 when stopFd is (stop wins when both are),
// 0 on time-out, -1 on a failure of poll.
int WaitReadable(int fd, int stopFd, int timeoutMs);

}  // namespace qv

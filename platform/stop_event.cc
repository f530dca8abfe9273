/*
 * Builds the stop event on a Linux eventfd. set adds 1 to its counter and reset reads the counter
 * back to zero. While the counter is nonzero the descriptor is readable, so a wait is a poll for
 * readability. WaitReadable is the shared poll loop, and it also watches another descriptor beside
 * a stop descriptor.
 */
#include "platform/stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace qv {

// With EFD_NONBLOCK, reset on an unset event fails with EAGAIN instead of blocking.
StopEvent::StopEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void StopEvent::set() {
  if (fd_ < 0) return;
  uint64_t one = 1;
  // EAGAIN only when the counter is near its limit, i.e. already set.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read returns the whole counter and zeroes it, so one reset clears any number of sets.
void StopEvent::reset() {
  if (fd_ < 0) return;
  uint64_t value;
  while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool StopEvent::isSet() const { return wait(0); }

bool StopEvent::wait(int timeoutMs) const {
  if (fd_ < 0) return true;
  return WaitReadable(fd_, -1, timeoutMs) != 0;
}

int WaitReadable(int fd, int stopFd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a restart after a signal waits only for the time left.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  struct pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  nfds_t count = stopFd >= 0 ? 2 : 1;
  int wait = timeoutMs;
  for (;;) {
    int n = ::poll(fds, count, wait);
    if (n > 0) {
      // The stop descriptor is checked first, so stop wins when both are ready.
      if (count == 2 && fds[1].revents) return 2;
      if (fds[0].revents) return 1;
      return -1;
    }
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // For example, a 500 ms wait that a signal interrupts after 200 ms polls again for 300 ms.
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
  }
}

}  // namespace qv

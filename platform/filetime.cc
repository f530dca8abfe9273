#include "platform/filetime.h"

#include <time.h>

namespace qv {

int64_t FileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromUnix(ts.tv_sec) + ts.tv_nsec / 100;
}

int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's algorithm: years begin in March so that the leap day
  // falls at the end.
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t FileTimeFromUtc(int year, int month, int day, int hour, int minute, int second) {
  int64_t secs = DaysFromCivil(year, month, day) * 86400 + hour * 3600LL + minute * 60LL + second;
  return FileTimeFromUnix(secs);
}

}  // namespace qv

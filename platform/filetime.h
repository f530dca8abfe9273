// Windows file times: signed 64-bit counts of 100-nanosecond ticks since
// 1601-01-01 00:00 UTC, as store records and message attributes keep them.
#pragma once

#include <cstdint>

namespace qv {

// The file time of the Unix epoch, 1970-01-01 00:00 UTC.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
constexpr int64_t kFileTimeTicksPerSecond = 10000000LL;

// Seconds since the Unix epoch to a file time and back (whole seconds,
// rounded towards minus infinity).
constexpr int64_t FileTimeFromUnix(int64_t seconds) {
  return seconds * kFileTimeTicksPerSecond + kFileTimeUnixEpoch;
}
constexpr int64_t UnixFromFileTime(int64_t ft) {
  int64_t t = ft - kFileTimeUnixEpoch;
  return t >= 0 ? t / kFileTimeTicksPerSecond
                : -((-t + kFileTimeTicksPerSecond - 1) / kFileTimeTicksPerSecond);
}

// The current time, to the tick the clock gives.
int64_t FileTimeNow();

// The file time of a UTC calendar moment (month 1..12, day 1..31; no range
// check beyond what the arithmetic needs).
int64_t FileTimeFromUtc(int year, int month, int day, int hour, int minute, int second);

// Days since 1970-01-01 of a proleptic Gregorian date (negative before).
int64_t DaysFromCivil(int year, int month, int day);

}  // namespace qv

/*
 * Formats a time_t in two ways: TimeText as a local-time text in the asctime layout, and
 * FtnDateFor as the FTN message date, shifted by kFtnTimeOffset and read in UTC.
 */
#include "ftn/core/ftn_time.h"

#include <cstdio>

namespace qv::ftn {
namespace {

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

std::string TimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // The double modulo folds each index into its table's range, so an out-of-range field cannot
  // read past the table; %.3s keeps each name to three characters.
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n",
                kDayNames[(tm.tm_wday % 7 + 7) % 7], kMonthNames[(tm.tm_mon % 12 + 12) % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
  return buf;
}

std::string FtnDateFor(std::time_t t) {
  std::time_t shifted = t + kFtnTimeOffset;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  char buf[64];
  // A year of 2024 gives tm_year 124, and 2024 % 100 prints as 24.
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday,
                kMonthNames[(tm.tm_mon % 12 + 12) % 12], (tm.tm_year + 1900) % 100, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace qv::ftn

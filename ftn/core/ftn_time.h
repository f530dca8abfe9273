// The time texts of FTN mail: the date field of a packed message and the
// time text whose CRC names packets and seeds message ids.
#pragma once

#include <ctime>
#include <string>

namespace qv::ftn {

// FTN dates and packet header dates run four hours ahead of UTC.
inline constexpr std::time_t kFtnTimeOffset = 4 * 3600;

// The 25-character time text of `t` in local time, as "Www Mmm dd hh:mm:ss
// yyyy\n" (the day padded with a blank).
std::string TimeText(std::time_t t);
// The FTN date text of `t` plus four hours in UTC: "%02d %s %02d  %02d:%02d:%02d".
std::string FtnDateFor(std::time_t t);

}  // namespace qv::ftn

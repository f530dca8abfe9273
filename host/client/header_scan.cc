/*
 * Scans the raw header block of a mail message and parses date header texts. FindRawHeader walks
 * the lines up to the first empty one, matches a name without regard to case, allows blanks before
 * the colon and joins folded continuation lines. ParseMailDate splits the text into words and
 * sorts each into time, numeric zone, number, month or zone name. It then returns the date as
 * FILETIME ticks in UTC, so the numeric offset or the named zone is subtracted from the local
 * time.
 */
#include "host/client/header_scan.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/filetime.h"

namespace qv::client {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line starting at pos without its line end; *next is where the next
// line starts.
std::string_view LineAt(std::string_view s, size_t pos, size_t* next) {
  size_t lf = s.find('\n', pos);
  size_t end = lf == std::string_view::npos ? s.size() : lf;
  *next = lf == std::string_view::npos ? s.size() : lf + 1;
  if (end > pos && s[end - 1] == '\r') --end;
  return s.substr(pos, end - pos);
}

std::string_view Trim(std::string_view v) {
  while (!v.empty() && (IsBlank(v.front()) || v.front() == '\r' || v.front() == '\n')) v.remove_prefix(1);
  while (!v.empty() && (IsBlank(v.back()) || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return v;
}

}  // namespace

bool FindRawHeader(std::string_view message, std::string_view name, std::string* value) {
  size_t pos = 0;
  while (pos < message.size()) {
    size_t next;
    std::string_view line = LineAt(message, pos, &next);
    // The empty line ends the header block, so body lines can never match.
    if (line.empty()) return false;  // end of the header block
    pos = next;
    // Continuation lines are skipped unless they follow a matching header.
    if (IsBlank(line[0])) continue;
    // The line must be longer than the name, leaving room for a colon.
    if (line.size() <= name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0)
      continue;
    size_t colon = name.size();
    while (colon < line.size() && IsBlank(line[colon])) ++colon;
    if (colon >= line.size() || line[colon] != ':') continue;
    std::string v(line.substr(colon + 1));
    while (pos < message.size()) {
      std::string_view more = LineAt(message, pos, &next);
      // A folded line is appended with its leading blanks, so "Subject: a\r\n  b" gives "a  b"
      // after trimming.
      if (more.empty() || !IsBlank(more[0])) break;
      v.append(more);
      pos = next;
    }
    *value = std::string(Trim(v));
    return true;
  }
  return false;
}

bool ParseMailDate(std::string_view text, int64_t* out) {
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  struct Zone {
    const char* name;
    int minutes;
  };
  static const Zone kZones[] = {{"ut", 0},          {"utc", 0},         {"gmt", 0},
                                {"z", 0},           {"est", -5 * 60},   {"edt", -4 * 60},
                                {"cst", -6 * 60},   {"cdt", -5 * 60},   {"mst", -7 * 60},
                                {"mdt", -6 * 60},   {"pst", -8 * 60},   {"pdt", -7 * 60}};
  // Split into words at blanks and commas; drop comments in parentheses.
  std::vector<std::string_view> words;
  // Counts open parentheses so that nested comments are dropped whole.
  int depth = 0;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (depth > 0 || c == ')' || IsBlank(c) || c == ',' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && !IsBlank(text[j]) && text[j] != ',' && text[j] != '(' &&
           text[j] != '\r' && text[j] != '\n')
      ++j;
    words.push_back(text.substr(i, j - i));
    i = j;
  }
  int day = -1, month = -1, year = -1, hour = 0, minute = 0, second = 0, zone = 0;
  bool haveTime = false, haveZone = false;
  auto allDigits = [](std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  auto number = [](std::string_view w) {
    int v = 0;
    for (char c : w) v = v * 10 + (c - '0');
    return v;
  };
  for (std::string_view w : words) {
    // Only the first word with a colon is read as the time, in the form hh:mm or hh:mm:ss with at
    // most two digits per part. "12:30" leaves the seconds at 0.
    if (!haveTime && w.find(':') != std::string_view::npos) {
      int parts[3] = {0, 0, 0}, n = 0;
      size_t start = 0;
      while (n < 3) {
        size_t colon = w.find(':', start);
        std::string_view p = w.substr(start, colon == std::string_view::npos ? w.npos : colon - start);
        if (!allDigits(p) || p.size() > 2) return false;
        parts[n++] = number(p);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
      }
      if (n < 2) return false;
      hour = parts[0], minute = parts[1], second = parts[2];
      haveTime = true;
    } else if ((w[0] == '+' || w[0] == '-') && w.size() == 5 && allDigits(w.substr(1))) {
      int v = number(w.substr(1));
      zone = (v / 100 * 60 + v % 100) * (w[0] == '-' ? -1 : 1);
      haveZone = true;
    } else if (allDigits(w)) {
      if (w.size() > 4) return false;
      int v = number(w);
      // The first short number is the day unless the month and time have both been seen. In "Mon
      // Dec 12 10:00:00 2026", 12 comes before the time and becomes the day, and 2026 becomes the
      // year.
      if (day < 0 && w.size() <= 2 && year < 0 && !(month >= 0 && haveTime)) {
        day = v;
      } else if (year < 0) {
        // Two-digit years split at 50, so 49 gives 2049 and 50 gives 1950. Three digits add 1900,
        // so 126 gives 2026.
        year = w.size() <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : w.size() == 3 ? 1900 + v : v;
      } else {
        return false;
      }
    } else if (std::isalpha(static_cast<unsigned char>(w[0]))) {
      bool known = false;
      // Only the first three letters are compared, so "December" also gives 12.
      if (month < 0 && w.size() >= 3) {
        for (int m = 0; m < 12; ++m)
          if (strncasecmp(w.data(), kMonths[m], 3) == 0) month = m + 1, known = true;
      }
      // A zone name must match in full length, and the first zone found wins.
      if (!known && !haveZone) {
        for (const Zone& z : kZones)
          if (w.size() == std::char_traits<char>::length(z.name) &&
              strncasecmp(w.data(), z.name, w.size()) == 0)
            zone = z.minutes, haveZone = true;
      }
      // Other words (week days, unknown zones) are passed over.
    }
  }
  // asctime puts the day after the month and the year last: "Dec 12 ... 2026".
  if (day < 0 || month < 0 || year < 0) return false;
  // A second of 60 allows a leap second. The year range keeps the date within what FILETIME ticks
  // can hold from 1601.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1601 || year > 9999)
    return false;
  int64_t ft = FileTimeFromUtc(year, month, day, hour, minute, second);
  *out = ft - static_cast<int64_t>(zone) * 60 * kFileTimeTicksPerSecond;
  return true;
}

}  // namespace qv::client

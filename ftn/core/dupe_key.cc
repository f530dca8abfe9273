#include "ftn/core/dupe_key.h"

#include <string>
#include <string_view>

#include "ftn/core/text_trim.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

constexpr char kEnd = '\0';

uint32_t Add(uint32_t crc, std::string_view piece) {
  crc = Crc32Update(crc, piece.data(), piece.size());
  return Crc32Update(crc, &kEnd, 1);
}

}  // namespace

uint32_t ContentDupeKey(const FtnMessage& m) {
  std::string area = m.area;
  for (char& c : area)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  uint32_t crc = 0;
  for (std::string_view piece : {std::string_view(area), std::string_view(m.fromUserName),
                                 std::string_view(m.toUserName), std::string_view(m.subject),
                                 std::string_view(m.date)})
    crc = Add(crc, piece);
  std::string_view text = m.text;
  bool first = true;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    bool areaLine = first && StartsWithNoCase(line, "AREA:");
    first = false;
    if (line.empty() || areaLine || StartsWithNoCase(line, "SEEN-BY:") ||
        StartsWithNoCase(line, "\x01PATH:"))
      continue;
    crc = Add(crc, line);
  }
  return crc == 0 ? 1 : crc;
}

}  // namespace qv::ftn

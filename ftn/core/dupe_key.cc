/*
 * Computes the duplicate keys of FTN messages: CRC-32 of a MSGID value, or a CRC-32 over the
 * message contents for echomail without one. StoredDupeKey reads a stored message's raw headers
 * and prefers the MSGID key, falling back to the key header. FormatDupeKey and ParseDupeKey
 * convert that header value to and from a key. Every value read from a header goes through
 * Unfolded first, so a key computed before storing equals the one read back. A key of 0 means "no
 * key" throughout.
 */
#include "ftn/core/dupe_key.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "ftn/core/text_trim.h"
#include "host/client/header_scan.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

constexpr char kEnd = '\0';

// Ends each piece with a zero byte, so "Ivan Petro" followed by "vAll" hashes differently from
// "Ivan Petrov" followed by "All".
uint32_t Add(uint32_t crc, std::string_view piece) {
  crc = Crc32Update(crc, piece.data(), piece.size());
  return Crc32Update(crc, &kEnd, 1);
}

// Header values as client::FindRawHeader leaves them: line ends dropped,
// blanks trimmed at both ends.
std::string Unfolded(std::string_view rawValue) {
  std::string v;
  v.reserve(rawValue.size());
  // Drops CR and LF anywhere in the value, joining a folded value to its continuation. Then it
  // trims blanks and tabs at both ends, so "  89abcdef " becomes "89abcdef".
  for (char c : rawValue)
    if (c != '\r' && c != '\n') v.push_back(c);
  size_t b = 0, e = v.size();
  while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
  while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t')) --e;
  return v.substr(b, e - b);
}

}  // namespace

uint32_t StoredDupeKey(std::string_view message) {
  std::string value;
  if (client::FindRawHeader(message, "X-FTN-MSGID", &value)) {
    // A MSGID that is empty after trimming gives 0 and falls through to the key header.
    if (uint32_t key = DupeKeyOfValue(value)) return key;
  }
  return client::FindRawHeader(message, kDupeKeyHeader, &value) ? ParseDupeKey(value) : 0;
}

uint32_t DupeKeyOfValue(std::string_view rawValue) {
  std::string id = Unfolded(rawValue);
  // An empty id gives 0, so no empty MSGID ever produces a key.
  return id.empty() ? 0 : Crc32(id);
}

std::string FormatDupeKey(uint32_t key) {
  // Eight hex digits plus the terminating zero fit in 12 bytes.
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", key);
  return buf;
}

uint32_t ParseDupeKey(std::string_view rawValue) {
  std::string hex = Unfolded(rawValue);
  // Only exactly eight digits count: "ABCD" and "0000ABCD0" both give 0.
  if (hex.size() != 8) return 0;
  uint32_t key = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return 0;
    // For example, "0000ABCD" builds up one digit at a time to 0xABCD. Lower-case digits are
    // accepted as well.
    key = key << 4 | static_cast<uint32_t>(d);
  }
  return key;
}

uint32_t ContentDupeKey(const FtnMessage& m) {
  std::string area = m.area;
  // Only ASCII letters are upper-cased, so "su.test" and "SU.TEST" give the same key while other
  // bytes stay as they are.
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
    // CR and LF each end a line, so "a\r\nb" yields "a", "", "b". The empty line is then skipped,
    // which makes CR LF texts key like CR-only ones.
    size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // AREA: is left out only as the first line; an AREA: line further down is hashed.
    bool areaLine = first && StartsWithNoCase(line, "AREA:");
    first = false;
    if (line.empty() || areaLine || StartsWithNoCase(line, "SEEN-BY:") ||
        StartsWithNoCase(line, "\x01PATH:"))
      continue;
    crc = Add(crc, line);
  }
  // A CRC that comes out as 0 is stored as 1, so a content key is never mistaken for "no key".
  return crc == 0 ? 1 : crc;
}

}  // namespace qv::ftn

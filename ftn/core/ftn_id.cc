/*
 * Builds Internet names from FTN message ids. The gateway labels are taken from the address part,
 * and the serial from the eight characters after the blank. MessageIdFromFtnId joins these two,
 * but an id that is already in angle brackets is kept as it is. Every function works on views and
 * never fails: odd input gives empty labels or a serial of 0.
 */
#include "ftn/core/ftn_id.h"

namespace qv::ftn {
namespace {

constexpr size_t npos = std::string_view::npos;

// An empty text passes, but callers skip empty parts before they ask.
bool IsLabelText(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Any other character counts 0 instead of rejecting the id, so "12zz5678" reads as 0x12005678.
unsigned HexWorth(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string GatewayLabelsFromFtnId(std::string_view id) {
  // The id is cut at "@" before the blank, so "2:5020/1234@fidonet 0badcafe" becomes
  // "2:5020/1234".
  id = id.substr(0, id.find('@'));
  id = id.substr(0, id.find(' '));
  std::string_view zone, net, node, point;
  size_t colon = id.find(':');
  std::string_view after = colon == npos ? id : id.substr(colon + 1);
  if (colon != npos) zone = id.substr(0, colon);
  size_t slash = after.find('/');
  if (slash != npos) {
    net = after.substr(0, slash);
    std::string_view nodePart = after.substr(slash + 1);
    size_t dot = nodePart.find('.');
    node = nodePart.substr(0, dot);
    if (dot != npos) point = nodePart.substr(dot + 1);
  } else if (colon != npos) {
    net = after;
  }
  std::string labels;
  for (auto [letter, part] : {std::pair{'p', point}, {'f', node}, {'n', net}, {'z', zone}}) {
    if (part.empty()) continue;
    // One bad part drops every label, not only that part.
    if (!IsLabelText(part)) return "";
    if (!labels.empty()) labels.push_back('.');
    labels.push_back(letter);
    labels.append(part);
  }
  return labels;
}

uint32_t FtnIdSerial(std::string_view id) {
  size_t blank = id.find(' ');
  if (blank == npos) return 0;
  size_t from = id.find_first_not_of(' ', blank);
  if (from == npos) return 0;
  std::string_view rest = id.substr(from);
  // "0badcafe extra" passes because its ninth character is a blank, while "0badcafe9" gives 0.
  if (rest.size() < 8 || (rest.size() > 8 && rest[8] != ' ')) return 0;
  std::string_view digits = rest.substr(0, 8);
  // The prefix counts inside the eight characters, so "0x00beef" gives 0xbeef.
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  uint32_t serial = 0;
  for (char c : digits) serial = (serial << 4) + HexWorth(c);
  return serial;
}

std::string MessageIdFromFtnId(std::string_view id) {
  if (!id.empty() && id[0] == '<') {
    size_t close = id.find('>');
    if (close != npos) return std::string(id.substr(0, close + 1));
  }
  // The serial is written in decimal: 0x0badcafe gives "<195939070".
  std::string out = "<" + std::to_string(FtnIdSerial(id));
  std::string labels = GatewayLabelsFromFtnId(id);
  size_t blank = id.find(' ');
  if (!labels.empty()) {
    out += "@" + labels + ".ftn";
  } else if (blank != npos) {
    out += "@";
    out.append(id.substr(0, blank));
  }
  out += ">";
  return out;
}

}  // namespace qv::ftn

/*
 * Turns FTN text into readable UTF-8. Line ends and kludge bytes are rewritten first, still in
 * code page 866, and the whole result is then converted once. DisplayPackedMessage puts the
 * converted header fields above that text.
 */
#include "ftn/core/packed_display.h"

#include "platform/codepage.h"

namespace qv::ftn {

std::string DisplayFtnText(std::string_view text) {
  std::string out;
  // The extra room is for "^A", which takes two bytes where the 0x01 byte took one.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      // A CR LF pair gives one LF, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\x01') {
      out.append(kKludgeMark);
    } else {
      out.push_back(c);
    }
  }
  return ConvertText(kCodePage866, kCodePageUtf8, out);
}

std::string DisplayPackedMessage(const PackedMessage& m) {
  auto text = [](std::string_view s) { return ConvertText(kCodePage866, kCodePageUtf8, s); };
  std::string attributes = AttributeNames(m.attribute);
  std::string out;
  // Only net/node is shown, because a packed message carries no zone or point numbers.
  out += "From: " + text(m.fromUserName) + ", " + std::to_string(m.origNet) + "/" +
         std::to_string(m.origNode) + "\n";
  out += "To: " + text(m.toUserName) + ", " + std::to_string(m.destNet) + "/" +
         std::to_string(m.destNode) + "\n";
  out += "Subject: " + text(m.subject) + "\n";
  out += "Date: " + text(m.dateText()) + "\n";
  out += "Attributes: " + (attributes.empty() ? std::string("-") : attributes) + "\n\n";
  out += DisplayFtnText(m.text);
  return out;
}

}  // namespace qv::ftn

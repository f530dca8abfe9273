// Fuzz target: the packet reader and the text splitter over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ftn/core/ftn_text.h"
#include "ftn/core/packet_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::ftn;
  PacketContents contents;
  if (qv::Failed(ParsePacket(std::span<const uint8_t>(data, size), &contents))) return 0;
  const char* begin = reinterpret_cast<const char*>(data);
  size_t next = kPacketHeaderSize;
  for (const PackedMessage& m : contents.messages) {
    // Every message lies inside the input, one right after the other, and
    // its text ends just before the message's last (zero) byte.
    if (m.offset != next || m.length > size - m.offset ||
        m.text.data() + m.text.size() != begin + m.offset + m.length - 1 || m.dateText().size() > 20)
      __builtin_trap();
    next = m.offset + m.length;
    FtnTextParts parts = SplitFtnText(m.text);
    if (parts.head.size() + parts.body.size() + parts.tail.size() > m.text.size())
      __builtin_trap();
    // The three parts follow one another to the end of the text.
    if (parts.tail.data() + parts.tail.size() != m.text.data() + m.text.size() ||
        parts.body.data() + parts.body.size() != parts.tail.data() ||
        parts.head.data() + parts.head.size() != parts.body.data())
      __builtin_trap();
    FtnLineReader lines(m.text, parts.lineEnd);
    std::string_view line;
    size_t count = 0;
    while (lines.next(&line)) count += IsClosingLine(line) ? 1 : 0;
    (void)count;
  }
  return 0;
}

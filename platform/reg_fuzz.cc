// Fuzz target of the .reg reader and writer. The first byte chooses how the
// rest is read: 0 as the raw file bytes, 1 as the lines of a version 5.00
// file (UTF-16LE with byte-order mark and header, the rest widened from
// UTF-8), 2 as the lines of a REGEDIT4 file. Whatever the reader accepts,
// the writer's text must read back without a diagnostic and write the same
// text again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string bytes;
  switch (data[0] % 3) {
    case 0: bytes = rest; break;
    case 1:
      bytes = EncodeRegFileUtf16(u"Windows Registry Editor Version 5.00\r\n" + Utf8ToUtf16(rest));
      break;
    default: bytes = "REGEDIT4\r\n" + rest; break;
  }
  RegFile file;
  if (Failed(ParseRegFile(bytes, &file))) return 0;
  for (const auto& d : file.diagnostics)
    if (d.line < 1) std::abort();
  std::u16string text = FormatRegFile(file.keys);
  RegFile again;
  if (Failed(ParseRegFile(EncodeRegFileUtf16(text), &again)) || !again.diagnostics.empty())
    std::abort();
  if (FormatRegFile(again.keys) != text) std::abort();
  // The terminal form reads back to the same text as well, unless the text
  // holds a lone surrogate, which UTF-8 cannot carry.
  if (Utf8ToUtf16(Utf16ToUtf8(text)) == text) {
    RegFile viaUtf8;
    if (Failed(ParseRegFile(EncodeRegFileUtf8(text), &viaUtf8)) ||
        FormatRegFile(viaUtf8.keys) != text)
      std::abort();
  }
  return 0;
}

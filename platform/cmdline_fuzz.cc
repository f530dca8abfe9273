// Command-line splitting on arbitrary text: it must never crash, every word
// must survive quoting and splitting again unchanged, and substitution must
// never change the number of words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words = qv::SplitCommandLine(text);
  if (qv::SplitCommandLine(qv::JoinCommandLine(words)) != words) __builtin_trap();
  std::vector<std::string> substituted =
      qv::SubstituteInWords(words, {{"%f", "a \"b\" c\\"}, {"%p", std::string(text)}});
  if (substituted.size() != words.size()) __builtin_trap();
  return 0;
}

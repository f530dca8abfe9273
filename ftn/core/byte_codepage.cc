#include "ftn/core/byte_codepage.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/codepage.h"

namespace qv::ftn {
namespace {

bool IsSingleByte(int cp) {
  return cp == kCodePage866 || cp == kCodePageKoi8r || cp == kCodePage1251;
}

struct ByteTable {
  bool usable = false;
  std::array<char, 256> to{};
};

// Made on first use, kept for the life of the process.
const ByteTable& TableFor(int from, int to) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, std::unique_ptr<ByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<ByteTable>& t = tables[{from, to}];
  if (!t) {
    t = std::make_unique<ByteTable>();
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    std::string converted;
    // One character per byte in and out: the table stands for the converter.
    if (ConvertCodePage(from, to, all, &converted) == S_OK && converted.size() == 256) {
      std::copy(converted.begin(), converted.end(), t->to.begin());
      t->usable = true;
    }
  }
  return *t;
}

}  // namespace

std::string ConvertBytes(int from, int to, std::string_view in) {
  if (from == to) return std::string(in);
  if (!IsSingleByte(from) || !IsSingleByte(to)) return ConvertText(from, to, in);
  const ByteTable& t = TableFor(from, to);
  if (!t.usable) return ConvertText(from, to, in);
  std::string out(in.size(), '\0');
  for (size_t i = 0; i < in.size(); ++i) out[i] = t.to[static_cast<unsigned char>(in[i])];
  return out;
}

}  // namespace qv::ftn

#include "ftn/core/byte_codepage.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/codepage.h"

namespace qv::ftn {
namespace {

// The place of a single-byte code page in the table array; -1 for others.
int SlotOf(int cp) {
  switch (cp) {
    case kCodePage866: return 0;
    case kCodePageKoi8r: return 1;
    case kCodePage1251: return 2;
    default: return -1;
  }
}

struct ByteTable {
  bool usable = false;
  std::array<char, 256> to{};
};

ByteTable* MakeTable(int from, int to) {
  auto* t = new ByteTable();
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  std::string converted;
  // One character per byte in and out: the table stands for the converter.
  if (ConvertCodePage(from, to, all, &converted) == S_OK && converted.size() == 256) {
    std::copy(converted.begin(), converted.end(), t->to.begin());
    t->usable = true;
  }
  return t;
}

// Made on first use, kept for the life of the process; null for pairs that
// are not both single-byte.
const ByteTable* TableFor(int from, int to) {
  static std::atomic<ByteTable*> tables[9];
  static std::mutex mutex;
  int a = SlotOf(from), b = SlotOf(to);
  if (a < 0 || b < 0) return nullptr;
  std::atomic<ByteTable*>& slot = tables[a * 3 + b];
  if (ByteTable* t = slot.load(std::memory_order_acquire)) return t;
  std::lock_guard<std::mutex> lock(mutex);
  if (!slot.load(std::memory_order_relaxed)) slot.store(MakeTable(from, to), std::memory_order_release);
  return slot.load(std::memory_order_relaxed);
}

}  // namespace

std::string ConvertBytes(int from, int to, std::string_view in) {
  std::string out(in);
  ConvertBytesInPlace(from, to, &out);
  return out;
}

void ConvertBytesInPlace(int from, int to, std::string* text) {
  if (from == to) return;
  const ByteTable* t = TableFor(from, to);
  if (!t || !t->usable) {
    *text = ConvertText(from, to, *text);
    return;
  }
  for (char& c : *text) c = t->to[static_cast<unsigned char>(c)];
}

}  // namespace qv::ftn

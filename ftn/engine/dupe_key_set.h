// DupeKeySet: the duplicate keys of one folder for a pass - a flat hash set
// of non-zero 32-bit keys (open addressing, linear probing), built from the
// folder's key list in one go and extended as messages are stored. A folder
// of 200,000 messages costs one array of 2^19 keys, with no allocation per
// key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::ftn {

class DupeKeySet {
 public:
  // Adds every non-zero key of `keys`.
  void insertAll(const std::vector<uint32_t>& keys) {
    reserve(size_ + keys.size());
    for (uint32_t k : keys) insert(k);
  }

  // Adds `key`; a zero key (a message without MSGID) is never kept.
  void insert(uint32_t key) {
    if (key == 0) return;
    if ((size_ + 1) * 2 > slots_.size()) reserve(size_ + 1);
    size_t i = slot(key);
    if (slots_[i] == key) return;
    slots_[i] = key;
    ++size_;
  }

  // True when `key` (non-zero) was added.
  bool contains(uint32_t key) const {
    if (key == 0 || slots_.empty()) return false;
    return slots_[slot(key)] == key;
  }

  size_t size() const { return size_; }

 private:
  // The slot that holds `key`, or the empty slot where it would go.
  size_t slot(uint32_t key) const {
    size_t mask = slots_.size() - 1;
    // Keys are CRC-32 values, well spread already; the multiplication
    // spreads runs of near keys.
    size_t i = (key * 0x9E3779B1u) & mask;
    while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) & mask;
    return i;
  }

  // Room for `n` keys at most half full.
  void reserve(size_t n) {
    size_t want = 16;
    while (want < n * 2) want *= 2;
    if (want <= slots_.size()) return;
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(want, 0);
    for (uint32_t k : old)
      if (k != 0) slots_[slot(k)] = k;
  }

  std::vector<uint32_t> slots_;  // 0: empty; size a power of two
  size_t size_ = 0;
};

}  // namespace qv::ftn

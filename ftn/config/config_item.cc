/*
 * Maps each collection to its registry key name and keeps one atomic ID counter per collection,
 * which new elements draw from through next().
 */
#include "ftn/config/config_item.h"

namespace qv::ftn {

const char* CollectionKey(Collection c) {
  switch (c) {
    case Collection::kCodecs: return "Codecs";
    case Collection::kTransports: return "Transports";
    case Collection::kShemas: return "Shemas";
    case Collection::kDirs: return "Dirs";
    case Collection::kStore: return "Store";
    case Collection::kPurger: return "Purger";
  }
  return "";
}

void IdCounter::raiseTo(uint32_t v) {
  uint32_t cur = value_.load();
  // On failure compare_exchange_weak reloads cur, so the loop ends once the counter is at least v,
  // whoever raised it; a counter already at or above v is left unchanged.
  while (cur < v && !value_.compare_exchange_weak(cur, v)) {
  }
}

uint32_t IdCounter::next() {
  uint32_t id = value_.fetch_add(1) + 1;
  // A counter that went round once more would hand out 0, "not assigned".
  if (id == 0) id = value_.fetch_add(1) + 1;
  return id;
}

IdCounter& Counter(Collection c) {
  // A function-local static, built once, indexed in enum order.
  static IdCounter counters[kCollectionCount];
  return counters[static_cast<int>(c)];
}

}  // namespace qv::ftn

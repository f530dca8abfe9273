#include "ftn/engine/dupe_key_set.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::ftn {
namespace {

// Against std::set over keys that collide in the low bits and keys spread
// wide, through several growths; zero is never a member.
TEST(DupeKeySet, AnswersAsASetDoesThroughGrowth) {
  DupeKeySet keys;
  std::set<uint32_t> model;
  std::vector<uint32_t> first;
  for (uint32_t i = 0; i < 3000; ++i) first.push_back(i * 0x10000u);  // same low bits
  keys.insertAll(first);
  model.insert(first.begin(), first.end());
  for (uint32_t i = 0; i < 50000; ++i) {
    uint32_t k = i * 2654435761u;
    keys.insert(k);
    keys.insert(k);  // twice: counted once
    model.insert(k);
  }
  model.erase(0);
  EXPECT_EQ(keys.size(), model.size());
  EXPECT_FALSE(keys.contains(0));
  for (uint32_t k : model) ASSERT_TRUE(keys.contains(k)) << k;
  for (uint32_t i = 1; i < 20000; ++i) {
    uint32_t k = i * 2654435761u + 7;
    EXPECT_EQ(keys.contains(k), model.count(k) == 1) << k;
  }
}

}  // namespace
}  // namespace qv::ftn

/*
 * Checks the map's growth steps, its answers against std::unordered_map, buffer reuse across
 * clears, and shrinking. Each test builds its own map, so they share no state and can run in any
 * order. Values are written by assigning through what insert returns and read back through the
 * pointer find gives, null for an absent key.
 */
#include "orbelin-layout/flat_map.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace orbelin::layout {
namespace {

TEST(FlatMap, CapacityGrowsThroughTheBucketSizes) {
  FlatMap<int> m;
  // Fifty entries go past 28 and end at 56, so each listed step is crossed; the leading 0 is the
  // empty map before its first insert.
  std::vector<size_t> seen{m.capacity()};
  for (uint64_t k = 0; k < 50; ++k) {
    m.insert(k * 7919) = int(k);
    if (m.capacity() != seen.back()) seen.push_back(m.capacity());
  }
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 3, 7, 14, 28, 56}));
  for (uint64_t k = 0; k < 50; ++k) ASSERT_EQ(*m.find(k * 7919), int(k));
}

TEST(FlatMap, AgreesWithAStandardMapUnderRandomInsertsAndErases) {
  std::mt19937_64 rng(7);
  FlatMap<uint64_t> m;
  std::unordered_map<uint64_t, uint64_t> ref;
  for (int i = 0; i < 20000; ++i) {
    // Few distinct keys, so probe runs collide and erasures shift entries back.
    const uint64_t k = rng() % 300;
    switch (rng() % 3) {
      case 0:
      case 1:
        m.insert(k) = uint64_t(i);
        ref[k] = uint64_t(i);
        break;
      case 2:
        // Both maps erase within this one statement, and the result tells whether the key was
        // there.
        ASSERT_EQ(m.erase(k), ref.erase(k) == 1);
        break;
    }
    ASSERT_EQ(m.size(), ref.size());
  }
  for (uint64_t k = 0; k < 300; ++k) {
    const uint64_t* v = m.find(k);
    auto it = ref.find(k);
    ASSERT_EQ(v != nullptr, it != ref.end()) << k;
    if (v) {
      ASSERT_EQ(*v, it->second);
    }
  }
  m.erase_if([](uint64_t k, uint64_t) { return k % 2 == 0; });
  std::erase_if(ref, [](const auto& kv) { return kv.first % 2 == 0; });
  EXPECT_EQ(m.size(), ref.size());
  m.for_each([&](uint64_t k, uint64_t v) { EXPECT_EQ(ref.at(k), v); });
}

TEST(FlatMap, RefillingTheSameKeysReusesTheValueBuffers) {
  // A steady frame: the same keys in the same order into storage that no longer grows.
  FlatMap<std::string> m;
  const std::string largo(100, 'a'), corto(50, 'b');  // copied in; the shorter fits the old buffer
  auto llenar = [&](const std::string& v) {
    m.clear();
    for (uint64_t k = 0; k < 10; ++k) m.insert(k * 977) = v;
  };
  llenar(largo);
  llenar(largo);
  std::vector<const char*> antes;
  for (uint64_t k = 0; k < 10; ++k) antes.push_back(m.find(k * 977)->data());
  llenar(corto);
  EXPECT_EQ(m.size(), 10u);
  for (uint64_t k = 0; k < 10; ++k) {
    // EXPECT_EQ on two const char* compares addresses, so this passes only if the string kept its
    // buffer.
    EXPECT_EQ(m.find(k * 977)->data(), antes[k]) << k;
    EXPECT_EQ(*m.find(k * 977), corto);
  }
  m.clear();
  EXPECT_EQ(m.size(), 0u);
  EXPECT_FALSE(m.contains(977));
}

TEST(FlatMap, ShrinkKeepsTheEntries) {
  FlatMap<int> m;
  for (uint64_t k = 0; k < 40; ++k) m.insert(k) = int(k);
  for (uint64_t k = 5; k < 40; ++k) m.erase(k);
  // Five entries do not fit the step of 3, so the next one, 7, is expected.
  m.shrink_to(5);
  EXPECT_EQ(m.capacity(), 7u);
  for (uint64_t k = 0; k < 5; ++k) EXPECT_EQ(*m.find(k), int(k));
}

}  // namespace
}  // namespace orbelin::layout

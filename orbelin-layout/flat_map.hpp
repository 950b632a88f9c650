// An open-addressing hash map from 64-bit keys to values, with the capacity rules the
// compositor's per-frame tables rely on.
//
// Buckets come in powers of two and are probed linearly. The map holds `capacity()` entries
// before it grows: one bucket less than there are below 8 buckets, seven eighths of them
// from 8 up (so 0, 1, 3, 7, 14, 28, 56, ...). `clear` keeps the storage, and it keeps the
// value objects alive too: an entry inserted again into the same bucket is assigned over
// the old object, so strings and vectors inside values reuse their buffers and a table
// refilled with the same keys each frame allocates nothing. Keys are hashed with XXH3 under
// a seed drawn per map.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>
#undef XXH_INLINE_ALL

namespace orbelin::layout {

namespace detail {
// A seed that differs for every map made in the process.
uint64_t semilla_nueva();
// XXH3 of the key's 8 bytes, inlined: tables are probed once per node in every walk.
inline uint64_t hash_clave(uint64_t key, uint64_t seed) {
  return XXH_INLINE_XXH3_64bits_withSeed(&key, sizeof key, seed);
}
}  // namespace detail

template <class V>
class FlatMap {
 public:
  FlatMap() : seed_(detail::semilla_nueva()) {}
  FlatMap(FlatMap&&) noexcept = default;
  FlatMap& operator=(FlatMap&&) noexcept = default;
  FlatMap(const FlatMap& o) = default;
  FlatMap& operator=(const FlatMap& o) = default;

  // Entries held before the storage grows.
  [[nodiscard]] static size_t capacity_of(size_t buckets) {
    return buckets < 8 ? (buckets ? buckets - 1 : 0) : buckets / 8 * 7;
  }
  [[nodiscard]] size_t capacity() const { return capacity_of(keys_.size()); }
  [[nodiscard]] size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] size_t buckets() const { return keys_.size(); }

  // Removes every entry; storage and value objects stay for the next fill.
  void clear() {
    if (size_ == 0) return;
    std::fill(used_.begin(), used_.end(), uint8_t(0));
    size_ = 0;
  }
  // Drops every entry and resizes the storage to the smallest that holds `n` entries.
  void shrink_to(size_t n) {
    FlatMap fresh;
    fresh.seed_ = seed_;
    fresh.resize_buckets(buckets_for(std::max(n, size_)));
    for (size_t i = 0; i < keys_.size(); ++i)
      if (used_[i]) fresh.insert(keys_[i]) = std::move(values_[i]);
    *this = std::move(fresh);
  }
  void reserve(size_t n) {
    if (n > capacity()) rehash(buckets_for(n));
  }

  [[nodiscard]] V* find(uint64_t key) {
    if (size_ == 0) return nullptr;
    const size_t mask = keys_.size() - 1;
    for (size_t i = detail::hash_clave(key, seed_) & mask;; i = (i + 1) & mask) {
      if (!used_[i]) return nullptr;
      if (keys_[i] == key) return &values_[i];
    }
  }
  [[nodiscard]] const V* find(uint64_t key) const { return const_cast<FlatMap*>(this)->find(key); }
  [[nodiscard]] bool contains(uint64_t key) const { return find(key) != nullptr; }

  // The value under `key`, to be assigned by the caller. A new entry gets the object that
  // last lived in its bucket (default-constructed when none did): assign every field.
  V& insert(uint64_t key) {
    if (V* v = find(key)) return *v;
    if (size_ + 1 > capacity()) rehash(buckets_for(size_ + 1));
    const size_t mask = keys_.size() - 1;
    size_t i = detail::hash_clave(key, seed_) & mask;
    while (used_[i]) i = (i + 1) & mask;
    used_[i] = 1;
    keys_[i] = key;
    ++size_;
    return values_[i];
  }
  void insert_or_assign(uint64_t key, V v) { insert(key) = std::move(v); }

  // Removes the entry under `key`; whether there was one.
  bool erase(uint64_t key) {
    if (size_ == 0) return false;
    const size_t mask = keys_.size() - 1;
    size_t i = detail::hash_clave(key, seed_) & mask;
    for (;; i = (i + 1) & mask) {
      if (!used_[i]) return false;
      if (keys_[i] == key) break;
    }
    // Backward shift: later entries of the probe run move into the hole.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; used_[j]; j = (j + 1) & mask) {
      const size_t home = detail::hash_clave(keys_[j], seed_) & mask;
      const bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (between) continue;
      keys_[hole] = keys_[j];
      std::swap(values_[hole], values_[j]);
      hole = j;
    }
    used_[hole] = 0;
    values_[hole] = V{};  // an erased value releases what it holds now
    --size_;
    return true;
  }

  // Calls f(key, value) for every entry, in bucket order.
  template <class F>
  void for_each(F&& f) {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (used_[i]) f(keys_[i], values_[i]);
  }
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (used_[i]) f(keys_[i], static_cast<const V&>(values_[i]));
  }
  // Removes the entries for which pred(key, value) holds.
  template <class F>
  void erase_if(F&& pred) {
    for (size_t i = 0; i < keys_.size();) {
      if (used_[i] && pred(keys_[i], values_[i]) && erase(keys_[i]))
        continue;  // the bucket got a new entry
      ++i;
    }
  }

 private:
  static size_t buckets_for(size_t n) {
    size_t b = 1;
    while (capacity_of(b) < n) b *= 2;
    return b;
  }
  void resize_buckets(size_t b) {
    keys_.assign(b, 0);
    used_.assign(b, 0);
    values_.clear();
    values_.resize(b);
    size_ = 0;
  }
  void rehash(size_t b) {
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<uint8_t> used = std::move(used_);
    std::vector<V> values = std::move(values_);
    resize_buckets(b);
    for (size_t i = 0; i < keys.size(); ++i)
      if (used[i]) insert(keys[i]) = std::move(values[i]);
  }

  uint64_t seed_;
  size_t size_ = 0;
  std::vector<uint64_t> keys_;
  std::vector<uint8_t> used_;
  std::vector<V> values_;
};

}  // namespace orbelin::layout

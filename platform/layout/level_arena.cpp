// The arena of a deep layout's per-level records: one per thread, its blocks growing with the
// deepest tree the thread has laid out and kept until the thread ends, as its deep stack is.
#include <algorithm>
#include <new>

#include "base/panic.hpp"
#include "platform/layout/engine.hpp"
#include "platform/layout/thread_kept.hpp"

namespace platform::layout::detail {

namespace {

constexpr size_t kFirstBlock = size_t(64) << 10;
constexpr size_t kLargestBlock = size_t(64) << 20;

std::align_val_t block_align(size_t size) {
  return std::align_val_t{size >= kLargePage ? kLargePage : LevelArena::kAlign};
}

}  // namespace

LevelArena::~LevelArena() {
  for (const Block& b : blocks_) ::operator delete(b.begin, block_align(b.size));
}

char* LevelArena::next_block(size_t bytes) {
  const size_t next = begin_ == nullptr ? 0 : at_ + 1;
  if (next == blocks_.size()) {
    // Each block doubles the room, so that a deep tree takes few of them; the large ones lie
    // on large pages, as the deep stack does.
    const size_t size = std::min(kFirstBlock << std::min<size_t>(next, 16), kLargestBlock);
    blocks_.reserve(blocks_.size() + 1);
    char* b = static_cast<char*>(::operator new(size, block_align(size)));
    if (size >= kLargePage) advise_large_pages(b, size);
    blocks_.push_back({b, size});
  }
  base::invariante(bytes <= blocks_[next].size, "layout: record larger than its block");
  at_ = next;
  begin_ = blocks_[next].begin;
  end_ = begin_ + blocks_[next].size;
  return begin_;
}

void LevelArena::previous_block() {
  if (at_ == 0) return;  // the arena's bottom
  --at_;
  begin_ = blocks_[at_].begin;
  top_ = end_ = begin_ + blocks_[at_].size;
}

namespace {

void delete_arena(LevelArena* a) { delete a; }
using KeptArena = ThreadKept<LevelArena, delete_arena>;

}  // namespace

LevelArena& thread_levels() {
  if (KeptArena::get() == nullptr) [[unlikely]]
    KeptArena::keep(new LevelArena);
  return *KeptArena::get();
}

}  // namespace platform::layout::detail

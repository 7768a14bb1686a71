// What the image's code did to its RAM since a mark: each word it stored to,
// with the value the word held at the mark, and each byte of the free stack
// (below the stack pointer at the mark) that it loaded before storing to it,
// with the value loaded. Whether a stretch of execution left the RAM as it
// found it is then a look at those words alone; the bytes it took in from the
// free stack say what an earlier stretch must have left there for it to run
// alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace sim {

// Offsets [begin, end) into the RAM.
struct RamInterval {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool holds(uint32_t offset, unsigned size) const {
    return offset >= begin && offset + size <= end;
  }
};

class RamWriteLog {
 public:
  // Words stored to and free stack bytes loaded first between two marks, at
  // most; a stretch that does more is not looked at.
  static constexpr size_t kMaxWords = 1024;
  static constexpr size_t kMaxFreeReads = 64;

  explicit RamWriteLog(std::span<const uint8_t> ram);

  // Starts anew; `free_stack` is the stack below the stack pointer.
  void mark(RamInterval free_stack);
  // Logs nothing (it counts the stores) until the next mark.
  void pause() { paused_ = true; }
  // Before a store of `size` bytes at `offset` lands.
  void before_store(uint32_t offset, unsigned size) {
    ++stores_;
    if (paused_ || full_ || all_stored(offset, size)) return;
    for (uint32_t at = offset; at < offset + size; ++at) {
      if (bytes_[at] == kStored) continue;
      bytes_[at] = kStored;
      if (!logged_[at / 4]) log_word(at & ~3u);
    }
  }
  // Whether a load of these bytes takes in free stack not stored to since the mark.
  bool loads_free_stack(uint32_t offset, unsigned size) const {
    if (offset >= free_stack_.end || offset + size <= free_stack_.begin || full_ || paused_)
      return false;
    for (uint32_t at = offset; at < offset + size; ++at)
      if (free_stack_.holds(at, 1) && bytes_[at] == kUntouched) return true;
    return false;
  }
  // Before such a load lands.
  void before_free_stack_load(uint32_t offset, unsigned size);

  // Every store and free stack load since the mark is in the log.
  bool complete() const { return !full_ && !paused_; }
  // Stores since construction.
  uint64_t stores() const { return stores_; }
  // Every word stored to holds its value of the mark, but those wholly in `ignored`.
  bool restored(RamInterval ignored) const;

  struct Word {
    uint32_t offset;
    uint32_t value;
  };
  // The words stored to since the mark, each with its value now.
  std::vector<Word> words_now() const;
  struct Byte {
    uint32_t offset;
    uint8_t value;
  };
  // The free stack bytes loaded before any store to them, with the value loaded.
  std::span<const Byte> free_reads() const { return free_reads_; }

 private:
  enum : uint8_t { kUntouched, kStored, kLoadedFirst };
  uint32_t word_at(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, ram_.data() + offset, sizeof value);
    return value;
  }
  // The common case of a word stored to again.
  bool all_stored(uint32_t offset, unsigned size) const {
    if (size != 4 || (offset & 3u) != 0) return false;
    uint32_t states;
    std::memcpy(&states, bytes_.data() + offset, 4);
    return states == kStored * 0x01010101u;
  }
  void log_word(uint32_t word);

  std::span<const uint8_t> ram_;
  std::vector<uint8_t> bytes_;      // per byte, of the enum above
  std::vector<uint8_t> logged_;     // per word: in stored_words_
  std::vector<Word> stored_words_;  // with the value at the mark
  std::vector<Byte> free_reads_;
  RamInterval free_stack_;
  bool full_ = false;
  bool paused_ = false;
  uint64_t stores_ = 0;
};

}  // namespace sim

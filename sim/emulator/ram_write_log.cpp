#include "ram_write_log.h"

#include <algorithm>

namespace sim {

RamWriteLog::RamWriteLog(std::span<const uint8_t> ram)
    : ram_(ram), bytes_(ram.size(), kUntouched), logged_(ram.size() / 4, 0) {
  stored_words_.reserve(kMaxWords);
  free_reads_.reserve(kMaxFreeReads);
}

void RamWriteLog::mark(RamInterval free_stack) {
  if (full_) {
    // Bytes of words that found no room are marked too.
    std::ranges::fill(bytes_, kUntouched);
    std::ranges::fill(logged_, 0);
  } else {
    for (const Word& w : stored_words_) {
      std::memset(bytes_.data() + w.offset, kUntouched, 4);
      logged_[w.offset / 4] = 0;
    }
    for (const Byte& b : free_reads_) bytes_[b.offset] = kUntouched;
  }
  stored_words_.clear();
  free_reads_.clear();
  free_stack_ = free_stack;
  full_ = paused_ = false;
}

void RamWriteLog::log_word(uint32_t word) {
  if (stored_words_.size() == kMaxWords) {
    full_ = true;
    return;
  }
  logged_[word / 4] = 1;
  stored_words_.push_back({word, word_at(word)});
}

void RamWriteLog::before_free_stack_load(uint32_t offset, unsigned size) {
  for (uint32_t at = offset; at < offset + size && !full_; ++at) {
    if (!free_stack_.holds(at, 1) || bytes_[at] != kUntouched) continue;
    if (free_reads_.size() == kMaxFreeReads) {
      full_ = true;
      return;
    }
    bytes_[at] = kLoadedFirst;
    free_reads_.push_back({at, ram_[at]});
  }
}

bool RamWriteLog::restored(RamInterval ignored) const {
  if (!complete()) return false;
  for (const Word& w : stored_words_)
    if (!ignored.holds(w.offset, 4) && word_at(w.offset) != w.value) return false;
  return true;
}

std::vector<RamWriteLog::Word> RamWriteLog::words_now() const {
  std::vector<Word> now;
  now.reserve(stored_words_.size());
  for (const Word& w : stored_words_) now.push_back({w.offset, word_at(w.offset)});
  return now;
}

}  // namespace sim

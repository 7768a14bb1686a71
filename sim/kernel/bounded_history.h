// A record for long runs: entries in the order they came, of which at least the
// last `limit` are kept. Once the record holds twice its limit, the oldest half
// goes at once, so an append costs a constant time on average and the record's
// memory stays flat however long the run. The count of entries since the last
// clear() includes those dropped. Without a limit every entry is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace sim {

inline constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

template <typename T>
class BoundedHistory {
 public:
  // Told of each entry before it is dropped, oldest first.
  using DropListener = std::function<void(const T&)>;

  explicit BoundedHistory(size_t limit = kUnbounded) : limit_(limit < 1 ? 1 : limit) {}

  // At least 1; a record above the new limit drops its surplus at once.
  void set_limit(size_t limit) {
    limit_ = limit < 1 ? 1 : limit;
    if (entries_.size() > limit_) drop(entries_.size() - limit_);
  }
  size_t limit() const { return limit_; }
  void on_drop(DropListener listener) { drop_listener_ = std::move(listener); }

  void push(T entry) {
    entries_.push_back(std::move(entry));
    ++total_;
    if (entries_.size() > limit_ && entries_.size() - limit_ >= limit_)
      drop(entries_.size() - limit_);
  }
  void clear() {
    entries_.clear();
    total_ = 0;
  }

  const std::vector<T>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  T& back() { return entries_.back(); }
  const T& back() const { return entries_.back(); }
  // Entries since the last clear(), the dropped ones included.
  uint64_t total() const { return total_; }
  uint64_t dropped() const { return total_ - entries_.size(); }

 private:
  void drop(size_t count) {
    if (drop_listener_) {
      for (size_t i = 0; i < count; ++i) drop_listener_(entries_[i]);
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  size_t limit_;
  std::vector<T> entries_;
  uint64_t total_ = 0;
  DropListener drop_listener_;
};

}  // namespace sim

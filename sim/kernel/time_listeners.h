// The listeners of a signal that tells when it changes: added with a handle,
// removed by it, and called in the order they were added.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "sim_time.h"

namespace sim {

class TimeListeners {
 public:
  using Listener = std::function<void(Picoseconds when)>;

  // Returns a handle for remove.
  size_t add(Listener listener) {
    listeners_.push_back(std::move(listener));
    return listeners_.size() - 1;
  }
  void remove(size_t handle) { listeners_.at(handle) = nullptr; }
  // Listeners may add listeners; only the ones present now are called.
  void notify(Picoseconds when) const {
    const size_t n = listeners_.size();
    for (size_t i = 0; i < n; ++i) {
      if (listeners_[i]) listeners_[i](when);
    }
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace sim

// Records every change of a clock with its time, as a frequency probe on the board
// would: the system clock (as the clock output pin shows it) unless told otherwise.
#pragma once

#include <vector>

#include "instrument.h"

struct ClockChange {
  sim::Picoseconds at;
  double hz;
};

class ClockHistory {
 public:
  explicit ClockHistory(sim::Instrument& instrument)
      : ClockHistory(instrument.controller().rcc().sysclk()) {}
  explicit ClockHistory(sim::ClockSignal& clock)
      : clock_(clock), handle_(clock_.add_listener([this](sim::Picoseconds when) {
          changes_.push_back({when, clock_.hz()});
        })) {}
  ~ClockHistory() { clock_.remove_listener(handle_); }
  ClockHistory(const ClockHistory&) = delete;
  ClockHistory& operator=(const ClockHistory&) = delete;
  const std::vector<ClockChange>& changes() const { return changes_; }
  // Frequencies in order of appearance from `since` on, without repeats.
  std::vector<double> sequence_since(sim::Picoseconds since) const {
    std::vector<double> out;
    for (const auto& c : changes_) {
      if (c.at >= since && (out.empty() || out.back() != c.hz)) out.push_back(c.hz);
    }
    return out;
  }

 private:
  sim::ClockSignal& clock_;
  size_t handle_;
  std::vector<ClockChange> changes_;
};

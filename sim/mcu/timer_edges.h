// Where the edges that drive a timer come from: its clock, its input pins and
// a divided clock (TIM17's HSE / 32). A source counts rising and falling edges
// from the start of the simulation; a user of the source keeps its own origin
// in these counts. A clock-derived source knows when a given edge will come,
// so the timer can schedule it; a pin does not, and the timer reacts to each
// pin edge as it is told of it, unless a device drives the pin with a signal
// computed from time (EdgeSignal), which is counted from the signal itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "clock_signal.h"
#include "edge_signal.h"
#include "edge_source.h"
#include "sim_time.h"

namespace sim {

// Rising edges of a clock, optionally divided (SysTick's HCLK / 8); edge n of
// the divided clock is clock edge divider * n. `kind` is not used: a clock
// counts on its rising edges.
class ClockEdges final : public EdgeSource {
 public:
  explicit ClockEdges(const ClockSignal& clock, uint64_t divider = 1)
      : clock_(clock), divider_(divider) {}
  uint64_t edges_until(Picoseconds t, EdgeKind) const override {
    const uint64_t edges = clock_.edges_until(t);
    return divider_ == 1 ? edges : edges / divider_;  // a timer's own clock: no division
  }
  std::optional<Picoseconds> time_of_edge(uint64_t n, EdgeKind) const override {
    return clock_.time_of_edge(n * divider_);
  }

 private:
  const ClockSignal& clock_;
  uint64_t divider_;
};

// Edges of a timer input pin, counted as the timer is told of them.
class PinEdges final : public EdgeSource {
 public:
  void record(bool rising) { ++(rising ? rising_ : falling_); }
  uint64_t edges_until(Picoseconds, EdgeKind kind) const override;
  std::optional<Picoseconds> time_of_edge(uint64_t, EdgeKind) const override {
    return std::nullopt;
  }

 private:
  uint64_t rising_ = 0;
  uint64_t falling_ = 0;
};

// A clock divided by an even factor, running while enabled. Counted from the
// enable, rising edge k comes `divider` * k clock edges later and falling
// edges halfway between; while disabled the output holds its level.
class DividedClockEdges final : public EdgeSource {
 public:
  DividedClockEdges(const ClockSignal& clock, uint64_t divider)
      : clock_(clock), half_period_(divider / 2) {}

  void set_enabled(Picoseconds now, bool enabled);
  bool enabled() const { return enabled_; }
  // After the clock restarted its count at `when`, the divider restarts there too.
  void follow_restart(Picoseconds when);
  uint64_t edges_until(Picoseconds t, EdgeKind kind) const override;
  std::optional<Picoseconds> time_of_edge(uint64_t n, EdgeKind kind) const override;

 private:
  // Output transitions so far; they alternate falling, rising, falling, ...
  uint64_t transitions_until(Picoseconds t) const;

  const ClockSignal& clock_;
  uint64_t half_period_;
  bool enabled_ = false;
  uint64_t clock_base_ = 0;          // clock edges at the enable
  uint64_t transitions_before_ = 0;  // transitions of earlier enabled spans
};

// A timer input from a pin that a device drives with a signal computed from
// time. It counts while the pin reaches the timer (its alternate function);
// while disconnected the count holds. The resynchroniser needs about three
// timer-clock periods per edge: when a kind of edge comes faster than that,
// only every k-th edge counts, k = ceil(3 x edge rate / timer clock), so at
// most one edge per three timer clocks passes and the rest are lost. Each
// change (connection, signal, k) anchors every kind afresh at that instant.
class SignalPinEdges final : public EdgeSource {
 public:
  // What drives the pin (nullptr: no signal) and whether it reaches the timer, from `now` on.
  void set_input(Picoseconds now, const EdgeSignal* signal, bool connected);
  // Works out k for every kind from the timer clock in force; true if any k changed.
  bool follow_timer_clock(Picoseconds now, Rate timer_clock);
  // After the signal restarted its count (power-on), go on from the count reached.
  void follow_restart(Picoseconds now);

  const EdgeSignal* signal() const { return signal_; }
  bool live() const { return signal_ != nullptr && connected_; }
  // Every how many edges of `kind` one is counted (1: all).
  uint64_t every(EdgeKind kind) const { return counts_[index(kind)].every; }

  uint64_t edges_until(Picoseconds t, EdgeKind kind) const override;
  std::optional<Picoseconds> time_of_edge(uint64_t n, EdgeKind kind) const override;

 private:
  struct Count {
    uint64_t counted = 0;      // edges counted up to the anchor
    uint64_t signal_base = 0;  // the signal's own count at the anchor
    uint64_t every = 1;
  };
  static size_t index(EdgeKind kind) { return static_cast<size_t>(kind); }
  // Keeps the counts reached at `now` and measures from the signal's count there.
  void freeze(Picoseconds now);
  void rebase(Picoseconds now);

  const EdgeSignal* signal_ = nullptr;
  bool connected_ = false;
  Picoseconds anchor_time_ = 0;
  std::array<Count, 3> counts_{};
};

// One input as a user sees it: a source and the edge kind its polarity selects.
struct EdgeStream {
  const EdgeSource* source = nullptr;
  EdgeKind kind = EdgeKind::Rising;

  explicit operator bool() const { return source != nullptr; }
  uint64_t count(Picoseconds t) const { return source ? source->edges_until(t, kind) : 0; }
  std::optional<Picoseconds> time_of(uint64_t n) const {
    return source ? source->time_of_edge(n, kind) : std::nullopt;
  }
  friend bool operator==(const EdgeStream&, const EdgeStream&) = default;
};

}  // namespace sim

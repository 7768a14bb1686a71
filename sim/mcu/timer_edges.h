// Where the edges that drive a timer come from: its clock, its input pins and
// a divided clock (TIM17's HSE / 32). A source counts rising and falling edges
// from the start of the simulation; a user of the source keeps its own origin
// in these counts. A clock-derived source knows when a given edge will come,
// so the timer can schedule it; a pin does not, and the timer reacts to each
// pin edge as it is told of it. A lazily clocked pin source can be added as
// one more EdgeSource without touching the timer.
#pragma once

#include <cstdint>
#include <optional>

#include "clock_signal.h"
#include "sim_time.h"

namespace sim {

enum class EdgeKind : uint8_t { Rising, Falling, Both };

class EdgeSource {
 public:
  virtual ~EdgeSource() = default;
  // Edges of `kind` up to and including `t` (t not before the clock's last change).
  virtual uint64_t edges_until(Picoseconds t, EdgeKind kind) const = 0;
  // Earliest time at which that count reaches `n`, when it is known in advance.
  virtual std::optional<Picoseconds> time_of_edge(uint64_t n, EdgeKind kind) const = 0;
};

// Rising edges of a clock, optionally divided (SysTick's HCLK / 8); edge n of
// the divided clock is clock edge divider * n. `kind` is not used: a clock
// counts on its rising edges.
class ClockEdges final : public EdgeSource {
 public:
  explicit ClockEdges(const ClockSignal& clock, uint64_t divider = 1)
      : clock_(clock), divider_(divider) {}
  uint64_t edges_until(Picoseconds t, EdgeKind) const override {
    return clock_.edges_until(t) / divider_;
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

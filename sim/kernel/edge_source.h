// A source of edges that a counter or capture channel follows: how many edges of
// a kind have occurred up to a time, and when a given count will be reached if
// that is known in advance. Counted from the start of the simulation; a user of
// the source keeps its own origin in these counts.
#pragma once

#include <cstdint>
#include <optional>

#include "sim_time.h"

namespace sim {

enum class EdgeKind : uint8_t { Rising, Falling, Both };

class EdgeSource {
 public:
  virtual ~EdgeSource() = default;
  // Edges of `kind` up to and including `t` (t not before the source's last change).
  virtual uint64_t edges_until(Picoseconds t, EdgeKind kind) const = 0;
  // Earliest time at which that count reaches `n`, when it is known in advance.
  virtual std::optional<Picoseconds> time_of_edge(uint64_t n, EdgeKind kind) const = 0;
};

}  // namespace sim

// A write cycle of a 24Cxx cut by a power loss. The part programs the bytes
// its page buffer received during the internal write cycle (tWR, 5 ms by
// default); when its supply goes before the cycle ends, the page is left
// partly old, partly new.
//
// The model: the cycle's n bytes are taken one after the other in an order
// drawn from the seed and the cycle's start (the same cycle is always torn the
// same way), byte k of that order once (k + 1) / (n + 1) of the cycle has
// passed. A cut at the fraction f of the cycle leaves the first floor(f (n + 1))
// bytes of the order new and the others old: at its very start all are old,
// in its last (n + 1)th all but none... all are new. Each byte ends whole, its
// old or its new value; bits half programmed are not modelled.
#pragma once

#include <cstdint>
#include <vector>

#include "sim_time.h"

namespace sim {

struct PageByteUpdate {
  uint16_t address;
  uint8_t old_value;
  uint8_t new_value;
  friend bool operator==(const PageByteUpdate&, const PageByteUpdate&) = default;
};

// A write cycle under way: when it runs and what it changes, in address order.
struct RunningWrite {
  Picoseconds start = 0;
  Picoseconds end = 0;
  std::vector<PageByteUpdate> bytes;
};

// The bytes of `write` that still hold their old value when the power goes at
// `cut` (in address order); none once the cycle has ended, all before it starts.
std::vector<PageByteUpdate> bytes_left_old(const RunningWrite& write, Picoseconds cut,
                                           uint64_t seed);

}  // namespace sim

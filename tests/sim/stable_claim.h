// The check of a model's claim that a read stays stable: from now until the
// claim ends (or the next event, which ends every claim), every read gives the
// value read now; where the claim ends before the next event, the value has
// changed there. Reads go straight to the model, time moves by the event queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "event_queue.h"
#include "peripheral.h"

namespace sim {

// Returns the claim's end; `samples` reads spread over the claimed stretch.
inline Picoseconds expect_claim_holds(Peripheral& model, EventQueue& events, uint32_t offset,
                                      int samples = 64) {
  const Picoseconds start = events.now();
  const uint32_t value = model.read(offset, 4);
  const Picoseconds claim = model.stable_until(offset, 4, value);
  EXPECT_GT(claim, start) << model.name() << " offset " << offset << " claims nothing";
  const Picoseconds end = std::min(claim, events.next_due());
  if (end <= start) return claim;
  const Picoseconds span = std::min<Picoseconds>(end - start, 10 * kSecond);
  for (int i = 1; i <= samples; ++i) {
    const Picoseconds t = start + (span - 1) * i / samples;  // the last one just before the end
    events.advance_to(t);
    EXPECT_EQ(model.read(offset, 4), value) << model.name() << " offset " << offset
                                            << " changed at " << t << " before its claim " << claim;
    EXPECT_EQ(model.stable_until(offset, 4, value), claim) << "the claim moved at " << t;
  }
  if (claim < events.next_due()) {
    events.advance_to(claim);
    EXPECT_NE(model.read(offset, 4), value)
        << "the claim of " << model.name() << " offset " << offset << " ends where nothing changes";
  }
  return claim;
}

}  // namespace sim

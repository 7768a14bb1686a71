// The instrument's history limit reaches the hardware log's notes: a bounded
// run keeps the latest of them and counts them all, an unbounded one keeps all.
#include <gtest/gtest.h>

#include <string>

#include "instrument.h"

namespace sim {
namespace {

struct LimitCase {
  size_t limit;
  size_t fewest_kept, most_kept;
};

class NotesOfALongRun : public ::testing::TestWithParam<LimitCase> {};

TEST_P(NotesOfALongRun, FollowTheInstrumentsHistoryLimit) {
  constexpr int kNotes = 300;
  InstrumentConfig config;
  config.history_limit = GetParam().limit;
  Instrument counter(config);
  for (int i = 0; i < kNotes; ++i)
    counter.controller().log().note(i, "timer-input-too-fast", std::to_string(i) + " Hz");
  EXPECT_GE(counter.notes().size(), GetParam().fewest_kept);
  EXPECT_LE(counter.notes().size(), GetParam().most_kept);
  EXPECT_EQ(counter.notes_taken(), static_cast<uint64_t>(kNotes));
  EXPECT_EQ(counter.notes().back().detail, std::to_string(kNotes - 1) + " Hz");
}

INSTANTIATE_TEST_SUITE_P(Limits, NotesOfALongRun,
                         ::testing::Values(LimitCase{10, 10, 20}, LimitCase{kUnbounded, 300, 300}));

}  // namespace
}  // namespace sim

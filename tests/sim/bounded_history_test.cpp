// Module tests of the bounded histories of long runs: the record itself, and
// the display's screens and the EEPROM's write cycles kept in one. However
// many entries come, the record stays within twice its limit, keeps the latest
// entries in order and counts every one.
#include "bounded_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eeprom_24cxx_memory.h"
#include "hd44780_screen.h"

namespace sim {
namespace {

struct BoundCase {
  size_t limit;
  int pushes;
};

class BoundedHistoryTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedHistoryTest, KeepsTheLatestInOrderAndCountsAll) {
  const auto [limit, pushes] = GetParam();
  BoundedHistory<int> history(limit);
  std::vector<int> dropped;
  history.on_drop([&](const int& entry) { dropped.push_back(entry); });
  for (int i = 0; i < pushes; ++i) history.push(i);

  const std::vector<int>& kept = history.entries();
  EXPECT_LE(kept.size(), 2 * limit);
  EXPECT_GE(kept.size(), std::min<size_t>(limit, pushes));
  EXPECT_EQ(history.total(), static_cast<uint64_t>(pushes));
  EXPECT_EQ(history.dropped(), pushes - kept.size());
  // The dropped ones first, then the kept ones: every entry once, in order.
  std::vector<int> all = dropped;
  all.insert(all.end(), kept.begin(), kept.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(pushes));
  for (int i = 0; i < pushes; ++i) EXPECT_EQ(all[i], i);
}

INSTANTIATE_TEST_SUITE_P(Limits, BoundedHistoryTest,
                         ::testing::Values(BoundCase{1, 1}, BoundCase{1, 1000}, BoundCase{3, 2},
                                           BoundCase{3, 7}, BoundCase{10, 10}, BoundCase{10, 21},
                                           BoundCase{1000, 100000}, BoundCase{kUnbounded, 5000}));

TEST(BoundedHistory, AStricterLimitDropsTheSurplusAtOnce) {
  BoundedHistory<int> history;
  for (int i = 0; i < 100; ++i) history.push(i);
  history.set_limit(10);
  ASSERT_EQ(history.entries().size(), 10u);
  EXPECT_EQ(history.entries().front(), 90);
  EXPECT_EQ(history.total(), 100u);
}

TEST(BoundedHistory, ClearStartsTheCountAgain) {
  BoundedHistory<int> history(4);
  for (int i = 0; i < 50; ++i) history.push(i);
  history.clear();
  history.push(7);
  EXPECT_EQ(history.total(), 1u);
  EXPECT_EQ(history.entries(), std::vector<int>{7});
}

ScreenRows numbered(int n) {
  return {std::to_string(n), ""};
}

TEST(BoundedScreenHistory, KeepsTheCurrentScreenAndCountsEveryChange) {
  ScreenHistory history;
  history.set_limit(16);
  int told = 0;
  history.on_change([&](const ScreenSnapshot&) { ++told; });
  history.restart(0, numbered(0));
  for (int i = 1; i <= 5000; ++i) {
    history.record(i, numbered(i));
    history.record(i, numbered(i));  // no change: no entry
  }
  EXPECT_LE(history.entries().size(), 32u);
  EXPECT_EQ(history.total(), 5001u);  // the power-on's rows and 5000 changes
  EXPECT_EQ(told, 5000);
  EXPECT_EQ(history.current(), numbered(5000));
  EXPECT_EQ(history.entries().back().time, 5000);
}

TEST(BoundedEepromRecord, CellsAndTheCountOfCyclesStayWhole) {
  EepromMemory memory(*part_from_name("24C02"));
  memory.set_history_limit(8);
  for (int i = 0; i < 3000; ++i) {
    const auto address = static_cast<uint16_t>(i % 256);
    memory.program({i * kMillisecond,
                    i * kMillisecond + 5 * kMillisecond,
                    {{address, static_cast<uint8_t>(i)}},
                    true});
  }
  EXPECT_LE(memory.write_cycles().size(), 16u);
  EXPECT_EQ(memory.write_cycle_count(), 3000u);
  EXPECT_EQ(memory.write_cycles().back().bytes.front().value, static_cast<uint8_t>(2999));
  for (int address = 0; address < 256; ++address) {
    const int last = 2999 - (2999 - address) % 256;  // the last cycle that wrote the cell
    EXPECT_EQ(memory.at(address), static_cast<uint8_t>(last)) << address;
  }
}

}  // namespace
}  // namespace sim

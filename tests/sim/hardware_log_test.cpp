// Module tests of the hardware log's notes: one entry per code and detail, and
// with a note limit the latest entries kept and every code's count, first and
// last whole, however many distinct notes a long run brings.
#include "hardware_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

std::vector<std::string> details(const HardwareLog& log) {
  std::vector<std::string> texts;
  for (const HardwareRecord& r : log.notes()) texts.push_back(r.code + " " + r.detail);
  return texts;
}

TEST(HardwareLogNotes, UnboundedKeepsEachTextOnceWithTheTimeItFirstCame) {
  HardwareLog log;
  log.note(1, "vco-above-344mhz", "VCO 350 MHz");
  log.note(2, "vco-above-344mhz", "VCO 350 MHz");  // a repeat: no entry
  log.note(3, "sysclk-above-170mhz", "SYSCLK 175 MHz");
  log.note(4, "vco-above-344mhz", "VCO 360 MHz");
  EXPECT_EQ(details(log), (std::vector<std::string>{"vco-above-344mhz VCO 350 MHz",
                                                    "sysclk-above-170mhz SYSCLK 175 MHz",
                                                    "vco-above-344mhz VCO 360 MHz"}));
  EXPECT_EQ(log.notes()[0].time, 1);
  EXPECT_EQ(log.notes_taken(), 3u);
  ASSERT_EQ(log.note_codes().size(), 2u);
  const NoteSummary& vco = log.note_codes()[0];
  EXPECT_EQ(vco.code, "vco-above-344mhz");
  EXPECT_EQ(vco.taken, 2u);
  EXPECT_EQ(vco.first, 1);
  EXPECT_EQ(vco.last, 4);
  EXPECT_EQ(log.note_codes()[1].taken, 1u);
}

TEST(HardwareLogNotes, WithALimitKeepsTheLatestAndCountsEveryCode) {
  constexpr size_t kLimit = 8;
  constexpr int kNotes = 5000;
  HardwareLog log;
  log.set_note_limit(kLimit);
  for (int i = 0; i < kNotes; ++i) {
    const std::string code = i % 2 == 0 ? "timer-input-too-fast" : "sysclk-above-170mhz";
    log.note(i, code, std::to_string(i) + " Hz");
    log.note(i, code, std::to_string(i) + " Hz");  // a repeat of a kept note: nothing
  }
  ASSERT_GE(log.notes().size(), kLimit);
  EXPECT_LE(log.notes().size(), 2 * kLimit);
  EXPECT_EQ(log.notes_taken(), static_cast<uint64_t>(kNotes));
  EXPECT_EQ(log.notes().back().detail, std::to_string(kNotes - 1) + " Hz");
  for (size_t k = 1; k < log.notes().size(); ++k)
    EXPECT_EQ(log.notes()[k].time, log.notes()[k - 1].time + 1) << "the latest, in order";
  ASSERT_EQ(log.note_codes().size(), 2u);
  for (const NoteSummary& s : log.note_codes()) {
    SCOPED_TRACE(s.code);
    EXPECT_EQ(s.taken, static_cast<uint64_t>(kNotes / 2));
    EXPECT_EQ(s.last - s.first, kNotes - 2);
  }
  EXPECT_EQ(log.note_codes()[0].first, 0);
}

// The kept entries are what a note is compared with: once dropped, a text is
// taken again when it comes again.
TEST(HardwareLogNotes, ADroppedTextIsTakenAgain) {
  HardwareLog log;
  log.set_note_limit(1);
  log.note(1, "a", "one");
  log.note(2, "a", "two");  // "one" dropped
  log.note(3, "a", "one");
  EXPECT_EQ(details(log), std::vector<std::string>{"a one"});
  EXPECT_EQ(log.notes().back().time, 3);
  EXPECT_EQ(log.notes_taken(), 3u);
  EXPECT_EQ(log.note_codes().front().taken, 3u);
}

TEST(HardwareLogNotes, ClearForgetsNotesAndCounts) {
  HardwareLog log;
  log.set_note_limit(2);
  for (int i = 0; i < 10; ++i) log.note(i, "a", std::to_string(i));
  log.fault(3, "f", "x");
  log.clear();
  EXPECT_TRUE(log.notes().empty());
  EXPECT_TRUE(log.faults().empty());
  EXPECT_EQ(log.notes_taken(), 0u);
  EXPECT_TRUE(log.note_codes().empty());
  log.note(20, "a", "0");
  EXPECT_EQ(log.notes_taken(), 1u);
  EXPECT_EQ(log.note_codes().front().first, 20);
}

}  // namespace
}  // namespace sim

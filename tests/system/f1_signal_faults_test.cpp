// The F1 measurement when its signal fails: a signal that stops brings the
// "Signal" texts after the time-out and measuring resumes when it returns; time
// captures without an event capture are skipped and never give a wrong value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "f1_counter.h"

namespace f1_system {
namespace {

// 200 ms windows and a 1.5 s time-out keep the runs short.
constexpr const char* kSettings = ".200A.1500C";
// The expected times below are computed from this, so it has to agree with the .1500C in
// kSettings.
constexpr Picoseconds kTimeout = 1500 * kMillisecond;

// One display function, reached by pressing keys once measuring runs, with both rows it has to
// show after the time-out.
struct HeaderCase {
  const char* name;
  std::string keys;
  sim::ScreenRows headers;
  // GoogleTest finds this overload by the argument type and prints the case name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }
};

class SignalLoss : public F1CounterTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(SignalLoss, SignalTextsAfterTheTimeoutThenMeasuringResumes) {
  const HeaderCase& c = GetParam();
  sim::Instrument& counter = power_on(with_signal(1e6), kSettings);
  press_keys(c.keys);
  // Counted from the lines already there, because results may arrive while the keys are pressed.
  // The first new result fills the rows of the chosen function, so the rows are settled by the
  // second.
  ASSERT_TRUE(run_until_lines(counter.serial().lines().size() + 2, kSecond));
  const Picoseconds last_result = serial_lines(counter.serial().received_bytes()).back().time;
  // Kept for two comparisons: these rows must stay until just before the time-out and must be back
  // once measuring has resumed.
  const sim::ScreenRows last_rows = counter.display().rows();
  counter.f1_input().set_signal(std::nullopt);
  // Long enough for the first restart at about 1.5 s but not for the next one, which would follow
  // about 1.3 s later.
  counter.run_for(kTimeout + 500 * kMillisecond);

  const size_t lines_before = counter.serial().lines().size();
  EXPECT_EQ(serial_lines(counter.serial().received_bytes()).back().time, last_result)
      << "a result without a signal";
  // The time-out counts from the last window end, on a tick about 1 % fast at N + 1.
  EXPECT_EQ(rows_at(counter.display(), last_result + kTimeout - 30 * kMillisecond), last_rows);
  // The search starts at the last result because the restart after power-on has already drawn the
  // same headers in the case without keys.
  const auto headers = shown_at(counter.display(), c.headers, last_result);
  ASSERT_TRUE(headers) << "no Signal texts";
  EXPECT_GE(*headers, last_result + kTimeout - 30 * kMillisecond);
  EXPECT_LE(*headers, last_result + kTimeout + 10 * kMillisecond);
  EXPECT_EQ(counter.display().rows(), c.headers);

  const Picoseconds back = counter.now();
  counter.f1_input().set_signal(sim::F1Signal{1e6});
  // Two results, so that the first has reached the display by the time the rows are compared; the
  // display follows the serial line by a few milliseconds.
  ASSERT_TRUE(run_until_lines(lines_before + 2, kSecond)) << "measuring did not resume";
  const std::vector<SerialLine> lines = serial_lines(counter.serial().received_bytes());
  // The first capture gives the start point; the first result follows a whole window.
  EXPECT_GE(lines[lines_before].time - back, 195 * kMillisecond);
  EXPECT_LE(lines[lines_before].time - back, 215 * kMillisecond);
  for (size_t i = lines_before; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, "1.0000000 MHz");
  EXPECT_EQ(counter.display().rows(), last_rows);
}

// Function 0 asks for the signal in both rows. The other functions keep their title in the first
// row, and just the second changes.
INSTANTIATE_TEST_SUITE_P(
    DisplayFunctions, SignalLoss,
    ::testing::Values(HeaderCase{"FrequencyAndPeriod", "", kSignalHeaders},
                      HeaderCase{"Frequency", "A", {"  Frequenz F1   ", "    Signal?     "}},
                      HeaderCase{"Period", "AA", {"   Periode F1   ", "    Signal?     "}},
                      HeaderCase{"Speed", "AAA", {"  Drehzahl F1   ", "    Signal?     "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(F1CounterTest, WhileTheSignalStaysAwayTheRestartRepeats) {
  sim::Instrument& counter = power_on(with_signal(1e6), kSettings);
  ASSERT_TRUE(run_until_lines(2, kSecond));
  const Picoseconds off = counter.now();
  counter.f1_input().set_signal(std::nullopt);
  // The headers come at about 1.5 s, 2.8 s and 4.1 s after the signal stops. A fourth drawing near
  // 5.4 s lies outside this run, hence the count of three below.
  counter.run_for(4500 * kMillisecond);
  // Every restart clears the lines and draws the headers again.
  std::vector<Picoseconds> drawn;
  const auto& history = counter.display().history();
  // Counts changes into the headers, not snapshots that hold them: a snapshot counts if the one
  // before it differs, so the loop starts at 1.
  for (size_t i = 1; i < history.size(); ++i) {
    if (history[i].time > off && history[i].rows == kSignalHeaders &&
        history[i - 1].rows != kSignalHeaders)
      drawn.push_back(history[i].time);
  }
  ASSERT_EQ(drawn.size(), 3u);
  // The restart sets the window duration to the gate time, so the time-out
  // comes again after 1500 - 200 ms (ticks of 0.996 ms at N + 1).
  for (size_t i = 1; i < drawn.size(); ++i) {
    EXPECT_GE(drawn[i] - drawn[i - 1], 1285 * kMillisecond);
    EXPECT_LE(drawn[i] - drawn[i - 1], 1305 * kMillisecond);
  }
  EXPECT_EQ(counter.serial().lines().size(), 2u);
}

struct DropCase {
  const char* name;
  Picoseconds every;    // a burst of dropped event strobes starts this often
  Picoseconds length;   // and lasts this long
  Picoseconds stretch;  // for so long
  friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

class DroppedEventStrobes : public F1CounterTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedEventStrobes, AreSkippedWithoutAWrongValue) {
  const DropCase& c = GetParam();
  sim::Instrument& counter = power_on(with_signal(1e6), kSettings);
  ASSERT_TRUE(run_until_lines(2, kSecond));
  const Picoseconds start = counter.now();
  // The limit is tested between bursts, so the last cycle always runs to its end: 250 ms cycles
  // over a 1200 ms stretch give five cycles and 1250 ms. The length must stay below the spacing,
  // since the rest of the cycle is run as their difference.
  while (counter.now() < start + c.stretch) {
    counter.f1_input().set_drop_event_strobe(true);
    counter.run_for(c.length);
    counter.f1_input().set_drop_event_strobe(false);
    counter.run_for(c.every - c.length);
  }
  const std::vector<SerialLine> lines = serial_lines(counter.serial().received_bytes());
  // A result at least every two windows, as without the drops.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_LE(lines[i].time - lines[i - 1].time, 410 * kMillisecond) << "after line " << i;
  // The loop above compares neighbouring lines and would miss results that stop for good, so the
  // time from the last line to the end of the run gets the same limit.
  EXPECT_GE(lines.back().time + 410 * kMillisecond, counter.now());
  for (const SerialLine& line : lines)
    EXPECT_EQ(line.text, "1.0000000 MHz") << "at " << sim::ps_to_seconds(line.time) << " s";
  EXPECT_EQ(counter.display().rows(), kOneMegahertz);
}

// With 200 ms windows, the lengths of 100 and 150 ms cover half and three quarters of a window.
// Their spacings of 300 and 250 ms are no whole multiple of the window, so successive bursts fall
// on different parts of it.
INSTANTIATE_TEST_SUITE_P(Bursts, DroppedEventStrobes,
                         ::testing::Values(DropCase{"OneMillisecondInFifty", 50 * kMillisecond,
                                                    kMillisecond, 1200 * kMillisecond},
                                           DropCase{"HalfAWindow", 300 * kMillisecond,
                                                    100 * kMillisecond, 1200 * kMillisecond},
                                           DropCase{"ThreeQuartersOfAWindow", 250 * kMillisecond,
                                                    150 * kMillisecond, 1200 * kMillisecond}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(F1CounterTest, WithEveryEventStrobeDroppedFromTheStartNoValueEverAppears) {
  sim::Instrument& counter = power_on(with_signal(1e6), kSettings);
  counter.f1_input().set_drop_event_strobe(true);  // before the first result
  counter.run_for(kTimeout + 500 * kMillisecond);
  EXPECT_TRUE(counter.serial().received().empty()) << counter.serial().received();
  const auto drawn = shown_at(counter.display(), kSignalHeaders);
  ASSERT_TRUE(drawn);
  // The whole history is searched, so a value that was shown briefly and then overwritten also
  // fails the test. Snapshots before the first headers are skipped because measuring had not
  // begun.
  for (const auto& snapshot : counter.display().history()) {
    if (snapshot.time < *drawn) continue;
    for (const std::string& row : snapshot.rows)
      EXPECT_FALSE(read_shown_value(row))
          << "a value at " << sim::ps_to_seconds(snapshot.time) << " s";
  }
  EXPECT_EQ(counter.display().rows(), kSignalHeaders);
}

// Unlike a stopped signal, the input keeps running here and just its event strobes are lost, yet
// the display has to end up the same.
TEST_F(F1CounterTest, WithEveryEventStrobeDroppedTheValueGivesWayToTheSignalTexts) {
  sim::Instrument& counter = power_on(with_signal(1e6), kSettings);
  ASSERT_TRUE(run_until_lines(2, kSecond));
  const Picoseconds last_result = serial_lines(counter.serial().received_bytes()).back().time;
  counter.f1_input().set_drop_event_strobe(true);
  counter.run_for(kTimeout + 500 * kMillisecond);
  EXPECT_EQ(serial_lines(counter.serial().received_bytes()).back().time, last_result)
      << "a value from time alone";
  EXPECT_EQ(counter.display().rows(), kSignalHeaders);
  // Searched from the last result on, since the headers drawn after power-on would match first.
  const auto shown = shown_at(counter.display(), kSignalHeaders, last_result);
  ASSERT_TRUE(shown);
  EXPECT_GE(*shown, last_result + kTimeout - 30 * kMillisecond);

  counter.f1_input().set_drop_event_strobe(false);
  // No simulated time passes between restoring the strobes and this count, so each line from this
  // index on was completed after they returned.
  const size_t lines_before = counter.serial().lines().size();
  ASSERT_TRUE(run_until_lines(lines_before + 2, kSecond)) << "measuring did not resume";
  for (size_t i = lines_before; i < counter.serial().lines().size(); ++i)
    EXPECT_EQ(counter.serial().lines()[i], "1.0000000 MHz");
  EXPECT_EQ(counter.display().rows(), kOneMegahertz);
}

}  // namespace
}  // namespace f1_system

// The 1-PPS calibration of the time base and the F2 reading, from power-on:
// settings sent over the serial port, a GPS receiver (or a square wave) on F2,
// observed on the display, the serial lines, the 1-PPS LED, the EEPROM and the
// calibration state the report shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counter_checks.h"
#include "display_history.h"
#include "firmware_view.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

constexpr Picoseconds kSplash = 1000 * kMillisecond;
constexpr Picoseconds kStep = 50 * kMillisecond;
// A locked receiver without errors: every interval is whole ticks of the clock.
const sim::PpsConfig kCleanReceiver{0.0, 0.0, 0.0};

// A counter powered on with `commands` sent during the splash.
std::unique_ptr<sim::Instrument> powered_counter(const sim::InstrumentConfig& config,
                                                 std::string_view commands) {
  auto counter = std::make_unique<sim::Instrument>(config);
  counter->power_on();
  counter->run_for(kSplash);
  counter->serial().send(commands);
  return counter;
}

// The calibration as the report shows it, at one instant.
struct Sample {
  Picoseconds at;
  std::string state;
  uint16_t samples;
  double time_base_hz;
};

// When the state changed, and to what.
struct StateChange {
  Picoseconds at;
  std::string state;
};

class PpsCalibration : public ::testing::Test {
 protected:
  static sim::InstrumentConfig config_with(double reference_ppm, std::optional<double> f1_hz) {
    sim::InstrumentConfig config;
    config.internal_reference = sim::ReferenceSource{10e6, reference_ppm};
    config.pps = kCleanReceiver;
    if (f1_hz) config.f1 = sim::F1Signal{*f1_hz};
    config.display.size = sim::DisplaySize::Size16x4;
    return config;
  }

  // Powers on and sends `commands` during the splash.
  sim::Instrument& power_on(const sim::InstrumentConfig& config, std::string_view commands) {
    counter_ = powered_counter(config, commands);
    return *counter_;
  }

  // Runs until `until`, looking at the calibration every 50 ms.
  void watch_until(Picoseconds until) {
    while (counter_->now() < until) {
      counter_->run_for(kStep);
      samples_.push_back({counter_->now(), sim::FirmwareView(*counter_).pps_state(),
                          sim::FirmwareView(*counter_).pps_samples(), sim::FirmwareView(*counter_).time_base_hz()});
    }
  }
  std::vector<StateChange> changes_since(Picoseconds from) const {
    std::vector<StateChange> changes;
    std::string last;
    for (const Sample& s : samples_) {
      if (s.at < from || s.state == last) continue;
      changes.push_back({s.at, s.state});
      last = s.state;
    }
    return changes;
  }
  std::vector<std::string> states_since(Picoseconds from) const {
    std::vector<std::string> states;
    for (const StateChange& c : changes_since(from)) states.push_back(c.state);
    return states;
  }
  // The first time at or after `from` the state was `state`.
  std::optional<Picoseconds> entered(std::string_view state, Picoseconds from = 0) const {
    for (const StateChange& c : changes_since(from))
      if (c.state == state) return c.at;
    return std::nullopt;
  }
  int32_t stored_offset() const {
    const auto& cells = counter_->eeprom().contents();
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | cells[80 + i];
    return static_cast<int32_t>(v);
  }
  // The F1 lines sent from `from` on.
  std::vector<std::string> lines_after(size_t from) const {
    const auto all = counter_->serial().lines();
    return {all.begin() + std::min(from, all.size()), all.end()};
  }

  void TearDown() override {
    if (counter_) counter_checks::expect_no_hardware_fault(*counter_);
  }

  std::unique_ptr<sim::Instrument> counter_;
  std::vector<Sample> samples_;
};

// Start point, five skipped intervals, L samples, then the moving mean every second.
TEST_F(PpsCalibration, ShortFilterRunsThroughDeadTimeAndFillingToFull) {
  power_on(config_with(2.0, std::nullopt), ".10T.1S");
  watch_until(30 * kSecond);
  EXPECT_EQ(states_since(0), (std::vector<std::string>{"off", "dead-time", "filling", "full"}));
  const auto dead = entered("dead-time"), filling = entered("filling"), full = entered("full");
  ASSERT_TRUE(dead && filling && full);
  // Looked at every 50 ms: the changes are seen within one look.
  EXPECT_NEAR(sim::ps_to_seconds(*filling - *dead), 4.0, 0.06) << "intervals 2 to 5 skipped";
  EXPECT_NEAR(sim::ps_to_seconds(*full - *filling), 10.0, 0.06) << "L = 10 samples";
  // One more sample each second while filling.
  std::vector<uint16_t> counts;
  for (const Sample& s : samples_)
    if (s.at >= *filling && s.at < *full && (counts.empty() || counts.back() != s.samples))
      counts.push_back(s.samples);
  EXPECT_EQ(counts, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // The LED: a flash growing by 100 ms per sample, then lit for good.
  std::vector<Picoseconds> flashes;
  for (const auto& lit : counter_->led_pps().intervals())
    if (lit.on < *full - kSecond / 2) flashes.push_back(lit.off - lit.on);
  ASSERT_EQ(flashes.size(), 9u);
  // The tick runs up to 3 % slow on the clocks below 170 MHz (it is set up for 170 MHz).
  for (size_t i = 0; i < flashes.size(); ++i) {
    const double ms = 100.0 * (i + 1);
    EXPECT_NEAR(sim::ps_to_seconds(flashes[i]) * 1e3, ms * 1.01, ms * 0.02 + 1.5) << i + 1;
  }
  EXPECT_TRUE(counter_->led_pps().lit());
  EXPECT_GT(counter_->led_pps().on_time(*full, 30 * kSecond), 30 * kSecond - *full - kSecond / 10);
}

// A reference 2 ppm high: F1 reads 2 ppm low until the filter is full, then the
// true input to its last digit; the offset goes to the EEPROM and is used after
// a power cycle without any 1-PPS signal.
TEST_F(PpsCalibration, TwoPpmHighIsCalibratedStoredAndUsedAfterAPowerCycle) {
  power_on(config_with(2.0, 1e6), ".10T.1S");
  watch_until(12 * kSecond);
  const size_t before_full = counter_->serial().lines().size();
  EXPECT_EQ(counter_->serial().lines().back(), "999.99800 kHz");
  EXPECT_EQ(stored_offset(), 0);
  watch_until(30 * kSecond);
  const auto full = entered("full");
  ASSERT_TRUE(full);
  const auto after = lines_after(before_full);
  ASSERT_GE(after.size(), 10u);
  EXPECT_EQ(after.back(), "1.0000000 MHz");
  EXPECT_EQ(after[after.size() - 5], "1.0000000 MHz");
  // 2 ppm in units of 1e-11, within the noise of ten ticks of 6 ns.
  EXPECT_NEAR(stored_offset(), 200000, 150);
  EXPECT_EQ(sim::FirmwareView(*counter_).offset(), stored_offset());

  counter_->power_off();
  counter_->f2_input().set_signal(std::nullopt);
  counter_->power_on();
  counter_->run_for(8 * kSecond);
  EXPECT_EQ(sim::FirmwareView(*counter_).offset(), stored_offset()) << "loaded from the EEPROM";
  const auto lines = counter_->serial().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "1.0000000 MHz");
}

// The window lies around the nominal clock: 6 ppm off is never a 1-PPS interval.
TEST_F(PpsCalibration, SixPpmOffIsNeverCalibrated) {
  power_on(config_with(6.0, std::nullopt), ".10T.1S");
  watch_until(25 * kSecond);
  EXPECT_EQ(states_since(0), (std::vector<std::string>{"off"}));
  EXPECT_TRUE(counter_->led_pps().intervals().empty());
  EXPECT_EQ(stored_offset(), 0);
  EXPECT_EQ(sim::FirmwareView(*counter_).offset(), 0);
}

// Faults of the receiver after the filter is full, and what the calibration does.
struct FaultCase {
  const char* name;
  void (*fault)(sim::PpsReceiver&);
  Picoseconds then_lock_after;  // 0: no relock needed
  std::vector<std::string> states_after;
};

class PpsFaults : public PpsCalibration, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PpsFaults, ImplausibleIntervalsRestartFromEmptyLongLossesKeepTheFilter) {
  const FaultCase& c = GetParam();
  power_on(config_with(2.0, std::nullopt), ".10T.1S");
  watch_until(22 * kSecond + kSecond / 2);
  ASSERT_EQ(sim::FirmwareView(*counter_).pps_state(), std::string("full"));
  const double calibrated = sim::FirmwareView(*counter_).time_base_hz();
  const Picoseconds fault_at = counter_->now();
  sim::PpsReceiver& receiver = counter_->f2_input().receiver();
  c.fault(receiver);
  if (c.then_lock_after != 0) {
    watch_until(fault_at + c.then_lock_after);
    receiver.lock();
  }
  watch_until(fault_at + 24 * kSecond);
  EXPECT_EQ(states_since(fault_at), c.states_after);
  for (const Sample& s : samples_)
    if (s.at > fault_at) ASSERT_EQ(s.time_base_hz, calibrated) << "kept while it refills";
  if (const auto dead = entered("dead-time", fault_at)) {
    const auto full = entered("full", *dead);
    ASSERT_TRUE(full);
    EXPECT_NEAR(sim::ps_to_seconds(*full - *dead), 14.0, 0.06) << "dead time and L samples again";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, PpsFaults,
    ::testing::Values(FaultCase{"MissingPulse",
                                [](sim::PpsReceiver& r) { r.miss(1); },
                                0,
                                {"full", "off", "dead-time", "filling", "full"}},
                      FaultCase{"ExtraPulse",
                                [](sim::PpsReceiver& r) { r.send_extra(); },
                                0,
                                {"full", "off", "dead-time", "filling", "full"}},
                      // Shorter than the F2 timeout: the interval across the gap is implausible.
                      FaultCase{"LostForThreeSeconds",
                                [](sim::PpsReceiver& r) { r.lose_fix(); },
                                3 * kSecond,
                                {"full", "off", "dead-time", "filling", "full"}},
                      // Longer: the timeout restarts F2 without a verdict, the filter stays.
                      FaultCase{"LostForSevenSeconds",
                                [](sim::PpsReceiver& r) { r.lose_fix(); },
                                7 * kSecond,
                                {"full"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Longer than a pulse interval: each measurement spans two pulses. (At exactly
// 1000 ms the count of 1 ms ticks reaches the measuring time up to a tick before
// the next pulse, so most measurements still span one.)
TEST_F(PpsCalibration, MeasuringTimeLongerThanASecondSpansTwoPulsesAndNeverCalibrates) {
  power_on(config_with(2.0, std::nullopt), ".10T.1S.1100B");
  watch_until(25 * kSecond);
  EXPECT_EQ(states_since(0), (std::vector<std::string>{"off"}));
  EXPECT_EQ(stored_offset(), 0);
  EXPECT_EQ(display_history::rows_at(counter_->display(), counter_->now())[3], " 999.99800 mHz  ")
      << "read over two pulses, with the uncalibrated time base";
}

// A clock change of the F1 modes while the filter fills: the filter keeps its
// samples (ratios to the nominal clock), the interval across the change is lost.
TEST_F(PpsCalibration, ClockChangesWhileFillingKeepTheFilter) {
  power_on(config_with(2.0, 1e6), ".30T.1S");
  watch_until(14 * kSecond);
  ASSERT_EQ(sim::FirmwareView(*counter_).pps_state(), std::string("filling"));
  const uint16_t before = sim::FirmwareView(*counter_).pps_samples();
  counter_->serial().send(".0Z");  // two-point mode: the clock moves from N - 2 to N
  watch_until(20 * kSecond);
  EXPECT_EQ(states_since(14 * kSecond), (std::vector<std::string>{"filling"}));
  const uint16_t after = sim::FirmwareView(*counter_).pps_samples();
  EXPECT_GE(after, before + 4) << "the filter went on";
  EXPECT_LE(after, before + 5) << "one interval across the change at least is not used";
  watch_until(50 * kSecond);
  ASSERT_EQ(sim::FirmwareView(*counter_).pps_state(), std::string("full"));
  EXPECT_NEAR(stored_offset(), 200000, 100);
  EXPECT_EQ(counter_->serial().lines().back(), "1.0000000 MHz");
}

// ---------------------------------------------------------------- F2 reading

struct ReadingCase {
  const char* name;
  double hz;
  sim::DisplaySize size;
  std::string commands;
  std::vector<std::string> rows;  // what the display shows at the end
};

class F2Reading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(F2Reading, LinesThreeAndFourShowTheF2Frequency) {
  const ReadingCase& c = GetParam();
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  config.f2 = sim::F2Signal{c.hz};
  config.display.size = c.size;
  const auto powered = powered_counter(config, c.commands);
  sim::Instrument& counter = *powered;
  counter.run_for(9 * kSecond);
  const sim::ScreenRows rows = display_history::rows_at(counter.display(), counter.now());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.end()), c.rows);
  counter_checks::expect_no_hardware_fault(counter);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, F2Reading,
    ::testing::Values(ReadingCase{"OneKilohertz16x4",
                                  1000.0,
                                  sim::DisplaySize::Size16x4,
                                  "",
                                  {" 1.0000000 MHz  ", " 1.0000000 us   ", "  1-pps Signal  ",
                                   " 1.0000000 kHz  "}},
                      ReadingCase{"OneKilohertz20x4",
                                  1000.0,
                                  sim::DisplaySize::Size20x4,
                                  ".20W",
                                  {"   1.0000000 MHz    ", "   1.0000000 us     ",
                                   "    1-pps Signal    ", "   1.0000000 kHz    "}},
                      // Two edges fit in each TIM8 wrap: up to twice its rate every edge counts.
                      ReadingCase{"FiveKilohertzStillRight",
                                  5000.0,
                                  sim::DisplaySize::Size16x4,
                                  "",
                                  {" 1.0000000 MHz  ", " 1.0000000 us   ", "  1-pps Signal  ",
                                   " 5.0000000 kHz  "}},
                      // A 2-line module: lines 3 and 4 go to cells it does not show.
                      ReadingCase{"TwoLineModuleKeepsItsLines",
                                  1000.0,
                                  sim::DisplaySize::Size16x2,
                                  "",
                                  {" 1.0000000 MHz  ", " 1.0000000 us   "}},
                      ReadingCase{"TwoLineTwentyColumns",
                                  1000.0,
                                  sim::DisplaySize::Size20x2,
                                  ".20W",
                                  {"   1.0000000 MHz    ", "   1.0000000 us     "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(F2Fast, EdgesCloserThanHalfAWrapAreUndercounted) {
  sim::InstrumentConfig config;
  config.f2 = sim::F2Signal{20000.0};
  config.display.size = sim::DisplaySize::Size16x4;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(9 * kSecond);
  const std::string line4 = display_history::rows_at(counter.display(), counter.now())[3];
  // At most two edges per wrap of 65536 ticks of the 166.67 MHz clock: 5086 Hz.
  ASSERT_NE(line4.find("kHz"), std::string::npos) << line4;
  const double shown = std::stod(line4);
  EXPECT_NEAR(shown, 2.0 * 166666666.67 / 65536 / 1000, 0.01) << line4;
  counter_checks::expect_no_hardware_fault(counter);
}

TEST(F2Channel, ChannelFourSendsTheF2ValueOncePerMeasurement) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  config.pps = kCleanReceiver;
  const auto powered = powered_counter(config, ".4R");
  sim::Instrument& counter = *powered;
  counter.run_for(6 * kSecond);
  const size_t before = counter.serial().lines().size();
  counter.run_for(10 * kSecond);
  const auto lines = counter.serial().lines();
  const std::vector<std::string> sent(lines.begin() + before, lines.end());
  ASSERT_GE(sent.size(), 9u);
  ASSERT_LE(sent.size(), 11u) << "one per pulse, and no F1 value";
  for (const std::string& line : sent) EXPECT_EQ(line, "1.0000000 Hz ");
  counter_checks::expect_no_hardware_fault(counter);
}

}  // namespace

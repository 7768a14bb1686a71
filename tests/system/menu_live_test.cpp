// What the editors change while they are open, and what goes on meanwhile: the
// contrast voltage, the baud rate on the wire (also across a change of the core
// clock), the gate time and the calibration offset of the running F1
// measurement, the display width; results and queries while the menu is up,
// and a reference failure in an editor.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "menu_counter.h"
#include "menu_screens.h"
#include "serial_lines.h"
#include "shown_value.h"

namespace menu_system {
namespace {

class MenuLive : public MenuCounterTest {
 protected:
  static sim::InstrumentConfig with_f1(double hz) {
    sim::InstrumentConfig config;
    config.f1 = sim::F1Signal{hz};
    return config;
  }
  double contrast_volts() { return counter_->controller().dac().output_volts(); }

  // Sends a query at `baud` and tells whether its reply came back whole.
  bool answered_at(uint32_t baud, const std::string& query, const std::string& reply) {
    counter_->serial().set_baud(baud);
    counter_->serial().take_received();
    counter_->serial().send(query);
    counter_->run_for(100 * kMillisecond);
    return counter_->serial().take_received().find(reply) != std::string::npos;
  }

  void send_at(uint32_t baud, const std::string& text) {
    counter_->serial().set_baud(baud);
    counter_->serial().send(text);
    counter_->run_for(100 * kMillisecond);
  }

  std::vector<sim::SerialLine> lines_since(Picoseconds since) {
    std::vector<sim::SerialLine> lines;
    for (auto& line : sim::serial_lines(counter_->serial().received_bytes()))
      if (line.time >= since) lines.push_back(line);
    return lines;
  }

  // The F1 frequency of the last result line.
  double last_frequency() {
    const auto lines = sim::serial_lines(counter_->serial().received_bytes());
    if (lines.empty()) return NAN;
    const auto value = sim::read_shown_value(lines.back().text);
    return value ? value->value : NAN;
  }

  // The time between the last two result lines, in ms.
  double last_interval_ms() {
    const auto lines = sim::serial_lines(counter_->serial().received_bytes());
    if (lines.size() < 2) return NAN;
    return sim::ps_to_seconds(lines.back().time - lines[lines.size() - 2].time) * 1e3;
  }
};

TEST_F(MenuLive, ContrastVoltageFollowsEachStepAndCancelBringsItBack) {
  power_on({});
  press_keys(path(kGeneral, 7));
  const double at_20 = contrast_volts();
  ASSERT_GT(at_20, 0.0);
  press_keys("AAA");
  EXPECT_NEAR(contrast_volts(), at_20 * 23 / 20, 1e-9);
  EXPECT_EQ(ram("lcd_kontrast"), 20u) << "the setting changes only when stored";
  press_keys("C");
  EXPECT_NEAR(contrast_volts(), at_20, 1e-9);
  press_keys("DDBD");
  EXPECT_NEAR(contrast_volts(), at_20 * 19 / 20, 1e-9);
  EXPECT_EQ(stored("lcd_kontrast"), 19u);
}

TEST_F(MenuLive, BaudRateSwitchesOnTheWireAndCancelSwitchesBack) {
  power_on({});
  press_keys(path(kGeneral, 2));
  press_keys("A");
  EXPECT_TRUE(answered_at(230400, ".A", "A1000\r\n")) << "the port runs at the rate shown";
  EXPECT_FALSE(answered_at(115200, ".A", "A1000\r\n"));
  press_keys("C");
  EXPECT_TRUE(answered_at(115200, ".A", "A1000\r\n")) << "C brings back the stored rate";
  EXPECT_EQ(ram("baudraten_index"), 4u);
}

TEST_F(MenuLive, BaudRateTakenIsTheRateOfThePortAcrossClockChanges) {
  // A change of the resolution mode makes the next F1 result change the core
  // clock, and each change sets the port to the stored rate.
  power_on({}, with_f1(1e6));
  press_keys(path(kGeneral, 2));
  press_keys("A");
  send_at(230400, ".1Z");
  counter_->run_for(2500 * kMillisecond);
  ASSERT_EQ(counter_->clock_state().pll_n, 100u) << "the clock moved to N - 2";
  EXPECT_TRUE(answered_at(115200, ".A", "A1000\r\n")) << "the clock change set the stored rate";
  press_keys("C");
  EXPECT_TRUE(answered_at(115200, ".A", "A1000\r\n")) << "C ends at the stored rate";

  press_keys("DD");
  ASSERT_EQ(rows(), kBaud);
  press_keys("A");
  send_at(230400, ".3Z");
  counter_->run_for(2500 * kMillisecond);
  ASSERT_EQ(counter_->clock_state().pll_n, 103u) << "the clock moved to N + 1";
  press_keys("D");
  EXPECT_EQ(stored("baudraten_index"), 5u);
  EXPECT_TRUE(answered_at(230400, ".A", "A1000\r\n")) << "the port ends at the rate taken";
  counter_->run_for(2500 * kMillisecond);
  EXPECT_TRUE(answered_at(230400, ".A", "A1000\r\n"));
}

TEST_F(MenuLive, GateTimeActsOnTheRunningMeasurementAndCancelRestoresIt) {
  power_on({".200A"}, with_f1(1e6));
  press_keys(path(kF1, 0));
  hold('A', 4300 * kMillisecond);
  const auto gate = static_cast<double>(ram("F1_messzeit"));
  ASSERT_GT(gate, 400.0);
  counter_->run_for(3 * kSecond);
  // The window closes at the first capture after the gate time, counted in
  // ticks of the clock in use (within 2 % of a millisecond).
  EXPECT_NEAR(last_interval_ms(), gate, gate * 0.03);
  press_keys("C");
  EXPECT_EQ(ram("F1_messzeit"), 200u);
  counter_->run_for(2 * kSecond);
  EXPECT_NEAR(last_interval_ms(), 200.0, 6.0);
}

TEST_F(MenuLive, OffsetMovesTheF1ReadingAtOnceAndCancelRestoresIt) {
  power_on({".12E"}, with_f1(1e6));
  press_keys(path(kGeneral, 4));
  hold('A', 7 * kSecond);
  const auto offset = static_cast<double>(ram("Fintern_offset"));
  ASSERT_GT(offset, 2218.0);
  counter_->run_for(3 * kSecond);
  // A faster time base in the counter's belief reads every input higher.
  EXPECT_NEAR(last_frequency(), 1e6 * (1 + offset * 1e-11), 1e6 * 5e-10);
  press_keys("C");
  EXPECT_EQ(ram("Fintern_offset"), 0u);
  counter_->run_for(3 * kSecond);
  EXPECT_NEAR(last_frequency(), 1e6, 1e6 * 5e-10);
  EXPECT_FALSE(written_since("Fintern_offset", 0 + counter_checks::kStartup));
}

TEST_F(MenuLive, WidthMovesEveryTextToTheNewCentreAndClearsLines3And4) {
  power_on({"", {}, sim::DisplaySize::Size20x4});
  press_keys(path(kGeneral, 6));
  // Columns 17 to 20 keep what the start-up wrote there while the width is 16.
  ASSERT_EQ(rows()[0].substr(0, 16), field(1, "   LCD-Breite"));
  ASSERT_NE(rows()[2], std::string(20, ' ')) << "F2 shows its header on line 3";
  const std::string blank(20, ' ');
  press_keys("A");
  EXPECT_EQ(rows(), (sim::ScreenRows{centred20(kWidth[0]), centred20(whole("   20 Zeichen")), blank,
                                     blank}));
  press_keys("B");
  EXPECT_EQ(rows(), (sim::ScreenRows{field(1, "   LCD-Breite", 20), field(1, "   16 Zeichen", 20),
                                     blank, blank}));
  press_keys("AC");
  EXPECT_EQ(ram("lcd_breite"), 16u);
  EXPECT_EQ(rows()[2], blank) << "lines 3 and 4 stay cleared";

  const Picoseconds accepted = counter_->now();
  press_keys("DDAD");
  EXPECT_EQ(stored("lcd_breite"), 20u);
  EXPECT_TRUE(written_since("lcd_breite", accepted));
  EXPECT_EQ(rows(),
            (sim::ScreenRows{centred20(kContrast[0]), centred20(kContrast[1]), blank, blank}));
}

TEST_F(MenuLive, ResultsAndQueriesGoOnWhileTheMenuHoldsTheDisplay) {
  power_on({}, with_f1(1e6));
  press_keys(path(kGeneral, 1));
  ASSERT_EQ(rows(), kLed);
  const Picoseconds opened = counter_->now();
  counter_->run_for(3 * kSecond);
  EXPECT_GE(lines_since(opened).size(), 2u) << "results are still sent";
  EXPECT_TRUE(answered_at(115200, ".L", "L100\r\n"));
  for (const auto& snapshot : counter_->display().history())
    if (snapshot.time >= opened) EXPECT_EQ(snapshot.rows, kLed) << "at " << snapshot.time;
  press_keys("C");
  counter_->run_for(1500 * kMillisecond);
  const auto shown = sim::read_shown_value(rows()[0]);
  ASSERT_TRUE(shown) << rows()[0];
  EXPECT_NEAR(shown->value, 1e6, 1.0);
}

TEST_F(MenuLive, ReferenceFailureInAnEditorStoresLeavesAndSearchesAgain) {
  power_on({}, with_f1(1e6));
  press_keys(path(kGeneral, 1));
  press_keys("AA");
  const Picoseconds failed = counter_->now();
  counter_->references().set_internal(std::nullopt);
  counter_->run_for(1 * kSecond);
  EXPECT_EQ(rows(), (sim::ScreenRows{"      STOPP!    ", "  Referenz fehlt"}));
  EXPECT_TRUE(written_since("led_ein_zeit", failed)) << "the editor stores as on a long D";
  EXPECT_EQ(stored("led_ein_zeit"), 102u);
  counter_->references().set_internal(sim::ReferenceSource{});
  counter_->run_for(5 * kSecond);
  EXPECT_STREQ(counter_->clock_state().source, "pll-hse");
  const auto shown = sim::read_shown_value(rows()[0]);
  ASSERT_TRUE(shown) << rows()[0];
  EXPECT_NEAR(shown->value, 1e6, 1.0);
}

}  // namespace
}  // namespace menu_system

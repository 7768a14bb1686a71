// The display driver when the display is not as it should be: none fitted, one
// whose busy flag never drops (for good, or for a while), one unplugged while
// running and plugged in again, one that clears slowly, and the display lines
// as the turbo test leaves them.
#include <gtest/gtest.h>

#include <string>

#include "G431_ext_referenzen.h"
#include "counter_checks.h"
#include "inline_counter.h"

namespace modul {
namespace {

using sim::DisplaySize;
using sim::ScreenRows;

using counter_checks::kStartup;

sim::InstrumentConfig stuck_display() {
  sim::InstrumentConfig config;
  config.display.stuck_busy = true;
  return config;
}

int faults_other_than(sim::Instrument& board, const std::string& code) {
  int n = 0;
  for (const auto& f : board.hardware_faults()) {
    if (f.code != code) {
      ADD_FAILURE() << "hardware fault " << f.code << ": " << f.detail;
      ++n;
    }
  }
  return n;
}

int faults_named(sim::Instrument& board, const std::string& code) {
  int n = 0;
  for (const auto& f : board.hardware_faults()) n += (f.code == code) ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- whole counter

struct GanzerZaehlerFall {
  const char* name;
  bool present, stuck_busy;
};

class OhneAnzeige : public ::testing::TestWithParam<GanzerZaehlerFall> {};

TEST_P(OhneAnzeige, CounterStillStartsAndReachesTheReferencePll) {
  sim::InstrumentConfig config;
  config.display.present = GetParam().present;
  config.display.stuck_busy = GetParam().stuck_busy;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(kStartup);
  EXPECT_STREQ(counter.clock_state().source, "pll-hse");
  EXPECT_EQ(counter.display().rows(), sim::blank_rows(counter.display().geometry()));
  EXPECT_EQ(counter.display().history().size(), 1u) << "nothing was ever shown";
  EXPECT_EQ(faults_other_than(counter, "lcd-busy-transfer"), 0);
  EXPECT_EQ(faults_named(counter, "lcd-busy-transfer") > 0, GetParam().stuck_busy);
}

INSTANTIATE_TEST_SUITE_P(Anzeigen, OhneAnzeige,
                         ::testing::Values(GanzerZaehlerFall{"Absent", false, false},
                                           GanzerZaehlerFall{"StuckBusy", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LcdStoerung, WithTheTurboBridgeTheSplashShows) {
  sim::InstrumentConfig config;
  config.turbo = sim::TurboWiring::Bridged;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(1000 * kMillisecond);
  EXPECT_EQ(counter.display().rows(), (ScreenRows{"      vesk      ", "QUARLO-G431 V1.4"}));
  counter_checks::expect_no_hardware_fault(counter);
}

// ---------------------------------------------------------------- driver alone

TEST(LcdStoerung, AbsentDisplayShowsNothingAndKeysStillWork) {
  InlineCounter counter(with_display(DisplaySize::Size16x2, false));
  counter.start();
  const Picoseconds vorher = counter.now();
  counter.call([] {
    lcd_clear();
    lcd_zeile1("0123456789ABCDEF");
  });
  EXPECT_LT(counter.now() - vorher, kMillisecond) << "D7 reads 0: no busy wait";
  counter.board().keypad().press_at(sim::Key::A, counter.now() + 10 * kMillisecond,
                                    100 * kMillisecond);
  EXPECT_EQ(codes_text(counter.poll_keys(300 * kMillisecond)), "A");
  EXPECT_EQ(counter.board().display().history().size(), 1u);
  counter.expect_no_fault();
}

TEST(LcdStoerung, StuckBusyDisplayCostsOneLongWaitThenShortOnes) {
  InlineCounter counter(stuck_display());
  counter.start();  // the bounded waits let the set-up finish within its budget
  const Picoseconds vorher = counter.now();
  counter.call([] { lcd_zeile1("0123456789ABCDEF"); });
  EXPECT_LT(counter.now() - vorher, 10 * kMillisecond) << "17 bytes, each after a short wait";
  EXPECT_EQ(counter.board().display().history().size(), 1u);
  EXPECT_GT(faults_named(counter.board(), "lcd-busy-transfer"), 17);
  EXPECT_EQ(faults_other_than(counter.board(), "lcd-busy-transfer"), 0);
}

TEST(LcdStoerung, KeysWorkWhileAStuckDisplayIsWritten) {
  InlineCounter counter(stuck_display());
  counter.start();
  counter.board().keypad().press_at(sim::Key::B, counter.now() + 10 * kMillisecond,
                                    100 * kMillisecond);
  const auto codes = counter.poll_keys(300 * kMillisecond, [] { lcd_zeile1("0123456789ABCDEF"); });
  EXPECT_EQ(codes_text(codes), "B");
}

TEST(LcdStoerung, DisplayThatRecoversIsWrittenNormallyAgain) {
  InlineCounter counter(with_display(DisplaySize::Size16x2));
  counter.start();
  counter.board().display().set_stuck_busy(true);
  counter.call([] { lcd_zeile1("lost            "); });
  const int lost = faults_named(counter.board(), "lcd-busy-transfer");
  EXPECT_GT(lost, 0);
  counter.board().display().set_stuck_busy(false);
  counter.call([] {
    lcd_zeile2("0123456789ABCDEF");
    lcd_clear();
    lcd_zeile1("after the clear ");
  });
  EXPECT_EQ(counter.board().display().rows(),
            (ScreenRows{"after the clear ", std::string(16, ' ')}));
  EXPECT_EQ(faults_named(counter.board(), "lcd-busy-transfer"), lost) << "nothing lost after";
  EXPECT_EQ(faults_other_than(counter.board(), "lcd-busy-transfer"), 0);
}

// Stuck through the set-up, the display lost its initialisation and stays on
// the 8-bit bus of its power-on: the first transfer after the flag is seen
// clear again sets it up anew, and from then on it is written normally.
TEST(LcdStoerung, DisplayStuckThroughTheSetUpIsSetUpWhenItRecovers) {
  InlineCounter counter(stuck_display());
  counter.start();
  counter.board().display().set_stuck_busy(false);
  counter.call([] { lcd_zeile1("first write     "); });
  const int lost = faults_named(counter.board(), "lcd-busy-transfer");
  counter.call([] {
    lcd_clear();
    lcd_zeile1("0123456789ABCDEF");
    lcd_zeile2("after the set-up");
  });
  EXPECT_EQ(counter.board().display().rows(), (ScreenRows{"0123456789ABCDEF", "after the set-up"}));
  EXPECT_EQ(faults_named(counter.board(), "lcd-busy-transfer"), lost) << "nothing lost after";
  EXPECT_EQ(faults_other_than(counter.board(), "lcd-busy-transfer"), 0);
}

// A loose cable: the display unplugged while the counter runs comes back as a
// freshly powered one. Written to while it is away, or not at all, the driver
// sees the address counter lost and sets it up again at the first byte after
// its return; that byte itself comes as two on the 8-bit bus, the second meeting
// the busy flag of the first. From the second line on it is written normally.
struct AbgezogenFall {
  const char* name;
  bool geschrieben_waehrend_weg;
};

class AbgezogeneAnzeige : public ::testing::TestWithParam<AbgezogenFall> {};

TEST_P(AbgezogeneAnzeige, IsSetUpAgainOncePluggedInAndWrittenNormallyFromThen) {
  InlineCounter counter(with_display(DisplaySize::Size16x2));
  counter.start();
  counter.call([] { lcd_zeile1("before          "); });
  counter.board().display().set_present(false);
  if (GetParam().geschrieben_waehrend_weg) {
    const Picoseconds vorher = counter.now();
    counter.call([] { lcd_zeile2("nobody reads it "); });
    EXPECT_LT(counter.now() - vorher, kMillisecond) << "no set-up while it is away";
  }
  counter.call([] { EXPECT_EQ(lcd_neu_eingerichtet(), 0); });
  counter.board().display().set_present(true);
  counter.call([] { lcd_zeile1("first line after"); });
  const int lost = faults_named(counter.board(), "lcd-busy-transfer");
  EXPECT_LE(lost, 1) << "at most the byte that found the 8-bit bus";
  counter.call([] {
    EXPECT_EQ(lcd_neu_eingerichtet(), 1) << "the screen is to be drawn anew";
    EXPECT_EQ(lcd_neu_eingerichtet(), 0) << "once";
    lcd_zeile1("0123456789ABCDEF");
    lcd_zeile2("set up again    ");
  });
  EXPECT_EQ(counter.board().display().rows(), (ScreenRows{"0123456789ABCDEF", "set up again    "}));
  EXPECT_FALSE(counter.board().display().controller().eight_bit_interface());
  EXPECT_EQ(faults_named(counter.board(), "lcd-busy-transfer"), lost) << "nothing lost after";
  EXPECT_EQ(faults_other_than(counter.board(), "lcd-busy-transfer"), 0);
}

INSTANTIATE_TEST_SUITE_P(Kabel, AbgezogeneAnzeige,
                         ::testing::Values(AbgezogenFall{"WrittenWhileAway", true},
                                           AbgezogenFall{"NotWrittenWhileAway", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys pull the data lines while the display is away and a status read sees
// them: no busy flag, so no set-up is run for a display that is not there.
TEST(LcdStoerung, KeysHeldWhileTheDisplayIsAwayStartNoSetUp) {
  InlineCounter counter(with_display(DisplaySize::Size16x2));
  counter.start();
  counter.board().display().set_present(false);
  counter.board().keypad().press_at(sim::Key::C, counter.now(), 100 * kMillisecond);
  counter.call([] {
    lcd_zeile1("0123456789ABCDEF");
    lcd_zeile2("0123456789ABCDEF");
    EXPECT_EQ(lcd_neu_eingerichtet(), 0);
  });
  EXPECT_EQ(counter.board().display().rows(),
            sim::blank_rows(counter.board().display().geometry()));
  counter.expect_no_fault();
}

// The whole counter in the frequency display function, whose heading is drawn
// once: after the display came back, heading and value show again.
TEST(LcdStoerung, UnpluggedWhileMeasuringTheCounterShowsHeadingAndValueAgain) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(kStartup);
  counter.keypad().press_at(sim::Key::A, counter.now(), 200 * kMillisecond);  // function 1
  counter.run_for(3 * kSecond);
  const ScreenRows measuring = counter.display().rows();
  ASSERT_EQ(measuring[0], "  Frequenz F1   ");
  counter.display().set_present(false);
  counter.run_for(2 * kSecond);
  counter.display().set_present(true);
  counter.run_for(3 * kSecond);
  EXPECT_EQ(counter.display().rows(), measuring);
  EXPECT_LE(faults_named(counter, "lcd-busy-transfer"), 1);
  EXPECT_EQ(faults_other_than(counter, "lcd-busy-transfer"), 0);
}

TEST(LcdStoerung, ControllerThatClearsInSixMillisecondsIsAwaited) {
  sim::InstrumentConfig config;
  config.display.timings.clear_or_home = 6 * kMillisecond;  // controllers of the OLED kind
  InlineCounter counter(config);
  counter.start();
  counter.call([] {
    lcd_zeile1("0123456789ABCDEF");
    lcd_clear();
    lcd_zeile2("after the clear ");
  });
  EXPECT_EQ(counter.board().display().rows(),
            (ScreenRows{std::string(16, ' '), "after the clear "}));
  counter.expect_no_fault();
}

}  // namespace
}  // namespace modul

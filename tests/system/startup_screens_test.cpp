// The start-up as a user sees it on the display: the splash for 2 s, the
// reference search, the detected reference for 1 s; on the default width 16,
// whatever module is fitted.
#include <gtest/gtest.h>

#include <optional>

#include "counter_checks.h"
#include "display_history.h"
#include "instrument.h"

namespace {

using sim::kMillisecond;
using sim::ScreenRows;

// The rows are compared as whole screens, so each is padded to the module's full width and a
// four-row module lists its blank rows as well. PrintTo makes a failing case print its name
// instead of its raw bytes.
struct ScreenCase {
  const char* name;
  sim::DisplaySize size;
  ScreenRows splash, search, reference;
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

using display_history::left_at;
using display_history::shown_at;

class StartupScreens : public ::testing::TestWithParam<ScreenCase> {};

// The run is finished first and the display's history searched afterwards. Each search starts at
// the time the one before it found, so the three screens must come in this order; the ASSERTs stop
// the test before an empty time is dereferenced.
TEST_P(StartupScreens, SplashTwoSecondsThenSearchThenReferenceOneSecond) {
  const ScreenCase& c = GetParam();
  sim::InstrumentConfig config;
  config.display.size = c.size;
  sim::Instrument counter(config);
  counter.power_on();
  // Long enough for the 2 s splash, the search and the 1 s reference screen, with more than a
  // second to spare.
  counter.run_for(4500 * kMillisecond);
  const sim::Hd44780& display = counter.display();

  const auto splash = shown_at(display, c.splash, 0);
  ASSERT_TRUE(splash) << "the splash never appeared";
  const auto splash_gone = left_at(display, c.splash, *splash);
  ASSERT_TRUE(splash_gone);
  EXPECT_GE(*splash_gone - *splash, 2000 * kMillisecond);
  // The 20 ms above the 2 s leave room for the firmware to get from the end of its wait to the
  // next screen.
  EXPECT_LE(*splash_gone - *splash, 2020 * kMillisecond);

  const auto search = shown_at(display, c.search, *splash_gone);
  ASSERT_TRUE(search) << "the search screen never appeared";
  const auto reference = shown_at(display, c.reference, *search);
  ASSERT_TRUE(reference) << "the reference screen never appeared";
  // Measured from the end of the splash, so the limit covers the search screen and the detection
  // together.
  EXPECT_LE(*reference - *splash_gone, 50 * kMillisecond) << "a 10 MHz reference is found at once";
  // The reference screen stays for the 1 s wait (and after it, as nothing
  // else writes the display yet).
  const auto reference_gone = left_at(display, c.reference, *reference);
  // An empty reference_gone means the screen was still there when the run ended, which also
  // satisfies the minimum of 1 s.
  EXPECT_TRUE(!reference_gone || *reference_gone - *reference >= 1000 * kMillisecond);
  counter_checks::expect_no_hardware_fault(counter);
}

INSTANTIATE_TEST_SUITE_P(Modules, StartupScreens,
                         ::testing::Values(ScreenCase{"Lcd16x2",
                                                      sim::DisplaySize::Size16x2,
                                                      {"      vesk      ", "QUARLO-G431 V1.4"},
                                                      {"      STOPP!    ", "  Referenz fehlt"},
                                                      {"int-Ref. erkannt", "10.00000000 MHz "}},
                                           ScreenCase{
                                               "Lcd20x4AtWidth16",
                                               sim::DisplaySize::Size20x4,
                                               {"      vesk          ", "QUARLO-G431 V1.4    ",
                                                "                    ", "                    "},
                                               {"      STOPP!        ", "  Referenz fehlt    ",
                                                "                    ", "                    "},
                                               {"int-Ref. erkannt    ", "10.00000000 MHz     ",
                                                "                    ", "                    "}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

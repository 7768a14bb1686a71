// The foreground against its interrupts on the shipped image, with an exception
// forced at the one instruction where it hurts (a watch on a firmware variable,
// found by its symbol, pends it; the core takes it right after that access):
// - the tick decoding a key just after the idle step has put the clock-failure
//   "X" into the key slot must not replace it: the open menu closes and the
//   counter searches its reference again;
// - an NMI between two reads of F_ref while the 1-PPS evaluation takes the
//   sample that fills the filter must not feed it an interval checked on one
//   clock and divided by the other: the offset stored is the true one or none.
#include <cstring>
#include <optional>
#include <string>

#include "G431_ee_adressen.h"
#include "board.h"
#include "counter_checks.h"
#include "firmware_view.h"
#include "image_test_support.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;

uint32_t address_of(const sim::ElfImage& image, const char* symbol) {
  const auto found = image.symbol(symbol);
  if (!found) throw std::runtime_error(std::string("no symbol ") + symbol + " in the image");
  return found->address;
}

// ---------------------------------------------------------------- key slot

const sim::ScreenRows kMenuF1{" Einstellungen  ", "   Eingang F1   "};
const sim::ScreenRows kMenuGeneral{" Einstellungen  ", "   allgemein    "};

struct KeyRun {
  std::optional<uint64_t> b_decoded_in;  // the call of the key decoder that wrote "B"
  std::optional<uint64_t> x_written_in;  // the decoder calls before the idle step wrote "X"
  bool menu_was_open = false;
  sim::ScreenRows rows;
  std::string clock_source;
};

// The menu opened with D, then B pressed. With `nmi_in_call`: an NMI at the
// start of that call of the key decoder (inside the tick), and a tick forced
// right after the idle step's store of the "X" that the NMI leads to.
KeyRun run_key_race(std::optional<uint64_t> nmi_in_call) {
  sim::Instrument counter(on_image());
  sim::ImageCore& core = *counter.image_core();
  sim::Nvic& nvic = counter.controller().nvic();
  uint64_t calls = 0;
  bool b_pressed = false;
  KeyRun run;
  // dekodiere_taste(uint32_t): uint32_t is unsigned long on the core.
  core.watch_entry(address_of(core.image(), "_Z15dekodiere_tastem"), [&] {
    ++calls;
    if (nmi_in_call && calls == *nmi_in_call) nvic.set_pending(sim::kExceptionNmi);
  });
  core.watch_data(address_of(core.image(), "taste"), 1, [&](const sim::ImageCore::DataAccess& a) {
    if (!a.write) return;
    if (a.value == 'B' && b_pressed && !run.b_decoded_in) run.b_decoded_in = calls;
    if (a.value == 'X' && nmi_in_call && !run.x_written_in) {
      run.x_written_in = calls;
      nvic.set_pending(sim::kFirstIrqException + TIM1_BRK_TIM15_IRQn);
    }
  });
  counter.power_on();
  counter.run_to(counter_checks::kStartup);
  counter.keypad().press(sim::Key::D, 100 * kMillisecond);
  counter.run_for(500 * kMillisecond);
  run.menu_was_open = counter.display().rows() == kMenuF1;
  b_pressed = true;
  counter.keypad().press(sim::Key::B, 100 * kMillisecond);
  counter.run_for(3 * kSecond);
  run.rows = counter.display().rows();
  run.clock_source = counter.clock_state().source;
  counter_checks::expect_no_hardware_fault(counter);
  return run;
}

TEST(HandlerRace, AKeyDecodedRightAfterTheClockFailureXDoesNotReplaceIt) {
  SKIP_WITHOUT_IMAGE();
  // Where the decoder takes B when nothing fails: the menu turns to its other entry.
  const KeyRun plain = run_key_race(std::nullopt);
  ASSERT_TRUE(plain.menu_was_open);
  ASSERT_TRUE(plain.b_decoded_in) << "B was not decoded";
  EXPECT_EQ(plain.rows, kMenuGeneral);

  // The NMI one decoder call earlier; the forced tick is the call that decodes B.
  const KeyRun raced = run_key_race(*plain.b_decoded_in - 1);
  ASSERT_TRUE(raced.menu_was_open);
  ASSERT_EQ(raced.x_written_in, *plain.b_decoded_in - 1) << "the X came before the next tick";
  ASSERT_EQ(raced.b_decoded_in, plain.b_decoded_in) << "the forced tick decoded B";
  EXPECT_NE(raced.rows[0], kMenuGeneral[0]) << "the menu left on the X";
  EXPECT_EQ(raced.clock_source, "pll-hse") << "the reference found again";
}

// ---------------------------------------------------------------- F_ref

struct ReadCase {
  const char* name;
  int read;  // the NMI comes after this read of F_ref in the evaluation
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ClockFailureBetweenReads : public ::testing::TestWithParam<ReadCase> {};

// The internal reference 1 ppm high, calibrated over 10 s from 1-PPS pulses,
// no F1 signal: the core runs at N - 2, 166.67 MHz, and the NMI puts it on the
// HSI16 PLL at 170 MHz. The 10th sample fills the filter, and its offset is
// stored at once.
TEST_P(ClockFailureBetweenReads, FeedsTheFilterNoIntervalOfTheOtherClock) {
  SKIP_WITHOUT_IMAGE();
  sim::InstrumentConfig config;
  config.internal_reference = sim::ReferenceSource{10e6, 1.0};
  config.pps = sim::PpsConfig{.phase_s = 0.5};
  sim::Instrument counter(on_image(config));
  sim::ImageCore& core = *counter.image_core();
  const uint32_t f_ref = address_of(core.image(), "F_ref");
  const uint32_t samples = address_of(core.image(), "gps_fil_cnt");
  const auto u16_at = [&](uint32_t address) {
    uint16_t v = 0;
    core.read_memory(address, &v, sizeof v);
    return v;
  };
  int reads = 0;
  bool forced = false;
  core.watch_data(f_ref, 8, [&](const sim::ImageCore::DataAccess& a) {
    // The reads of the evaluation after the 9th sample, each counted once (a
    // double may be read in two words).
    if (a.write || a.address != f_ref || forced || u16_at(samples) != 9) return;
    if (++reads == GetParam().read) {
      counter.controller().nvic().set_pending(sim::kExceptionNmi);
      forced = true;
    }
  });
  counter.power_on();
  counter.run_to(kSecond);
  counter.serial().send(".10T.1S");
  ASSERT_TRUE(counter.run_until([&] { return forced; }, 40 * kSecond)) << "no filling sample";
  counter.run_for(kSecond);
  int32_t stored = 0;
  std::memcpy(&stored, counter.eeprom().contents().data() + EE_ADR_FINTERN_OFFSET, sizeof stored);
  if (stored != 0) EXPECT_NEAR(stored, 100000, 1000) << "1 ppm in units of 1e-11";
  counter_checks::expect_no_hardware_fault(counter);
}

INSTANTIATE_TEST_SUITE_P(Image, ClockFailureBetweenReads,
                         ::testing::Values(ReadCase{"AfterTheFirstRead", 1},
                                           ReadCase{"AfterTheSecondRead", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests

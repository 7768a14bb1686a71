// The foreground against its interrupts on the shipped image, with an exception
// forced at the one instruction where it hurts (a watch on a firmware variable,
// found by its symbol, pends it; the core takes it right after that access):
// the tick decoding a key just after the idle step has put the clock-failure
// "X" into the key slot must not replace it: the open menu closes and the
// counter searches its reference again.
#include <optional>
#include <string>

#include "board.h"
#include "counter_checks.h"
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

}  // namespace
}  // namespace image_tests

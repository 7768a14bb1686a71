// A counter set up once for a fuzz harness, instead of a power-on per input:
// powered on without the firmware's main, a set-up call run, the HAL's tick
// stopped, the firmware's RAM copied. Each input then starts from that RAM, an
// EEPROM image written straight into the part, and the EEPROM and the display
// at their power-on state. The peripherals must be left as the set-up left
// them: each harness ends its runs with the serial line idle and the bus
// released, so every input starts from the same state (simulated time alone
// goes on from run to run).
//
// The board is made cheaper to run where the logic under test does not notice:
// - the firmware's typed EEPROM accesses go straight to the part's cells
//   (InstrumentConfig::eeprom_past_the_bus), not bit by bit over the two-wire
//   bus, which would be most of a run's cost; the part answers and records its
//   write cycles as on the bus, and the wire-level command target and the
//   damaged images at power-on still drive the bus itself;
// - the firmware's delay_us a busy wait of the core without polling TIM4
//   (InstrumentConfig::delays_past_the_timer): each of the display's waits
//   lasts exactly as long as asked, with interrupts taken during it;
// - register accesses and intrinsics of 1 us each (170 cycles at 170 MHz): a
//   wait for room in the transmit ring (a __NOP() per pass) then takes some
//   ninety passes per frame, not thousands; the set-up starts no timer whose
//   interrupts would notice the longer calls;
// - the answers sent off the line: each frame still takes its time and moves
//   the transmit flags, but puts no bits on PA2 for the serial host to take;
// - no skips of polling reads: the waits left are too short for their
//   snapshots to pay;
// - histories bounded, so memory stays flat over millions of inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instrument.h"

namespace fuzz {

// In the firmware's thread: until the transmit ring is empty (its interrupt has
// switched itself off) and the last frame has left, so the USART is as idle as
// after the set-up.
void wait_until_sent();

[[noreturn]] void fail(const char* harness, const std::string& what);

class WarmCounter {
 public:
  // `set_up` runs once, within `budget`.
  WarmCounter(const std::function<void()>& set_up, sim::Picoseconds budget);

  sim::Instrument& board() { return board_; }
  // The RAM after the set-up and `eeprom_image` in the part.
  void restart(std::span<const uint8_t> eeprom_image);
  // The call in the firmware's thread; false if it overran its simulated budget.
  bool run(const std::function<void()>& call, sim::Picoseconds budget);
  // The first hardware fault the controller recorded, if any.
  std::optional<std::string> hardware_fault();

 private:
  sim::Instrument board_;
  std::vector<std::byte> ram_;
};

}  // namespace fuzz

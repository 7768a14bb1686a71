// Random bytes from the serial host into the command interpreter. Each input is
// sent on the wire at 115200 baud to a counter freshly powered on, whose
// foreground calls handle_ser_input until every byte has arrived and been taken.
// Afterwards every setting must lie within the bounds that the serial commands
// or the menu editors may give it, every setting stored in the EEPROM must hold
// what RAM holds, and the controller must have recorded no hardware fault.
// Sanitizer reports and crashes are libFuzzer's own findings. Half of the
// mutations insert a whole command, the other half are libFuzzer's own.
//
// CTest runs a bounded run (fuzz/CMakeLists.txt); a longer one by hand, new
// inputs kept in DIR:
//   build/host-fuzz/fuzz/command_interpreter_fuzzer -max_len=256 -len_control=100
//     -detect_leaks=0 -dict=fuzz/commands.dict DIR fuzz/corpus
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "G431_serio_input.h"
#include "G431_usart2.h"
#include "command_mutator.h"
#include "instrument.h"
#include "main.h"
#include "setting_rules.h"

namespace {

using sim::kMicrosecond;
using sim::kSecond;
using sim::Picoseconds;

constexpr size_t kMaxInputBytes = 256;
// After the host has sent its last byte and the receive ring is empty: two
// frames, so a byte still in the USART reaches the ring.
constexpr Picoseconds kQuietMargin = 200 * kMicrosecond;
// A part that ends its write cycle after 1 ms, not the 5 ms of the datasheet's
// maximum: the firmware's acknowledge polling works the same, and waiting out
// the write cycles would be most of the cost of a run.
constexpr Picoseconds kEepromWriteCycle = sim::kMillisecond;
// Far more than the longest input needs: 256 bytes are at most 85 set commands,
// each with one EEPROM write. Running out means the firmware hangs.
constexpr Picoseconds kRunBudget = 2 * kSecond;
constexpr Picoseconds kStartBudget = kSecond;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "command_interpreter_fuzzer: %s\n", what.c_str());
  std::abort();
}

// One instrument for the whole process (a static local, as a fuzz harness may
// keep one): the simulated controller binds the board port process-wide, and
// building it anew would cost more than a run. Every input starts at power-on,
// which restores the firmware's RAM with its defaults.
sim::Instrument& counter() {
  static sim::Instrument instrument([] {
    sim::InstrumentConfig config;
    config.eeprom.write_cycle = kEepromWriteCycle;
    return config;
  }());
  return instrument;
}

// Power-on, the cells erased, then the start-up clock and the serial port. The
// display's start-up is left out: its 140 ms of simulated waiting would be most
// of a run. The display writes of "W" then reach a port not set up for it, and
// the display is not what this harness looks at.
void start(sim::Instrument& board) {
  board.power_on_without_firmware();
  board.eeprom().write_contents(0, std::vector<uint8_t>(board.eeprom().size(), 0xFF));
  board.call_firmware(
      [] {
        HAL_Init();
        SystemClock_Config();
        init_usart2();
      },
      kStartBudget);
}

// The idle step's serial part until the host is done, the ring empty and the
// line quiet for kQuietMargin. The loop ends only between two interpreter steps.
void interpret(sim::Instrument& board, std::string_view bytes) {
  board.serial().send(bytes);
  board.call_firmware(
      [&board] {
        Picoseconds quiet_since = sim::kNever;
        while (true) {
          if (read_rx2_buf_count() != 0) {
            handle_ser_input();
            quiet_since = sim::kNever;
          } else if (board.serial().sending()) {
            __WFI();  // the next received byte wakes the core
          } else if (quiet_since == sim::kNever) {
            quiet_since = board.now();
          } else if (board.now() - quiet_since >= kQuietMargin) {
            return;
          } else {
            __NOP();
          }
        }
      },
      kRunBudget);
}

void check_faults(sim::Instrument& board) {
  const auto& faults = board.hardware_faults();
  if (!faults.empty()) fail("hardware fault " + faults.front().code + ": " + faults.front().detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kMaxInputBytes));
  sim::Instrument& board = counter();
  start(board);
  const std::vector<uint32_t> before = fuzz::read_settings();
  try {
    interpret(board, input);
  } catch (const sim::SimulatedTimeExceeded&) {
    fail("the interpreter did not finish within the budget");
  }
  check_faults(board);
  if (const auto error = fuzz::first_violation(before, board.eeprom().contents())) fail(*error);
  return 0;
}

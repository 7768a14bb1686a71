// Random bytes from the serial host into the command interpreter, without the
// wire: each byte goes into the USART's receive register at once (the
// simulator's receive_now), and the firmware's own USART2 interrupt stores it
// in the receive ring. The ring is filled to what it holds, then
// handle_ser_input runs until it is empty, until every byte has been taken;
// then the answers are sent out. The counter is set up once (start-up clock
// and serial port); each input starts from the firmware's RAM as it stood then
// and an erased EEPROM, so all inputs start alike without a power-on each
// (warm_counter.h, also for the EEPROM reached past its bus).
// Afterwards, as for command_interpreter_fuzzer: every setting within the
// bounds its serial commands or menu editors may give it, every stored setting
// in the EEPROM equal to RAM, no hardware fault recorded. Sanitizer reports and
// crashes are libFuzzer's own findings. Half of the mutations insert a whole
// command, the other half are libFuzzer's own.
//
// CTest runs a bounded run (fuzz/CMakeLists.txt); a longer one by hand, new
// inputs kept in DIR:
//   build/host-fuzz/fuzz/command_ring_fuzzer -max_len=256 -len_control=100
//     -detect_leaks=0 -dict=fuzz/commands.dict DIR fuzz/corpus
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "G431_serio_input.h"
#include "G431_usart2.h"
#include "command_mutator.h"
#include "main.h"
#include "setting_rules.h"
#include "warm_counter.h"

namespace {

using sim::kSecond;
using sim::Picoseconds;

constexpr const char* kName = "command_ring_fuzzer";
constexpr size_t kMaxInputBytes = 256;
constexpr uint32_t kRingCapacity = 255;  // a ring of 256 bytes, one kept free
// Far more than the longest input needs: 256 bytes are at most 85 set
// commands, each with one EEPROM write, or 128 queries whose answers leave at
// 115200 baud. Running out means the firmware hangs.
constexpr Picoseconds kRunBudget = 2 * kSecond;
constexpr Picoseconds kStartBudget = kSecond;

// The start-up clock and the serial port; the display is left out, as in
// command_interpreter_fuzzer, and so is the tick.
fuzz::WarmCounter& counter() {
  static fuzz::WarmCounter warm(
      [] {
        HAL_Init();
        SystemClock_Config();
        init_usart2();
        fuzz::wait_until_sent();  // the idle frame that enabling the transmitter sends
      },
      kStartBudget);
  return warm;
}

// One byte through the USART into the ring: the board call after it takes the
// interrupt.
void receive(sim::Instrument& board, uint8_t byte) {
  const uint32_t before = read_rx2_buf_count();
  board.controller().usart2().receive_now(byte);
  __NOP();
  if (read_rx2_buf_count() != before + 1) fuzz::fail(kName, "the USART interrupt lost a byte");
}

void interpret(sim::Instrument& board, std::string_view bytes) {
  size_t next = 0;
  while (next < bytes.size()) {
    while (next < bytes.size() && read_rx2_buf_count() < kRingCapacity)
      receive(board, static_cast<uint8_t>(bytes[next++]));
    while (read_rx2_buf_count() != 0) handle_ser_input();
  }
  fuzz::wait_until_sent();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, kMaxInputBytes));
  fuzz::WarmCounter& warm = counter();
  sim::Instrument& board = warm.board();
  warm.restart(std::vector<uint8_t>(board.eeprom().size(), 0xFF));
  const std::vector<uint32_t> before = fuzz::read_settings();
  if (!warm.run([&board, input] { interpret(board, input); }, kRunBudget))
    fuzz::fail(kName, "the interpreter did not finish within the budget");
  if (const auto fault = warm.hardware_fault()) fuzz::fail(kName, "hardware fault " + *fault);
  if (const auto error = fuzz::first_violation(before, board.eeprom().contents()))
    fuzz::fail(kName, *error);
  return 0;
}

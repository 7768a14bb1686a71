// The command interpreter where received bytes are lost, by a full receive ring
// or by an overrun of the USART's receive register: the command the loss fell
// into is dropped up to the next start character, and the commands after it
// are carried out as sent. The firmware's interpreter and driver are called
// directly; the host sends on the wire, and the EEPROM's cells show what was
// stored.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "G431_serio_input.h"
#include "G431_usart2.h"
#include "parameter_layout.h"
#include "serial_board.h"

namespace serial_test {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string ESC = "\x1b";
const std::string CTRL_S = "\x13";

struct Cells {
  size_t address;
  Bytes bytes;
};

// `before` reaches the ring, `lost` never does, `after` arrives once the
// interpreter has worked off `before`. The firmware's settings are at their
// defaults (F1 gate time 1000, F2 gate time 666, offset 0).
struct LostCase {
  std::string name;
  std::string before;
  std::string lost;
  std::string after;
  std::vector<std::string> replies;
  std::vector<Cells> stored;  // cells that change
};

enum class Loss { RingFull, Overrun };

void PrintTo(const std::tuple<LostCase, Loss>& c, std::ostream* os) {
  *os << std::get<0>(c).name << (std::get<1>(c) == Loss::RingFull ? " ring full" : " overrun");
}

std::vector<LostCase> lost_cases() {
  return {
      // The command the loss fell into is dropped; the query after it answers.
      {"DigitLostFromANumber", ".12", "3", "4A.A", {"A1000"}, {}},
      {"LetterAndStartLostJoinNothing", ".5", "A.", "6B.B.A", {"B666", "A1000"}, {}},
      {"MinusNumberCutShort", ".-2", "5", "0O.O", {"O0"}, {}},
      {"QueryLetterLostAnswersNoOtherQuery", ".", "A", "B.A", {"A1000"}, {}},
      {"StoreOfTheOffsetsCutOff", ".-250O" + ESC, "A", CTRL_S + ".O", {"O-250"}, {}},
      // Only that command: one complete before the gap, and one whose start
      // character follows the gap at once, are carried out.
      {"CommandCompleteBeforeTheGapIsCarriedOut",
       ".250A",
       ".6",
       "B.B.A",
       {"B666", "A250"},
       {{32, {0xFA, 0x00, 0x00, 0x00}}}},
      {"StartCharacterAfterTheGapBeginsTheNextCommand",
       ".5",
       "A",
       ".250B.B",
       {"B250"},
       {{52, {0xFA, 0x00, 0x00, 0x00}}}},
      {"GapBetweenCommandsCostsNone", ".250A\r", "\n", ".A", {"A250"}, {{32, {0xFA, 0, 0, 0}}}},
  };
}

std::string as_wire_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

class LostBytes : public ::testing::TestWithParam<std::tuple<LostCase, Loss>> {
 protected:
  void SetUp() override {
    board.eeprom().write_contents(0, parameter_layout::default_image(256));
    board.power_on_for_calls();
    board.call([] { init_usart2(); });
    board.idle(2 * frame_time(115200));  // the idle frame of the enable
  }

  void receive(const std::string& text) {
    board.host().send(text);
    board.idle(static_cast<Picoseconds>(text.size() + 2) * frame_time(115200));
  }

  // `lost` arrives while the ring is full: idle bytes fill it up to `before`.
  void lose_in_a_full_ring(const std::string& before, const std::string& lost) {
    receive(std::string(255 - before.size(), '\n') + before + lost);
  }

  // The last byte of `before` waits in the receive register while interrupts are
  // held off, and `lost` is overrun.
  void lose_in_an_overrun(const std::string& before, const std::string& lost) {
    receive(before.substr(0, before.size() - 1));
    board.host().send(before.substr(before.size() - 1) + lost);
    board.call([&] {
      __disable_irq();
      const Picoseconds until =
          board.now() + static_cast<Picoseconds>(lost.size() + 2) * frame_time(115200);
      while (board.now() < until) __NOP();
      __enable_irq();
    });
  }

  void interpret() {
    board.call(
        [] {
          while (read_rx2_buf_count() != 0) handle_ser_input();
        },
        2 * kSecond);
  }

  SerialBoard board;
};

TEST_P(LostBytes, TheDamagedCommandIsDroppedAndTheNextCarriedOut) {
  const auto& [c, loss] = GetParam();
  Bytes expected = board.eeprom().contents();
  if (loss == Loss::RingFull)
    lose_in_a_full_ring(c.before, c.lost);
  else
    lose_in_an_overrun(c.before, c.lost);
  interpret();
  receive(c.after);
  interpret();
  board.idle(static_cast<Picoseconds>(as_wire_text(c.replies).size() + 4) * frame_time(115200));

  EXPECT_EQ(board.host().received(), as_wire_text(c.replies));
  for (const Cells& cells : c.stored)
    std::copy(cells.bytes.begin(), cells.bytes.end(), expected.begin() + cells.address);
  EXPECT_EQ(board.eeprom().contents(), expected);
  board.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(Losses, LostBytes,
                         ::testing::Combine(::testing::ValuesIn(lost_cases()),
                                            ::testing::Values(Loss::RingFull, Loss::Overrun)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Loss::RingFull ? "RingFull"
                                                                             : "Overrun");
                         });

}  // namespace
}  // namespace serial_test

// The USART2 driver against the USART model and the serial host: dividers from
// the core clock, the two rings with their capacity and wrap, overrun handling,
// the marks that received bytes lost leave in the ring, and a baud change that
// lets the queued bytes out at the old rate first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "G431_usart2.h"
#include "serial_board.h"

namespace serial_test {
namespace {

constexpr uint32_t kCore = 170000000;

// Printable bytes, so that no NUL stands for an empty ring.
std::string pattern(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('!' + i % 90);
  return text;
}

class Usart2Driver : public ::testing::Test {
 protected:
  void SetUp() override { board.power_on_for_calls(); }
  void TearDown() override { board.expect_no_fault(); }

  void write(const std::string& text) {
    board.call([&] {
      for (char c : text) write_tx2_buf(c);
    });
  }
  std::string read_all() {
    std::string text;
    board.call([&] {
      while (read_rx2_buf_count() != 0) text += read_rx2_buf();
    });
    return text;
  }
  // The waiting bytes with a "~" where the ring marks lost bytes before one.
  std::string read_all_with_gaps() {
    std::string text;
    board.call([&] {
      while (read_rx2_buf_count() != 0) {
        if (read_rx2_luecke() != 0) text += '~';
        text += read_rx2_buf();
      }
    });
    return text;
  }
  uint32_t count() {
    uint32_t n = 0;
    board.call([&] { n = read_rx2_buf_count(); });
    return n;
  }
  uint32_t divider() {
    uint32_t brr = 0;
    board.call([&] { brr = USART2->BRR; });
    return brr;
  }

  SerialBoard board;
};

struct RateCase {
  uint32_t baud;
  uint32_t divider;  // 170 MHz / baud
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.baud << " baud"; }
};

class Usart2Rate : public Usart2Driver, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Usart2Rate, DividerFromTheCoreClockAndTheHostReadsEveryByte) {
  const RateCase& c = GetParam();
  board.call([&] {
    init_usart2();
    set_baudrate2(static_cast<int>(c.baud));
  });
  EXPECT_EQ(divider(), c.divider);
  board.host().set_baud(c.baud);
  const std::string text = "Quarlo " + std::to_string(c.baud) + "\r\n";
  write(text);
  board.idle(static_cast<Picoseconds>(text.size() + 2) * frame_time(c.baud));
  EXPECT_EQ(board.host().received(), text);
  EXPECT_EQ(board.host().framing_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryTableRate, Usart2Rate,
                         ::testing::Values(RateCase{9600, 17708}, RateCase{19200, 8854},
                                           RateCase{38400, 4427}, RateCase{57600, 2951},
                                           RateCase{115200, 1475}, RateCase{230400, 737},
                                           RateCase{256000, 664}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.baud); });

TEST_F(Usart2Driver, InitSetsTheStartRateAndTheBaudTablesMatch) {
  board.call([] { init_usart2(); });
  EXPECT_EQ(divider(), kCore / 115200);
  const std::vector<std::string> texts(baud_string, baud_string + BAUD_ANZAHL);
  EXPECT_EQ(texts, (std::vector<std::string>{"9600 ", "19200", "38400", "57600", "115k2", "230k4",
                                             "256k0"}));
  EXPECT_EQ(baud_tab[begrenze_baudraten_index(BAUDRATEN_INDEX_START)], 115200u);
}

TEST_F(Usart2Driver, AnIndexFromADamagedEepromGivesTheStartRate) {
  for (uint8_t index : {uint8_t{7}, uint8_t{128}, uint8_t{255}})
    EXPECT_EQ(begrenze_baudraten_index(index), BAUDRATEN_INDEX_START) << int{index};
  for (uint8_t index = 0; index < BAUD_ANZAHL; ++index)
    EXPECT_EQ(begrenze_baudraten_index(index), index);
}

TEST_F(Usart2Driver, FirstSendSetsThePortUpAt115200) {
  write("Q");
  board.idle(3 * frame_time(115200));
  EXPECT_EQ(board.host().received(), "Q");
}

// With the line idle, 257 bytes are taken at once: 255 in the ring, one in the
// transmit register and one in the shift register. The next waits a frame.
TEST_F(Usart2Driver, TransmitRingHolds255BytesAndTheSenderWaitsForRoom) {
  constexpr uint32_t kBaud = 9600;
  board.call([] {
    init_usart2();
    set_baudrate2(kBaud);
  });
  board.host().set_baud(kBaud);
  board.idle(3 * frame_time(kBaud));  // past the idle frame of the enable

  const std::string text = pattern(300);
  std::vector<Picoseconds> returned;
  const Picoseconds start = board.now();
  board.call(
      [&] {
        for (char c : text) {
          write_tx2_buf(c);
          returned.push_back(board.now());
        }
      },
      301 * frame_time(kBaud));
  size_t at_once = 0;
  while (at_once < returned.size() && returned[at_once] < start + frame_time(kBaud) / 2) ++at_once;
  EXPECT_EQ(at_once, 257u);
  EXPECT_GE(returned[257] - start, frame_time(kBaud) - frame_time(kBaud) / 10);

  board.idle(260 * frame_time(kBaud));  // what was still queued
  EXPECT_EQ(board.host().received(), text);
  EXPECT_EQ(board.host().framing_errors(), 0u);
}

TEST_F(Usart2Driver, ReceiveRingKeeps255BytesAndDropsTheRest) {
  board.call([] { init_usart2(); });
  const std::string text = pattern(300);
  board.host().send(text);
  board.idle(310 * frame_time(115200));
  EXPECT_EQ(count(), 255u);

  std::string first;
  board.call([&] { first += read_rx2_buf(); });
  EXPECT_EQ(first, text.substr(0, 1));
  board.host().send("XY");  // room for one
  board.idle(4 * frame_time(115200));
  EXPECT_EQ(count(), 255u);
  EXPECT_EQ(read_all(), text.substr(1, 254) + "X");

  char empty = 'e';
  board.call([&] { empty = read_rx2_buf(); });
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(count(), 0u);
}

// The bytes a full ring drops leave one gap mark, on the first byte stored
// after them, and none elsewhere.
TEST_F(Usart2Driver, BytesDroppedByAFullRingMarkTheNextByteStored) {
  board.call([] { init_usart2(); });
  const std::string text = pattern(300);
  board.host().send(text);
  board.idle(310 * frame_time(115200));
  std::string first;
  board.call([&] { first += read_rx2_buf(); });
  board.host().send("XY");  // room for X; Y is dropped
  board.idle(4 * frame_time(115200));
  EXPECT_EQ(read_all_with_gaps(), text.substr(1, 254) + "~X");

  board.host().send("Z");
  board.idle(3 * frame_time(115200));
  board.host().send("W");
  board.idle(3 * frame_time(115200));
  EXPECT_EQ(read_all_with_gaps(), "~ZW");
}

TEST_F(Usart2Driver, IndicesWrapFrom255To0) {
  board.call([] { init_usart2(); });
  uint8_t empty_ring_gap = 1;
  board.call([&] { empty_ring_gap = read_rx2_luecke(); });
  EXPECT_EQ(empty_ring_gap, 0);
  board.host().send(pattern(254));
  board.idle(260 * frame_time(115200));
  EXPECT_EQ(read_all_with_gaps(), pattern(254));
  board.host().send("abc");  // write index 254 -> 1
  board.idle(5 * frame_time(115200));
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(read_all_with_gaps(), "abc");
}

// Interrupts held off while a burst arrives: the receive register keeps its first
// byte, the others are overrun. The handler takes that byte and clears the
// overrun, and the reception goes on; the overrun bytes leave a gap mark on the
// first byte received after them.
TEST_F(Usart2Driver, OverrunIsClearedAndReceptionGoesOn) {
  board.call([] { init_usart2(); });
  board.host().send("ABCDEFGH");
  board.call([&] {
    __disable_irq();
    const Picoseconds until = board.now() + 12 * frame_time(115200);
    while (board.now() < until) __NOP();
    __enable_irq();
  });
  uint32_t isr = 0;
  board.call([&] { isr = USART2->ISR; });
  EXPECT_EQ(isr & USART_ISR_ORE, 0u) << "overrun flag left set";
  board.host().send("xyz");
  board.idle(6 * frame_time(115200));
  EXPECT_EQ(read_all_with_gaps(), "A~xyz");
}

// An overrun while the ring is full: the byte the handler takes is dropped too,
// and one mark stands for both losses.
TEST_F(Usart2Driver, OverrunIntoAFullRingLeavesOneGapMark) {
  board.call([] { init_usart2(); });
  board.host().send(pattern(255));
  board.idle(260 * frame_time(115200));
  board.host().send("ABC");
  board.call([&] {
    __disable_irq();
    const Picoseconds until = board.now() + 5 * frame_time(115200);
    while (board.now() < until) __NOP();
    __enable_irq();
  });
  EXPECT_EQ(count(), 255u);
  EXPECT_EQ(read_all_with_gaps(), pattern(255));
  board.host().send("xy");
  board.idle(4 * frame_time(115200));
  EXPECT_EQ(read_all_with_gaps(), "~xy");
}

// The queued bytes leave at the old rate before the divider changes; both rings
// keep what they hold.
TEST_F(Usart2Driver, BaudChangeLetsQueuedBytesOutFirstAndKeepsTheRings) {
  board.call([] { init_usart2(); });
  board.idle(2 * frame_time(115200));
  board.host().send("rx");
  const std::string before = "sent at 115200 before the change\r\n";
  const std::string after = "at 9600\r\n";
  Picoseconds changed = 0;
  board.call([&] {
    for (char c : before) write_tx2_buf(c);
    set_baudrate2(9600);
    changed = board.now();
  });
  EXPECT_EQ(divider(), kCore / 9600);
  board.idle(frame_time(115200) / 2);  // the host's end of the last stop bit
  ASSERT_EQ(board.host().received(), before);
  EXPECT_LE(board.host().received_bytes().back().time, changed + frame_time(115200) / 10);

  board.host().set_baud(9600);
  write(after);
  board.idle(static_cast<Picoseconds>(after.size() + 2) * frame_time(9600));
  EXPECT_EQ(board.host().received(), before + after);
  EXPECT_EQ(board.host().framing_errors(), 0u);
  EXPECT_EQ(read_all(), "rx");
}

}  // namespace
}  // namespace serial_test

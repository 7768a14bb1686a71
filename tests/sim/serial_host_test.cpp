// The serial host at the far end of the line: its own bit timing when it
// sends, its sampling when it receives, and what it keeps of the bytes.
#include "serial_host.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial_line.h"

namespace sim {
namespace {

class SerialHostTest : public SerialLineTest {
 protected:
  // Puts levels on PA2 as a far transmitter would: each for a number of bits.
  void drive_counter_line(uint32_t baud, const std::vector<std::pair<bool, double>>& levels) {
    // A driver of its own on the pin, beside the USART's. The test using it leaves the USART
    // disabled, so the two do not compete.
    const int wire = gpioa.attach_driver();
    const double bit = 1e12 / baud;
    for (const auto& [level, bits] : levels) {
      gpioa.drive(wire, Usart::kTxPin, {DriveStrength::Strong, level});
      // Each duration is cut to whole picoseconds separately, so a level can be short by less than
      // 1 ps.
      after(static_cast<Picoseconds>(bits * bit));
    }
    // Lets go of the pin again, so that the next call starts from an undriven wire.
    gpioa.drive(wire, Usart::kTxPin, {});
  }
};

TEST_F(SerialHostTest, SentBitsLastOneOverTheBaudRateRoundedToThePicosecond) {
  std::vector<Picoseconds> edges;
  gpioa.add_listener([&](int pin, bool) {
    if (pin == SerialHost::kTxPin) edges.push_back(events.now());
  });
  host.set_baud(9600);  // 104166.666... ns per bit
  // 0x55 goes out LSB first as 1 0 1 0 1 0 1 0. With the low start bit and the high stop bit the
  // line changes at every bit, which gives ten edges a frame and 20 in all.
  host.send("\x55\x55");
  after(25 * kMillisecond);
  const Picoseconds frame = 1041666667;  // ten bits
  // Each boundary is rounded from the exact multiple of 104166666.67 ps, not summed from rounded
  // bits, so the error does not grow within a frame: two bits give 208333333, not 208333334.
  const std::vector<Picoseconds> boundaries = {0,         104166667, 208333333, 312500000,
                                               416666667, 520833333, 625000000, 729166667,
                                               833333333, 937500000};
  ASSERT_EQ(edges.size(), 20u);
  for (size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(edges[k], (k / 10) * frame + boundaries[k % 10]) << "edge " << k;
  }
  EXPECT_FALSE(host.sending());
  EXPECT_TRUE(gpioa.level(SerialHost::kTxPin)) << "idle high";
}

TEST_F(SerialHostTest, ReceivedTextSplitsIntoLinesAndEachByteArrivesAtTheEndOfItsStopBit) {
  std::vector<ReceivedByte> heard;
  host.add_listener([&](const ReceivedByte& byte) { heard.push_back(byte); });
  enable(kBrr115200);
  // Taken after enable has run past the idle frame, so the first start bit begins about here.
  const Picoseconds start = events.now();
  counter_sends("ab\r\nc\r\nde");
  after(kMillisecond);
  EXPECT_EQ(host.lines(), (std::vector<std::string>{"ab", "c"})) << "\"de\" is no line yet";
  ASSERT_EQ(heard.size(), 9u);
  for (size_t i = 0; i < heard.size(); ++i) {
    // The bytes follow each other without a gap, so byte i ends after (i + 1) frames of ten bits.
    // The tolerance of 10 clock cycles is about 59 ns, small against a bit of about 8.7 us.
    EXPECT_NEAR(static_cast<double>(heard[i].time - start), (i + 1) * 10 * bit_ps(kBrr115200),
                10 * kCycle)
        << "byte " << i;
    EXPECT_FALSE(heard[i].framing_error);
  }
  // Taking the text also empties the per-byte records.
  EXPECT_EQ(host.take_received(), "ab\r\nc\r\nde");
  EXPECT_TRUE(host.received().empty());
  EXPECT_TRUE(host.received_bytes().empty());
}

TEST_F(SerialHostTest, SamplesTheLineAtTheBitCentresOfItsOwnRate) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, double>> levels;  // level, bits
    std::string bytes;
    uint64_t framing_errors;
  };
  // 'A' = 0x41: data bits LSB first 1 0 0 0 0 0 1 0.
  const Case cases[] = {
      {"a proper frame", {{0, 1}, {1, 1}, {0, 5}, {1, 1}, {0, 1}, {1, 2}}, "A", 0},
      {"a low stop bit", {{0, 1}, {1, 1}, {0, 5}, {1, 1}, {0, 2}, {1, 2}}, "A", 1},
      {"a glitch shorter than half a bit", {{0, 0.4}, {1, 12}}, "", 0},
      {"edges a little off the bit centres",
       {{0, 1.3}, {1, 0.9}, {0, 4.9}, {1, 1}, {0, 1}, {1, 2}},
       "A",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the bytes and framing errors of the previous case, since the counts below are
    // absolute.
    host.power_on();
    host.set_baud(9600);
    drive_counter_line(9600, c.levels);
    // The start bit is checked at its centre: a low of 0.4 bits is over by 0.5 and is dropped. In
    // the shifted frame the first data bit is high from 1.3 to 2.2 and is sampled at 1.5, so it
    // still reads 1. A low stop bit sets the error flag, but the byte is kept.
    EXPECT_EQ(host.received(), c.bytes);
    EXPECT_EQ(host.framing_errors(), c.framing_errors);
    ASSERT_EQ(host.received_bytes().size(), c.bytes.size());
    if (!c.bytes.empty()) EXPECT_EQ(host.received_bytes()[0].framing_error, c.framing_errors > 0);
  }
}

TEST_F(SerialHostTest, PowerOnForgetsQueuedAndReceivedBytes) {
  enable(kBrr115200);
  counter_sends("x");
  after(kMillisecond);
  host.send("a long line that is still being sent");
  // About 11.5 bit times: the second character is on the wire and the others are still queued.
  after(100 * kMicrosecond);
  ASSERT_TRUE(host.sending());
  usart.reset();  // the whole board powers on
  host.power_on();
  EXPECT_FALSE(host.sending());
  EXPECT_TRUE(host.received().empty());
  EXPECT_EQ(host.framing_errors(), 0u);
  EXPECT_TRUE(gpioa.level(SerialHost::kTxPin));
  // The reset cleared the USART's divider and enables. Reading exactly "b" afterwards shows that
  // nothing of the long line was left to send.
  enable(kBrr115200);
  host.send("b");
  EXPECT_EQ(counter_reads_for(kMillisecond), "b");
}

}  // namespace
}  // namespace sim

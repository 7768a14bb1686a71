// USART2 driven through its registers as the firmware drives it, observed on
// the pins and by a serial host at the far end of the line.
#include "usart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "serial_line.h"
#include "stable_claim.h"

namespace sim {
namespace {

// These two offsets serve only the table of unmodelled uses near the end; the other register
// offsets used below are not defined here.
constexpr uint32_t kUsartCr3 = offsetof(USART_TypeDef, CR3),
                   kUsartRqr = offsetof(USART_TypeDef, RQR);

// One change of the TX pin: when it happened, and the level the line took from that moment on.
struct Edge {
  Picoseconds time;
  bool level;
};

// Adds a record of the TX waveform to the shared line fixture, so a test can check the timing on
// the pin itself as well as what the host decoded from it.
class UsartTest : public SerialLineTest {
 protected:
  // The port reports changes on its other pins too, hence the filter. Recording starts with
  // construction, so a test that counts edges from its own first byte clears the list after
  // enabling the transmitter.
  UsartTest() {
    gpioa.add_listener([this](int pin, bool level) {
      if (pin == Usart::kTxPin) tx_edges.push_back({events.now(), level});
    });
  }
  // What the receiver delivers while the host sends `bytes`.
  std::string counter_receives(const std::string& bytes) {
    host.send(bytes);
    // Reading goes on in steps of a millisecond while the host is still sending, so bytes are
    // taken out as they arrive and do not pile up into overruns. The extra millisecond at the end
    // collects a last byte that completes as the host finishes.
    std::string received;
    while (host.sending()) received += counter_reads_for(kMillisecond);
    return received + counter_reads_for(kMillisecond);
  }

  std::vector<Edge> tx_edges;
};

// The pattern 0x55 goes out least significant bit first and toggles the line at each of its ten
// boundaries, so every bit length shows up as an edge. The second byte, already waiting, must
// follow with no gap.
TEST_F(UsartTest, ByteGoesOutWithBitsOfBrrKernelCyclesAndTcAtTheEndOfTheStopBit) {
  enable(kBrr115200);
  tx_edges.clear();
  write(kUsartTdr, 0x55);  // start 0, then 1 0 1 0 1 0 1 0, stop 1: an edge at every boundary
  EXPECT_TRUE(isr(USART_ISR_TXE)) << "the byte moved into the free shift register";
  write(kUsartTdr, 0x0F);  // waits in TDR
  EXPECT_FALSE(isr(USART_ISR_TXE));
  const Picoseconds start = events.now();
  const double bit = bit_ps(kBrr115200);
  // The multiplication is done in floating point and rounded once, so rounding errors do not add
  // up over the ten bits.
  const Picoseconds second_start = start + static_cast<Picoseconds>(10 * bit);
  at(second_start + static_cast<Picoseconds>(bit / 2));
  // Ten edges belong to the first frame and the eleventh is the second start bit. The assertion
  // stops the test here if any are missing, because the code below indexes up to 10.
  ASSERT_GE(tx_edges.size(), 11u);
  for (size_t k = 0; k < 10; ++k) {
    // Boundary 0 is the falling start bit, so even boundaries go low and odd ones high, up to
    // boundary 9, where the stop bit rises.
    EXPECT_EQ(tx_edges[k].level, k % 2 == 1) << "boundary " << k;
    EXPECT_NEAR(static_cast<double>(tx_edges[k].time - start), k * bit, kCycle) << "boundary " << k;
  }
  EXPECT_FALSE(tx_edges[10].level) << "the second start bit follows the stop bit";
  EXPECT_NEAR(static_cast<double>(tx_edges[10].time - start), 10 * bit, kCycle);
  EXPECT_TRUE(isr(USART_ISR_TXE));

  const Picoseconds end = tx_edges[10].time + static_cast<Picoseconds>(10 * bit);
  const Picoseconds cycle = static_cast<Picoseconds>(kCycle);
  // TC is bracketed: still low one cycle before the second frame's end, high one cycle after it.
  // TC marks the end of the last queued frame, so it must not rise between the two bytes.
  at(end - cycle);
  EXPECT_FALSE(isr(USART_ISR_TC));
  at(end + cycle);
  EXPECT_TRUE(isr(USART_ISR_TC));
  after(kMicrosecond);
  EXPECT_EQ(host.received(), "\x55\x0F");
  EXPECT_EQ(host.framing_errors(), 0u);
}

// The flags must keep the timing of real frames, with TXE back after 10 bits and TC after 20,
// while the pin never moves and the host sees nothing.
TEST_F(UsartTest, BytesSentOffTheLineTakeTheirFramesButLeaveTheLineIdle) {
  usart.send_off_the_line(true);
  enable(kBrr115200);
  tx_edges.clear();
  write(kUsartTdr, 0x55);
  EXPECT_TRUE(isr(USART_ISR_TXE)) << "the byte moved into the free shift register";
  write(kUsartTdr, 0x0F);
  const Picoseconds start = events.now();
  const double bit = bit_ps(kBrr115200);
  const Picoseconds cycle = static_cast<Picoseconds>(kCycle);
  at(start + static_cast<Picoseconds>(10 * bit) - cycle);
  EXPECT_FALSE(isr(USART_ISR_TXE)) << "the second byte waits for the whole first frame";
  at(start + static_cast<Picoseconds>(10 * bit) + cycle);
  EXPECT_TRUE(isr(USART_ISR_TXE));
  const Picoseconds end = start + static_cast<Picoseconds>(20 * bit);
  at(end - cycle);
  EXPECT_FALSE(isr(USART_ISR_TC));
  at(end + cycle);
  EXPECT_TRUE(isr(USART_ISR_TC));
  EXPECT_TRUE(tx_edges.empty());
  EXPECT_EQ(host.received(), "");
}

// Writes BRR and CR1 directly, because the idle frame that follows enabling is the thing under
// test and the clock has to be read right at its start.
TEST_F(UsartTest, EnablingTheTransmitterSendsAnIdleFrameFirst) {
  write(kUsartBrr, kBrr115200);
  write(kUsartCr1, kUsartOn);
  const Picoseconds enabled = events.now();
  EXPECT_TRUE(isr(kIsrTeack | kIsrReack));
  write(kUsartTdr, 'x');
  // Half a bit past the 10-bit idle frame lies inside the start bit, so exactly one edge is due.
  // The list was not cleared, so the count also shows that enabling the transmitter moved the line
  // not at all.
  after(static_cast<Picoseconds>(10.5 * bit_ps(kBrr115200)));
  ASSERT_EQ(tx_edges.size(), 1u);
  EXPECT_FALSE(tx_edges[0].level) << "the start bit";
  EXPECT_NEAR(static_cast<double>(tx_edges[0].time - enabled), 10 * bit_ps(kBrr115200), kCycle);
}

TEST_F(UsartTest, FlagsRiseAlwaysButTheInterruptOnlyWithItsEnable) {
  enum class Stimulus { CounterSends, HostSends };
  struct Case {
    const char* name;
    uint32_t enables;
    Stimulus stimulus;
    uint32_t flag;
    bool pending;
  };
  const Case cases[] = {
      {"TXE without TXEIE", 0, Stimulus::CounterSends, USART_ISR_TXE, false},
      {"TXE with TXEIE", USART_CR1_TXEIE, Stimulus::CounterSends, USART_ISR_TXE, true},
      {"TC without TCIE", 0, Stimulus::CounterSends, USART_ISR_TC, false},
      {"TC with TCIE", USART_CR1_TCIE, Stimulus::CounterSends, USART_ISR_TC, true},
      {"RXNE without RXNEIE", 0, Stimulus::HostSends, USART_ISR_RXNE, false},
      {"RXNE with RXNEIE", USART_CR1_RXNEIE, Stimulus::HostSends, USART_ISR_RXNE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usart.reset();
    enable(kBrr115200, c.enables);
    // With TXEIE or TCIE the interrupt pends as soon as it is enabled, since those flags are
    // already set at rest. Clearing it here leaves only what the stimulus causes.
    nvic.clear_pending(kFirstIrqException + USART2_IRQn);
    if (c.stimulus == Stimulus::CounterSends) {
      write(kUsartTdr, 'a');  // TXE falls, and rises as the byte moves on
    } else {
      host.send("a");
    }
    // A frame takes 10 bits; 12 leave a margin for the flag to rise.
    after(static_cast<Picoseconds>(12 * bit_ps(kBrr115200)));
    EXPECT_TRUE(isr(c.flag));
    EXPECT_EQ(irq_pending(), c.pending);
  }
}

// The CR1 bits the firmware sets, each combination as it could stand: a byte
// goes out only with UE and TE, one comes in only with UE and RE, and the
// interrupt follows the enable of the flag that rose.
TEST_F(UsartTest, Cr1BitsTheFirmwareSetsTakeEffect) {
  struct Case {
    const char* name;
    uint32_t cr1;
    bool sends, receives;
    bool pended_by_sending, pended_by_receiving;
  };
  const Case cases[] = {
      {"nothing", 0, false, false, false, false},
      {"UE alone", USART_CR1_UE, false, false, false, false},
      {"TE and RE without UE", USART_CR1_TE | USART_CR1_RE, false, false, false, false},
      {"UE TE", USART_CR1_UE | USART_CR1_TE, true, false, false, false},
      {"UE RE", USART_CR1_UE | USART_CR1_RE, false, true, false, false},
      {"UE TE RE RXNEIE (the firmware's)", kUsartOn | USART_CR1_RXNEIE, true, true, false, true},
      {"UE TE RE TXEIE", kUsartOn | USART_CR1_TXEIE, true, true, true, false},
      {"UE TE RE TCIE", kUsartOn | USART_CR1_TCIE, true, true, true, false},
      {"RXNEIE without UE", USART_CR1_TE | USART_CR1_RE | USART_CR1_RXNEIE, false, false, false,
       false},
  };
  const Picoseconds frame = static_cast<Picoseconds>(12 * bit_ps(kBrr115200));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usart.reset();
    host.power_on();
    write(kUsartBrr, kBrr115200);
    write(kUsartCr1, c.cr1);
    after(frame);  // past the idle frame
    EXPECT_EQ(isr(kIsrTeack), c.sends);
    EXPECT_EQ(isr(kIsrReack), c.receives);
    // TXE and TC are up before anything is sent, so the TXEIE and TCIE cases have pended already;
    // without this the sending check would pass for the wrong reason.
    nvic.clear_pending(kFirstIrqException + USART2_IRQn);

    write(kUsartTdr, 's');
    after(frame);
    EXPECT_EQ(host.received(), c.sends ? "s" : "");
    EXPECT_EQ(irq_pending(), c.pended_by_sending);
    // TXE is still set in the TXEIE case, yet that case expects nothing pending after reception: a
    // cleared interrupt comes back when a flag rises, not because one stays high.
    nvic.clear_pending(kFirstIrqException + USART2_IRQn);

    host.send("r");
    after(frame);
    EXPECT_EQ(isr(USART_ISR_RXNE), c.receives);
    if (c.receives) EXPECT_EQ(read(kUsartRdr), uint32_t{'r'});
    EXPECT_EQ(irq_pending(), c.pended_by_receiving);
  }
}

// No flag changes here: TXE is high beforehand, and writing the enable bit alone has to pend the
// interrupt. Code that enables TXEIE to start sending depends on this.
TEST_F(UsartTest, EnableSetWhileItsFlagIsSetPendsTheInterrupt) {
  enable(kBrr115200);
  ASSERT_TRUE(isr(USART_ISR_TXE));
  EXPECT_FALSE(irq_pending());
  write(kUsartCr1, kUsartOn | USART_CR1_TXEIE);
  EXPECT_TRUE(irq_pending());
}

TEST_F(UsartTest, HostByteLandsInRdrAndASecondBeforeReadingIsAnOverrun) {
  enable(kBrr115200);
  const double bit = bit_ps(kBrr115200);
  host.send("A");
  // The stop bit's centre is 9.5 bits after the start edge, so 9 bits is just too early and the
  // further bit below, at 10, is past it.
  after(static_cast<Picoseconds>(9 * bit));
  EXPECT_FALSE(isr(USART_ISR_RXNE)) << "not before the stop bit's centre";
  EXPECT_TRUE(isr(kIsrBusy));
  after(static_cast<Picoseconds>(bit));
  // Comparing the masked value with RXNE alone also proves that neither a framing error nor an
  // overrun was flagged.
  EXPECT_EQ(read(kUsartIsr) & (USART_ISR_RXNE | USART_ISR_FE | USART_ISR_ORE), USART_ISR_RXNE);
  EXPECT_EQ(read(kUsartRdr), uint32_t{'A'});
  EXPECT_FALSE(isr(USART_ISR_RXNE)) << "reading RDR clears RXNE";

  host.send("BC");
  // Two frames take 20 bits, and one more lets the second byte arrive while the first is still
  // unread.
  after(static_cast<Picoseconds>(21 * bit));
  EXPECT_TRUE(isr(USART_ISR_RXNE | USART_ISR_ORE));
  EXPECT_EQ(read(kUsartRdr), uint32_t{'B'}) << "the later byte is the one lost";
  write(kUsartIcr, USART_ICR_ORECF);
  EXPECT_FALSE(isr(USART_ISR_ORE));
  // This makes 32 bits since the send, 12 after the second frame ended, which is more than the
  // 10-bit frame of idle line that raises IDLE.
  after(static_cast<Picoseconds>(11 * bit));
  EXPECT_TRUE(isr(kIsrIdle)) << "a frame of idle line after the last byte";
}

TEST_F(UsartTest, ByteReceivedWithoutItsFrameLandsAtOnceAsAFramedOneWould) {
  // A byte offered while the receiver is off is dropped, not held: the first one read after
  // enabling is 'A'.
  usart.receive_now('x');
  EXPECT_FALSE(isr(USART_ISR_RXNE)) << "the receiver is off";
  enable(kBrr115200, USART_CR1_RXNEIE);
  nvic.clear_pending(kFirstIrqException + USART2_IRQn);
  const Picoseconds before = events.now();
  usart.receive_now('A');
  EXPECT_EQ(events.now(), before) << "no time on the wire";
  EXPECT_EQ(read(kUsartIsr) & (USART_ISR_RXNE | USART_ISR_FE | USART_ISR_ORE), USART_ISR_RXNE);
  EXPECT_TRUE(irq_pending());
  usart.receive_now('B');
  EXPECT_TRUE(isr(USART_ISR_RXNE | USART_ISR_ORE)) << "RXNE still set: an overrun";
  EXPECT_EQ(read(kUsartRdr), uint32_t{'A'}) << "the later byte is the one lost";
  // The read above freed RDR and this clears ORE, so 'C' is received normally.
  write(kUsartIcr, USART_ICR_ORECF);
  usart.receive_now('C');
  EXPECT_EQ(read(kUsartRdr), uint32_t{'C'});
  EXPECT_FALSE(isr(USART_ISR_RXNE | kIsrBusy));
}

TEST_F(UsartTest, DividerIsLockedWhileTheUsartIsEnabled) {
  enable(kBrr115200);
  // The write is ignored and logged as a fault, and the old divider stays in force. Clearing UE
  // lifts the lock, after which the same write succeeds without a second fault.
  write(kUsartBrr, divider_at_170_mhz(9600));
  EXPECT_EQ(read(kUsartBrr), kBrr115200);
  ASSERT_EQ(log.faults().size(), 1u);
  EXPECT_EQ(log.faults()[0].code, "locked-register");
  write(kUsartCr1, 0);
  write(kUsartBrr, divider_at_170_mhz(9600));
  EXPECT_EQ(read(kUsartBrr), divider_at_170_mhz(9600));
  EXPECT_EQ(log.faults().size(), 1u);
  faults_expected = true;
}

TEST_F(UsartTest, DisablingCutsAFrameOnlyBeforeTheLastByteHasLeft) {
  for (const bool wait_for_tc : {true, false}) {
    SCOPED_TRACE(wait_for_tc ? "after TC" : "during the frame");
    // Log, USART and host all start afresh, so the fault count and the received text belong to
    // this case alone.
    log.clear();
    usart.reset();
    host.power_on();
    enable(kBrr115200);
    write(kUsartTdr, 'k');
    // At 10.5 bits the frame is over and TC is set; at 4.5 the line is in the middle of the fourth
    // data bit.
    after(static_cast<Picoseconds>((wait_for_tc ? 10.5 : 4.5) * bit_ps(kBrr115200)));
    EXPECT_EQ(isr(USART_ISR_TC), wait_for_tc);
    write(kUsartCr1, 0);
    EXPECT_EQ(read(kUsartIsr), USART_ISR_TXE | USART_ISR_TC) << "flags back to their reset values";
    after(20 * kMicrosecond);
    EXPECT_TRUE(gpioa.level(Usart::kTxPin)) << "the released line idles through the pull-up";
    if (wait_for_tc) {
      EXPECT_TRUE(log.faults().empty());
      EXPECT_EQ(host.received(), "k");
    } else {
      ASSERT_EQ(log.faults().size(), 1u);
      EXPECT_EQ(log.faults()[0].code, "frame-cut");
      // The 20 microseconds waited are about 2.3 bits, so only some 6.8 bits have passed since the
      // start edge and the host cannot have completed the byte.
      EXPECT_NE(host.received(), "k");
    }
  }
  faults_expected = true;
}

// Sampling at the bit centres tolerates a rate mismatch of up to 1/19 (half a
// bit over the 9.5 bits to the stop bit's centre): 2 % reads right both ways,
// 6 % and more garbles text (its MSB, 0, is read from the stop bit or the stop
// bit from it).
TEST_F(UsartTest, HostReadsTheCounterOnlyWhenTheRatesMatch) {
  struct Case {
    uint32_t host_baud;
    bool reads_right;
  };
  // The near misses are 115200 plus or minus 2 % and 6 %. Over 9.5 bits, 2 % drifts 0.19 bit,
  // still inside the sampled bit, while 6 % drifts 0.57, past the half bit that is allowed.
  const Case cases[] = {{115200, true},  {117504, true},  {112896, true}, {122112, false},
                        {108288, false}, {230400, false}, {57600, false}, {9600, false}};
  const std::string text = "F1=10.000000 MHz\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_baud);
    usart.reset();
    host.power_on();
    host.set_baud(c.host_baud);
    receive_errors = 0;
    enable(kBrr115200);
    counter_sends(text);
    // The text is 18 bytes, or 180 bits, which take 1.56 ms at 115200 baud, so the whole of it has
    // gone out by then.
    after(2 * kMillisecond);
    const bool host_right = host.received() == text && host.framing_errors() == 0;
    EXPECT_EQ(host_right, c.reads_right) << "host read " << host.received().size() << " bytes";
    // The same text then travels the other way, because the receiver's sampling has to show the
    // same tolerance as the host's.
    const std::string at_counter = counter_receives(text);
    EXPECT_EQ(at_counter == text && receive_errors == 0, c.reads_right)
        << "counter read " << at_counter.size() << " bytes";
  }
}

TEST_F(UsartTest, KernelClockChangeDuringAFrameChangesTheRemainingBits) {
  enable(kBrr115200);
  tx_edges.clear();
  const double bit = bit_ps(kBrr115200);
  const Picoseconds start = events.now();
  // A quarter of the way into a bit, so the change falls clearly between two boundaries and the
  // current bit is itself stretched.
  const Picoseconds change = start + static_cast<Picoseconds>(4.25 * bit);
  ScheduledEvent clock_change(
      events, [this] { hclk.set_rate(events.now(), Rate::from_hz_exact(85000000)); });
  clock_change.schedule(change);
  write(kUsartTdr, 0x55);
  // The slowed frame ends at 4.25 + 2 x 5.75 = 15.75 original bits, well within the 25 waited.
  after(static_cast<Picoseconds>(25 * bit));
  ASSERT_EQ(tx_edges.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    // Boundary k lies k x BRR kernel cycles after the start: at 170 MHz before
    // the change, at half that rate after it.
    const double nominal = k * bit;
    // Time left after the change counts double: boundary 5 moves from 5 to 5.75 bits and boundary
    // 9 from 9 to 13.75.
    const double expected =
        nominal <= 4.25 * bit ? nominal : 4.25 * bit + 2 * (nominal - 4.25 * bit);
    // The tolerance is doubled because a kernel cycle at 85 MHz lasts twice as long as one at 170
    // MHz.
    EXPECT_NEAR(static_cast<double>(tx_edges[k].time - start), expected, 2 * kCycle)
        << "boundary " << k;
  }
  // The host samples the fifth data bit at 5.5 bits, but that bit, a 1, starts only at 5.75, so
  // the host still sees the 0 before it.
  EXPECT_TRUE(host.received() != "\x55" || host.framing_errors() > 0)
      << "the host at the old rate reads garbage";
}

TEST_F(UsartTest, UnmodelledUsesAreReported) {
  struct Case {
    const char* name;
    uint32_t offset;
    uint32_t value;
    const char* code;
  };
  const Case cases[] = {
      {"9-bit words", kUsartCr1, 1u << 12, "unmodelled-feature"},
      {"7-bit words", kUsartCr1, 1u << 28, "unmodelled-feature"},
      {"mute mode", kUsartCr1, 1u << 13, "unmodelled-feature"},
      {"oversampling by 8", kUsartCr1, 1u << 15, "unmodelled-feature"},
      {"parity", kUsartCr1, 1u << 10, "unmodelled-feature"},
      {"FIFO mode", kUsartCr1, 1u << 29, "unmodelled-feature"},
      {"two stop bits", kUsartCr2, 2u << 12, "unmodelled-feature"},
      {"synchronous clock", kUsartCr2, 1u << 11, "unmodelled-feature"},
      {"LIN", kUsartCr2, 1u << 14, "unmodelled-feature"},
      {"swapped lines", kUsartCr2, 1u << 15, "unmodelled-feature"},
      {"inverted RX", kUsartCr2, 1u << 16, "unmodelled-feature"},
      {"inverted data", kUsartCr2, 1u << 18, "unmodelled-feature"},
      {"MSB first", kUsartCr2, 1u << 19, "unmodelled-feature"},
      {"auto baud rate", kUsartCr2, 1u << 20, "unmodelled-feature"},
      {"receiver timeout", kUsartCr2, 1u << 23, "unmodelled-feature"},
      {"half duplex", kUsartCr3, 1u << 3, "unmodelled-feature"},
      {"DMA transmit", kUsartCr3, 1u << 7, "unmodelled-feature"},
      {"RTS flow control", kUsartCr3, 1u << 8, "unmodelled-feature"},
      {"overrun disabled", kUsartCr3, 1u << 12, "unmodelled-feature"},
      {"driver enable", kUsartCr3, 1u << 14, "unmodelled-feature"},
      {"break request", kUsartRqr, 1u << 1, "unmodelled-feature"},
      {"auto-baud request", kUsartRqr, 1u << 0, "unmodelled-feature"},
      {"prescaler /2", kUsartPresc, 1, "unmodelled-feature"},
      {"ISR written", kUsartIsr, 0, "read-only-register"},
      {"RDR written", kUsartRdr, 0, "read-only-register"},
      {"past PRESC", 0x30, 0, "unmodelled-register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes a single write to a freshly reset USART, with UE off, so exactly one fault
    // is due and it cannot come from a bit left by the case before or from the lock on BRR.
    log.clear();
    usart.reset();
    write(c.offset, c.value);
    ASSERT_EQ(log.faults().size(), 1u);
    EXPECT_EQ(log.faults()[0].code, c.code);
  }
  faults_expected = true;
}

TEST_F(UsartTest, TooSmallADividerStartsNoFrame) {
  // With 16 samples per bit the smallest usable divider is 16, so 15 is one too low.
  write(kUsartBrr, 15);
  write(kUsartCr1, kUsartOn);
  write(kUsartTdr, 'z');
  after(kMillisecond);
  // No frame starts, so the byte stays in TDR and TXE stays low; firmware that waits for TXE would
  // wait forever.
  EXPECT_FALSE(isr(USART_ISR_TXE));
  EXPECT_TRUE(host.received().empty());
  ASSERT_FALSE(log.faults().empty());
  EXPECT_EQ(log.faults()[0].code, "reserved-value");
  faults_expected = true;
}

// ---------------------------------------------------------------- stable reads

TEST_F(UsartTest, StatusIsStableUntilTheNextBitBoundaryTheReceivedByteClaimsNothing) {
  enable(kBrr115200);
  write(kUsartTdr, 0x55);
  write(kUsartTdr, 0x0F);  // waits: TXE low until the first byte's stop bit ends
  const uint32_t isr_now = read(kUsartIsr);
  // The claim carries no end time because ISR does not drift with the clock: it changes when an
  // event of the frame runs, as the loop below sees when TXE rises.
  EXPECT_EQ(expect_claim_holds(usart, events, kUsartIsr), kNever);
  while (read(kUsartIsr) == isr_now) after(kMicrosecond);  // the flags move with the frame's events
  EXPECT_EQ(expect_claim_holds(usart, events, kUsartBrr), kNever);
  host.send("A");
  after(static_cast<Picoseconds>(12 * bit_ps(kBrr115200)));
  ASSERT_TRUE(isr(USART_ISR_RXNE));
  // A result of 0 claims nothing. Reading RDR clears RXNE, so a read cannot be replaced by an
  // earlier one's value, even while the same byte is there.
  EXPECT_EQ(usart.stable_until(kUsartRdr, 4, 'A'), 0u) << "reading RDR takes the byte";
}

}  // namespace
}  // namespace sim

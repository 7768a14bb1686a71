// GPIO pin levels as the port derives them from its registers and the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "f1_input.h"
#include "gpio_port.h"
#include "jittered_clock.h"
#include "stable_claim.h"

namespace sim {
namespace {

constexpr uint32_t kModer = 0x00, kOtyper = 0x04, kPupdr = 0x0C, kIdr = 0x10, kOdr = 0x14,
                   kBsrr = 0x18, kAfrl = 0x20;

class GpioPins : public ::testing::Test {
 protected:
  GpioPins() { port.write(kModer, 0, 4); }  // all inputs
  void set_mode(int pin, uint32_t mode) {
    port.write(kModer, (port.read(kModer, 4) & ~(3u << 2 * pin)) | mode << 2 * pin, 4);
  }
  bool idr(int pin) { return (port.read(kIdr, 4) >> pin) & 1u; }

  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  GpioPort port{context, 'B', 0, 0, 0};
  int board = port.attach_driver();
};

TEST_F(GpioPins, OpenDrainLinesAreAWiredAnd) {
  set_mode(6, 1);
  port.write(kOtyper, 1u << 6, 4);
  port.write(kPupdr, 1u << 12, 4);  // pull-up
  port.write(kBsrr, 1u << 6, 4);    // released
  EXPECT_TRUE(idr(6));
  port.drive(board, 6, {DriveStrength::Strong, false});  // a slave pulls low
  EXPECT_FALSE(idr(6));
  EXPECT_TRUE(log.faults().empty()) << "an open-drain high never fights a low";
  port.drive(board, 6, {});
  port.write(kBsrr, 1u << (6 + 16), 4);
  EXPECT_FALSE(idr(6));
}

TEST_F(GpioPins, BsrrSetHalfWinsAndReadsAsZero) {
  set_mode(3, 1);
  port.write(kBsrr, (1u << 3) | (1u << (3 + 16)), 4);
  EXPECT_EQ(port.read(kOdr, 4), 1u << 3);
  EXPECT_EQ(port.read(kBsrr, 4), 0u);
}

TEST_F(GpioPins, AlternateOutputReachesThePinOnlyInItsFunction) {
  port.set_alternate_output(2, 7, false);
  EXPECT_FALSE(idr(2));  // input without pull floats low
  port.write(kPupdr, 1u << 4, 4);
  EXPECT_TRUE(idr(2));  // the pull, not the peripheral
  set_mode(2, 2);
  port.write(kAfrl, 1u << 8, 4);  // AF1: another function
  EXPECT_TRUE(idr(2));
  port.write(kAfrl, 7u << 8, 4);  // AF7
  EXPECT_FALSE(idr(2));
  port.set_alternate_output(2, 7, true);
  EXPECT_TRUE(idr(2));
}

TEST_F(GpioPins, TwoStrongDriversThatDisagreeAreContention) {
  set_mode(5, 1);
  port.write(kBsrr, 1u << 5, 4);
  port.drive(board, 5, {DriveStrength::Medium, false});
  EXPECT_TRUE(idr(5)) << "a device through a resistor loses against the output";
  EXPECT_TRUE(log.faults().empty());
  port.drive(board, 5, {DriveStrength::Strong, false});
  EXPECT_FALSE(idr(5));
  ASSERT_EQ(log.faults().size(), 1u);
  EXPECT_EQ(log.faults()[0].code, "pin-contention");
}

// Each register's field of one pin moves that pin alone, on every pin, and the
// configuration listeners hear of exactly the pins whose mode or function changed.
TEST_F(GpioPins, EachFieldMovesItsOwnPinOnly) {
  constexpr uint32_t kAfrh = 0x24;
  std::vector<int> reconfigured;
  port.add_config_listener(0xFFFFu, [&](int pin) { reconfigured.push_back(pin); });
  const auto only = [](int pin) { return 1u << pin; };
  for (int pin = 0; pin < GpioPort::kPins; ++pin) {
    SCOPED_TRACE("pin " + std::to_string(pin));
    const uint32_t afr = pin < 8 ? kAfrl : kAfrh;
    const uint32_t nibble = 4u * (pin % 8);
    port.set_alternate_output(pin, 7, true);
    port.write(kPupdr, 1u << 2 * pin, 4);  // pull-up on an input
    EXPECT_EQ(port.read(kIdr, 4), only(pin));
    port.write(kPupdr, 0, 4);
    set_mode(pin, 1);  // output, latch low
    EXPECT_EQ(port.read(kIdr, 4), 0u);
    port.write(kOdr, only(pin), 4);
    port.write(kOtyper, only(pin), 4);  // open drain released: floats low
    EXPECT_EQ(port.read(kIdr, 4), 0u);
    port.write(kOtyper, 0, 4);
    EXPECT_EQ(port.read(kIdr, 4), only(pin));
    port.write(kOdr, 0, 4);
    reconfigured.clear();
    set_mode(pin, GpioPort::kModeAlternate);
    port.write(afr, 7u << nibble, 4);  // the peripheral's output reaches the pin
    EXPECT_EQ(port.read(kIdr, 4), only(pin));
    port.write(afr, 0, 4);
    set_mode(pin, 3);  // analog
    port.write(kPupdr, 1u << 2 * pin, 4);
    EXPECT_EQ(port.read(kIdr, 4), 0u);
    EXPECT_EQ(reconfigured, (std::vector<int>{pin, pin, pin, pin}));
    port.write(kPupdr, 0, 4);
    set_mode(pin, 0);
    port.clear_alternate_output(pin);
  }
}

// ---------------------------------------------------------------- stable reads

TEST_F(GpioPins, RegistersAreStableUntilTheNextEventOrWrite) {
  set_mode(6, 1);
  port.write(kBsrr, 1u << 6, 4);
  port.drive(board, 7, {DriveStrength::Strong, true});
  // What a device drives changes at an event of its own.
  ScheduledEvent release(events, [&] { port.drive(board, 7, {}); });
  release.schedule(5 * kMicrosecond);
  for (const uint32_t offset : {kModer, kOtyper, kPupdr, kIdr, kOdr, kBsrr, kAfrl})
    EXPECT_EQ(expect_claim_holds(port, events, offset), kNever) << "offset " << offset;
  const uint32_t idr = port.read(kIdr, 4);
  EXPECT_EQ(port.stable_until(kIdr, 4, idr ^ (1u << 7)), 0u) << "a value it does not hold";
  events.advance_to(5 * kMicrosecond);
  EXPECT_NE(port.read(kIdr, 4), idr);
}

TEST_F(GpioPins, InputDataOfASignalPinIsStableUntilTheSignalsNextTransition) {
  JitteredClock f1;
  f1.restart(Rate::from_hz(1e6), 2e-9, 12345, 7);
  DivideByTwo divided(f1);
  port.attach_signal(0, &divided);
  for (int transition = 0; transition < 4; ++transition) {
    const Picoseconds claim = expect_claim_holds(port, events, kIdr, 16);
    EXPECT_EQ(claim, divided.time_of_transition(divided.transitions_until(claim)))
        << "the claim ends at a transition";
  }
  set_mode(0, 3);  // analog: reads 0 whatever the signal does
  EXPECT_EQ(expect_claim_holds(port, events, kIdr), kNever);
}

}  // namespace
}  // namespace sim

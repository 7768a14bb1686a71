// GPIO pin levels as the port derives them from its registers and the board.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "f1_input.h"
#include "g431_register.h"
#include "gpio_port.h"
#include "jittered_clock.h"
#include "stable_claim.h"
#include "stm32g431.h"

namespace sim {
namespace {

constexpr uint32_t kModer = offsetof(GPIO_TypeDef, MODER), kOtyper = offsetof(GPIO_TypeDef, OTYPER),
                   kOspeedr = offsetof(GPIO_TypeDef, OSPEEDR),
                   kPupdr = offsetof(GPIO_TypeDef, PUPDR), kIdr = offsetof(GPIO_TypeDef, IDR),
                   kOdr = offsetof(GPIO_TypeDef, ODR), kBsrr = offsetof(GPIO_TypeDef, BSRR),
                   kAfrl = offsetof(GPIO_TypeDef, AFR), kBrr = offsetof(GPIO_TypeDef, BRR);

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

// MODER decides what drives a pin and what IDR reads: an input reads what a
// device drives; an output drives ODR over a device through a resistor; the
// alternate function drives its peripheral's output; analog reads 0 and drives
// nothing.
TEST_F(GpioPins, EachModeDecidesWhatDrivesThePinAndWhatIdrReads) {
  struct Case {
    const char* what;
    uint32_t mode;
    bool idr_follows_device;  // a device drives the pin through a resistor, ODR = 0
    bool odr_drives;          // nothing else on the pin
    bool peripheral_drives;   // AF7's output high, ODR = 0
  };
  const Case cases[] = {
      {"input", GPIO_MODE_INPUT, true, false, false},
      {"output", GPIO_MODE_OUTPUT, false, true, false},
      {"alternate function", GPIO_MODE_AF, true, false, true},
      {"analog", GPIO_MODE_ANALOG, false, false, false},
  };
  constexpr int kPin = 9;
  const uint32_t afrh = kAfrl + 4;
  port.write(afrh, 7u << 4 * (kPin - 8), 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_mode(kPin, c.mode);
    EXPECT_EQ(port.mode(kPin), c.mode);
    for (const bool high : {true, false}) {
      port.drive(board, kPin, {DriveStrength::Medium, high});
      EXPECT_EQ(idr(kPin), c.idr_follows_device && high) << "device " << high;
    }
    port.drive(board, kPin, {});
    port.write(kOdr, 1u << kPin, 4);
    EXPECT_EQ(port.level(kPin), c.odr_drives);
    EXPECT_EQ(idr(kPin), c.odr_drives) << "IDR reads the pin";
    port.write(kOdr, 0, 4);
    port.set_alternate_output(kPin, 7, true);
    EXPECT_EQ(port.level(kPin), c.peripheral_drives);
    port.clear_alternate_output(kPin);
  }
  EXPECT_TRUE(log.faults().empty());
}

TEST_F(GpioPins, AccessesThePortCannotHonourAreFaults) {
  port.drive(board, 4, {DriveStrength::Strong, true});
  struct Case {
    const char* what;
    uint32_t offset;
    bool write;
    const char* code;
  };
  const Case cases[] = {
      {"IDR written", kIdr, true, "read-only-register"},
      {"reserved offset read", kBrr + 4, false, "unmodelled-register"},
      {"reserved offset written", kBrr + 4, true, "unmodelled-register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    if (c.write) {
      port.write(c.offset, 0, 4);
    } else {
      EXPECT_EQ(port.read(c.offset, 4), 0u);
    }
    ASSERT_EQ(log.faults().size(), 1u);
    EXPECT_EQ(log.faults()[0].code, c.code);
  }
  EXPECT_EQ(port.read(kIdr, 4), 1u << 4) << "the write left IDR as the pins are";
  // The write-only registers read as 0 and are no fault.
  log.clear();
  port.write(kOdr, 0x00FF, 4);
  EXPECT_EQ(port.read(kBsrr, 4), 0u);
  EXPECT_EQ(port.read(kBrr, 4), 0u);
  EXPECT_TRUE(log.faults().empty());
}

// The ports come out of reset as the chip has them: the debug pins PA13, PA14,
// PA15, PB3 and PB4 in their alternate function with their pulls, the rest
// analog; the pulls then set what IDR reads.
TEST(GpioReset, PortsComeOutOfResetWithTheDebugPinsConfigured) {
  Stm32g431 mcu;
  struct Case {
    const char* what;
    GpioPort& port;
    uint32_t moder, pupdr, ospeedr, idr;
  };
  const Case cases[] = {
      {"GPIOA", mcu.gpioa(), 0xABFFFFFFu, 0x64000000u, 0x0C000000u, 1u << 13 | 1u << 15},
      {"GPIOB", mcu.gpiob(), 0xFFFFFEBFu, 0x00000100u, 0x000000C0u, 1u << 4},
      {"GPIOF", mcu.gpiof(), 0xFFFFFFFFu, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.port.write(kModer, 0, 4);
    c.port.write(kPupdr, 0x55555555u, 4);
    c.port.write(kOspeedr, 0, 4);
    c.port.reset();
    EXPECT_EQ(c.port.read(kModer, 4), c.moder);
    EXPECT_EQ(c.port.read(kPupdr, 4), c.pupdr);
    EXPECT_EQ(c.port.read(kOspeedr, 4), c.ospeedr);
    EXPECT_EQ(c.port.read(kIdr, 4), c.idr);
  }
  EXPECT_TRUE(mcu.log().faults().empty());
}

// Each register's field of one pin moves that pin alone, on every pin, and the
// configuration listeners hear of exactly the pins whose mode or function changed.
TEST_F(GpioPins, EachFieldMovesItsOwnPinOnly) {
  constexpr uint32_t kAfrh = kAfrl + 4;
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

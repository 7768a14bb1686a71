// Module tests of the keypad model on a GPIO port set up as the display driver
// and the tick set it up: PA8-PA10 inputs with pull-up (or push-pull outputs
// between samples), read back through IDR.
#include "keypad.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "g431_register.h"

namespace sim {
namespace {

// Drives a keypad model through simulated time and checks which of three port lines the held keys
// pull low. A KeyBoard wires one event queue, port and keypad together; tests hold, release or
// plan keys, move time with at(), then read the lines through low_lines() or the recorded changes.
// Planned presses and releases take effect as the queue advances, so a check means something only
// once at() has reached its moment. The fixture turns logged hardware faults into failures at
// teardown, while bounced_press() checks the log of its own board.
constexpr uint32_t kModer = offsetof(GPIO_TypeDef, MODER), kPupdr = offsetof(GPIO_TypeDef, PUPDR),
                   kIdr = offsetof(GPIO_TypeDef, IDR), kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr uint32_t kKeyPins = 0x7u << 8;  // PA8-PA10
// Lines pulled low, as the tick's sample has them: bit 0 = PA8, 1 = PA9, 2 = PA10.
constexpr uint32_t kPa8 = 1, kPa9 = 2, kPa10 = 4;

struct LineChange {
  Picoseconds time;
  int pin;
  bool level;
  // Member-wise equality lets whole vectors of edges be compared, so a shift of one picosecond
  // counts as a difference.
  friend bool operator==(const LineChange&, const LineChange&) = default;
};

// A port A with the key lines as inputs with pull-up, and the keypad on it.
struct KeyBoard {
  // The lines are configured before the listener is added, so edges caused by the setup stay out
  // of changes and the first entry comes from a key.
  explicit KeyBoard(KeypadConfig config = {}) : keypad(events, gpioa, config) {
    set_key_lines(0b00, 0b01);
    gpioa.add_listener([this](int pin, bool level) {
      if ((kKeyPins >> pin) & 1u) changes.push_back({events.now(), pin, level});
    });
  }
  // MODER and PUPDR fields of PA8-PA10.
  void set_key_lines(uint32_t mode, uint32_t pull) {
    uint32_t moder = gpioa.read(kModer, 4), pupdr = gpioa.read(kPupdr, 4);
    for (int pin = 8; pin <= 10; ++pin) {
      // Each pin has a two-bit field, and the multiplication binds tighter than the shift: pin 8
      // occupies bits 16 and 17. The old field is cleared first because OR alone could not turn
      // 0b11 into 0b01.
      moder = (moder & ~(3u << 2 * pin)) | mode << 2 * pin;
      pupdr = (pupdr & ~(3u << 2 * pin)) | pull << 2 * pin;
    }
    gpioa.write(kModer, moder, 4);
    gpioa.write(kPupdr, pupdr, 4);
  }
  // Moves PA8-PA10 down to bits 0-2 and inverts them, so a set bit means low. With PA10 alone low
  // the port gives 0b011, and 0b011 ^ 0b111 = 0b100, which is kPa10.
  uint32_t low_lines() { return ((gpioa.read(kIdr, 4) >> 8) & 7u) ^ 7u; }
  void at(Picoseconds t) { events.advance_to(t); }

  // Declaration order matters: members are constructed in this order, and context, gpioa and
  // keypad are each built from members above them.
  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  GpioPort gpioa{context, 'A', 0xABFFFFFFu, 0x64000000u, 0x0C000000u};
  Keypad keypad;
  std::vector<LineChange> changes;
};

class KeypadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const HardwareRecord& f : board.log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }
  KeyBoard board;
};

struct LinesCase {
  std::initializer_list<Key> keys;
  uint32_t low;
};

TEST_F(KeypadTest, EachKeyPullsExactlyItsLines) {
  // Keys combine by OR of their lines, so A with B gives 4 | 2 = 6, the same as C alone. The last
  // row repeats the result of C with D for that reason.
  const LinesCase cases[] = {
      {{}, 0},
      {{Key::A}, kPa10},
      {{Key::B}, kPa9},
      {{Key::C}, kPa9 | kPa10},
      {{Key::D}, kPa8},
      {{Key::A, Key::B}, kPa9 | kPa10},
      {{Key::A, Key::D}, kPa8 | kPa10},
      {{Key::B, Key::D}, kPa8 | kPa9},
      {{Key::C, Key::D}, kPa8 | kPa9 | kPa10},
      {{Key::A, Key::B, Key::C, Key::D}, kPa8 | kPa9 | kPa10},
  };
  // Taken before any key is held, as the baseline that shows keys leave the other pins of the port
  // alone.
  const uint32_t other_pins = board.gpioa.read(kIdr, 4) & ~kKeyPins;
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "expected lines " << c.low);
    board.keypad.release_all();
    for (Key key : c.keys) board.keypad.hold(key);
    EXPECT_EQ(board.low_lines(), c.low);
    EXPECT_EQ(board.gpioa.read(kIdr, 4) & ~kKeyPins, other_pins);
  }
}

TEST_F(KeypadTest, ALineStaysLowWhileAnyKeyPullingItIsDown) {
  board.keypad.hold(Key::C);
  board.keypad.hold(Key::B);
  board.keypad.release(Key::B);
  EXPECT_EQ(board.low_lines(), kPa9 | kPa10);
  // A joins C on PA10 before C is released. PA9 then goes high because B is already up, while PA10
  // must stay low for A.
  board.keypad.hold(Key::A);
  board.keypad.release(Key::C);
  EXPECT_EQ(board.low_lines(), kPa10);
  board.keypad.release(Key::A);
  EXPECT_EQ(board.low_lines(), 0u);
}

TEST_F(KeypadTest, TimedPressEndsExactlyAfterItsDuration) {
  // The odd 17 ps put the press off the millisecond grid, so a release rounded to whole
  // milliseconds would miss the expected moment.
  const Picoseconds start = 3 * kMillisecond + 17;
  board.at(start);
  board.keypad.press(Key::A, 100 * kMillisecond);
  EXPECT_EQ(board.low_lines(), kPa10);
  // One picosecond before the end the key is still down. Advancing to the end itself must already
  // include the release, so the press covers [start, start + duration).
  board.at(start + 100 * kMillisecond - 1);
  EXPECT_EQ(board.low_lines(), kPa10);
  EXPECT_TRUE(board.keypad.held(Key::A));
  board.at(start + 100 * kMillisecond);
  EXPECT_EQ(board.low_lines(), 0u);
  EXPECT_FALSE(board.keypad.held(Key::A));
}

TEST_F(KeypadTest, PlannedPressesHappenAtTheirOwnPhase) {
  // Planned in reverse order of time, so the queue has to sort them. B is down from 5 ms + 1 ps to
  // 25 ms + 1 ps, D from 1 ms to 3 ms.
  board.keypad.press_at(Key::B, 5 * kMillisecond + 1, 20 * kMillisecond);
  board.keypad.press_at(Key::D, 1 * kMillisecond, 2 * kMillisecond);
  struct Expect {
    Picoseconds t;
    uint32_t low;
  };
  const Expect expected[] = {
      {1 * kMillisecond - 1, 0}, {1 * kMillisecond, kPa8},   {3 * kMillisecond - 1, kPa8},
      {3 * kMillisecond, 0},     {5 * kMillisecond, 0},      {5 * kMillisecond + 1, kPa9},
      {25 * kMillisecond, kPa9}, {25 * kMillisecond + 1, 0},
  };
  for (const Expect& e : expected) {
    board.at(e.t);
    EXPECT_EQ(board.low_lines(), e.low) << "at " << e.t;
  }
}

TEST_F(KeypadTest, PressPlannedInThePastStartsNow) {
  board.at(10 * kMillisecond);
  board.keypad.press_at(Key::C, 2 * kMillisecond, 5 * kMillisecond);
  // Time does not move here; the call lets an event due right now run before the lines are read.
  // The duration counts from 10 ms, giving a release at 15 ms rather than at 2 + 5 = 7 ms.
  board.at(10 * kMillisecond);
  EXPECT_EQ(board.low_lines(), kPa9 | kPa10);
  board.at(15 * kMillisecond - 1);
  EXPECT_EQ(board.low_lines(), kPa9 | kPa10);
  board.at(15 * kMillisecond);
  EXPECT_EQ(board.low_lines(), 0u);
}

TEST_F(KeypadTest, OutputsOverrideKeysWithoutContention) {
  board.set_key_lines(0b01, 0b01);  // push-pull outputs, pull-ups still set
  // The low half of BSRR sets pins and the high half, used below, resets them. Both levels must
  // hold against C and D, which together pull all three lines.
  board.gpioa.write(kBsrr, kKeyPins, 4);
  board.keypad.hold(Key::C);
  board.keypad.hold(Key::D);
  for (int pin = 8; pin <= 10; ++pin) EXPECT_TRUE(board.gpioa.level(pin)) << pin;
  board.gpioa.write(kBsrr, kKeyPins << 16, 4);
  for (int pin = 8; pin <= 10; ++pin) EXPECT_FALSE(board.gpioa.level(pin)) << pin;
  // Driven high again before the switch to inputs, so the lows read afterwards come from the held
  // keys and not from the last output level.
  board.gpioa.write(kBsrr, kKeyPins, 4);

  board.set_key_lines(0b00, 0b01);  // the tick's sample
  EXPECT_EQ(board.low_lines(), kPa8 | kPa9 | kPa10);
  board.keypad.release(Key::C);
  EXPECT_EQ(board.low_lines(), kPa8);
  // TearDown: no contention recorded.
}

TEST_F(KeypadTest, PowerOnReleasesKeysAndDropsPlannedPresses) {
  board.keypad.hold(Key::D);
  board.keypad.press_at(Key::A, 10 * kMillisecond, 10 * kMillisecond);
  board.keypad.power_on();
  EXPECT_EQ(board.low_lines(), 0u);
  // 15 ms lies in the middle of the dropped press, which would have run from 10 to 20 ms.
  board.at(15 * kMillisecond);
  EXPECT_EQ(board.low_lines(), 0u);
}

// Bounce: a 50 ms press of "A" with 5 ms of bounce after each edge.
constexpr Picoseconds kBounce = 5 * kMillisecond;
constexpr Picoseconds kPressLength = 50 * kMillisecond;

// Plays one press on a fresh board and returns its edges. look_every sets how often time is
// stopped and the lines are read: 100 ms gives two looks, at 0 and at the end, while 37 us gives
// 2703.
std::vector<LineChange> bounced_press(uint64_t seed, Picoseconds look_every) {
  KeyBoard board({kBounce, seed});
  board.keypad.press(Key::A, kPressLength);
  for (Picoseconds t = 0; t <= 100 * kMillisecond; t += look_every) {
    board.at(t);
    (void)board.low_lines();
  }
  EXPECT_TRUE(board.log.faults().empty());
  return board.changes;
}

TEST(KeypadBounce, TogglesOnlyWithinTheBounceWindows) {
  const std::vector<LineChange> changes = bounced_press(7, 100 * kMillisecond);
  int after_press = 0, after_release = 0;
  for (const LineChange& c : changes) {
    EXPECT_EQ(c.pin, 10);
    const bool in_press_window = c.time < kBounce;
    const bool in_release_window = c.time >= kPressLength && c.time < kPressLength + kBounce;
    EXPECT_TRUE(in_press_window || in_release_window) << "toggle at " << c.time;
    (in_press_window ? after_press : after_release) += 1;
  }
  // The edge itself, then at least one open-close pair, ending where the finger is.
  EXPECT_GE(after_press, 3);
  EXPECT_GE(after_release, 3);
  // Every change flips the line, so an odd count leaves it opposite to where it began:
  // high-low-high-low is three changes and ends pressed. The release likewise has to end high.
  EXPECT_EQ(after_press % 2, 1);
  EXPECT_EQ(after_release % 2, 1);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().time, 0u);
  EXPECT_FALSE(changes.front().level);
  EXPECT_TRUE(changes.back().level);
}

TEST(KeypadBounce, SameSeedSameBounceHoweverOftenTheLinesAreRead) {
  const std::vector<LineChange> once = bounced_press(7, 100 * kMillisecond);
  // Equal edge lists show that the bounce depends on the seed and not on how the run is cut into
  // steps; another seed must give other times.
  EXPECT_EQ(bounced_press(7, 37 * kMicrosecond), once);
  EXPECT_NE(bounced_press(8, 100 * kMillisecond), once);
}

TEST(KeypadBounce, CleanContactsChangeOncePerEdge) {
  KeyBoard clean;
  clean.keypad.press(Key::A, kPressLength);
  clean.at(100 * kMillisecond);
  // The default configuration has no bounce, leaving one fall at 0 and one rise at 50 ms.
  const std::vector<LineChange> expected = {{0, 10, false}, {kPressLength, 10, true}};
  EXPECT_EQ(clean.changes, expected);
}

}  // namespace
}  // namespace sim

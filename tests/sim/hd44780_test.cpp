// Module tests of the display model, driven through the GPIOA model the way the
// counter's display driver drives it: MODER and BSRR writes, IDR reads, waits of
// simulated time, busy polling between bytes.
#include "hd44780.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "g431_register.h"

namespace sim {
namespace {

// Byte offsets come from the device header's register struct, so the port model is addressed with
// the same layout the hardware definition gives.
constexpr uint32_t kModer = offsetof(GPIO_TypeDef, MODER), kPupdr = offsetof(GPIO_TypeDef, PUPDR),
                   kIdr = offsetof(GPIO_TypeDef, IDR), kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr int kRs = Hd44780::kRsPin, kRw = Hd44780::kRwPin, kE = Hd44780::kEnablePin;
// D4-D7 are taken to sit on four consecutive pins; the shifts by kD4 below rely on that.
constexpr int kD4 = Hd44780::kFirstDataPin, kD7 = kD4 + 3;
// MODER holds two bits per pin, so four data pins take eight bits. With D4 on PA8 the mask is
// 0x00FF0000.
constexpr uint32_t kDataModeMask = 0xFFu << (2 * kD4);
// 0x55 is 01 repeated four times: general purpose output on each data pin. OR it in only after the
// mode bits were cleared, or an old 10 would become 11, analog.
constexpr uint32_t kDataOutputs = 0x55u << (2 * kD4);

// The counter's display driver, written on the port model: nibble writes with
// 1 us around each E pulse, reads with the data lines switched to inputs, and
// (unless told not to) a busy poll before every byte.
class DisplayBus {
 public:
  // Keeps references only, so the port and the event queue have to outlive the bus.
  DisplayBus(GpioPort& port, EventQueue& events) : port_(port), events_(events) {}

  // When false, out() sends its byte without polling first. Tests use this to write into a busy
  // module, and to write at all while the flag is stuck.
  bool honour_busy = true;
  // When false, enter_read() leaves the data pins as outputs, so port and display drive the same
  // lines during a read.
  bool release_lines_for_reads = true;
  // Width of the E pulse in pulse(), that is for writes. read_half() keeps its own fixed 1 us, so
  // shortening this leaves the busy polls valid.
  Picoseconds enable_high = kMicrosecond;

  // Sets pin modes and pulls by read-modify-write, so the other pins of the port, the debug pins
  // among them, keep their configuration.
  void configure() {
    const uint32_t moder = port_.read(kModer, 4);
    // Seven pins with two bits each make the 14-bit mask 0x3FFF, placed at bit 10 for PA5; 0x1555
    // is 01 seven times.
    port_.write(kModer, (moder & ~(0x3FFFu << 10)) | 0x1555u << 10, 4);  // PA5-PA11 outputs
    const uint32_t pupdr = port_.read(kPupdr, 4) & ~kDataModeMask;
    // 0x15 is pull-up on three pins and 2 is pull-down on D7. D7 carries the busy flag, so with no
    // module driving the lines a poll reads "not busy" and ready_status() returns instead of
    // looping.
    port_.write(kPupdr, pupdr | 0x15u << 2 * kD4 | 2u << 2 * kD7, 4);  // PA8-PA10 up, PA11 down
  }
  // Advances the event queue, so whatever is scheduled within the interval happens during the
  // wait.
  void wait(Picoseconds dt) { events_.advance_to(events_.now() + dt); }
  // BSRR sets through its low half and clears through its high half, so one write changes this
  // pin's latch and leaves the others alone.
  void set(int pin, bool high) { port_.write(kBsrr, high ? 1u << pin : 1u << (pin + 16), 4); }
  // D4 ends up in bit 0 and D7 in bit 3, so 0x8 is the busy flag when the high half of a status is
  // on the lines.
  uint8_t data_lines() { return (port_.read(kIdr, 4) >> kD4) & 0xFu; }
  Picoseconds last_latch() const { return last_latch_; }

  // One write strobe. The lines must be set up before the call: they get 1 us to settle before E
  // rises and are held for 1 us after it falls.
  void pulse() {
    wait(kMicrosecond);
    set(kE, true);
    wait(enable_high);
    set(kE, false);
    // The module takes the nibble at the falling edge of E, so this is the moment from which tests
    // count execution times and at which they expect screen changes. After a whole byte it is the
    // edge of the second nibble.
    last_latch_ = events_.now();
    wait(kMicrosecond);
  }
  // Bits 4-7 of `c` onto D4-D7: first the clears, then the sets, then a pulse.
  void nibble(uint8_t c) {
    // The low four bits of the argument are ignored. For 0x45 the bits are 0x4: the first write
    // clears D4, D5 and D7, the second sets D6.
    const uint32_t bits = (c >> 4) & 0xFu;
    port_.write(kBsrr, (~bits & 0xFu) << (kD4 + 16), 4);
    port_.write(kBsrr, bits << kD4, 4);
    pulse();
  }
  // Prepares a read with E still low: RS first, then the data pins are released, then R/W rises.
  void enter_read(bool rs) {
    set(kRs, rs);
    wait(kMicrosecond);
    // The pins become inputs before R/W and E go high; otherwise the port would still be driving
    // when the module puts its data on the lines.
    if (release_lines_for_reads) port_.write(kModer, port_.read(kModer, 4) & ~kDataModeMask, 4);
    set(kRw, true);
    wait(kMicrosecond);
  }
  // Reverses enter_read(): R/W falls while the pins are still inputs, and only then does the port
  // drive them again. E must be low by now.
  void leave_read() {
    set(kRw, false);
    wait(kMicrosecond);
    port_.write(kModer, (port_.read(kModer, 4) & ~kDataModeMask) | kDataOutputs, 4);
    wait(kMicrosecond);
  }
  // The lines are sampled just before E falls, because the module drives them only while E is
  // high.
  uint8_t read_half() {
    set(kE, true);
    wait(kMicrosecond);
    const uint8_t half = data_lines();
    set(kE, false);
    wait(kMicrosecond);
    return half;
  }
  // Reads a byte as two halves, high nibble first. Both E pulses are needed in 4-bit mode even if
  // one half would do, or the controller would take the next transfer as the missing second half.
  uint8_t read(bool rs) {
    enter_read(rs);
    const uint8_t high = read_half();
    const uint8_t low = read_half();
    leave_read();
    return static_cast<uint8_t>(high << 4 | low);
  }
  // Bit 7 is the busy flag, bits 0-6 are the address counter.
  uint8_t status() { return read(false); }
  // Polls until the busy flag is clear; the address counter.
  uint8_t ready_status() {
    // Each status read advances simulated time by several microseconds, which is what lets the
    // busy time run out. The loop has no limit, so it must not be entered while the display is set
    // to stuck busy.
    uint8_t s = status();
    while (s & 0x80) s = status();
    return s;
  }
  // Polls regardless of honour_busy, then reads with RS high; the controller moves its address
  // counter on afterwards.
  uint8_t read_data() {
    ready_status();
    return read(true);
  }

  void out(uint8_t byte, bool rs) {
    // The poll has to come before RS is set, since a status read pulls RS low itself.
    if (honour_busy) ready_status();
    set(kRs, rs);
    // High nibble first: 0x45 goes out as nibble(0x45) and then nibble(0x50), each using its upper
    // four bits.
    nibble(byte);
    nibble(static_cast<uint8_t>(byte << 4));
  }
  void command(uint8_t instruction) { out(instruction, false); }
  void text(std::string_view s) {
    for (char c : s) out(static_cast<uint8_t>(c), true);
  }
  // Sends one E pulse and waits a fixed 10 ms. Busy polling is no use yet, as the controller may
  // still be in 8-bit mode or out of step with the nibble pairs.
  void init_nibble(uint8_t c) {
    set(kRs, false);
    nibble(c);
    wait(10 * kMillisecond);
  }
  // The counter's start-up sequence.
  void init() {
    configure();
    wait(50 * kMillisecond);
    // The 0x20 arrives in 8-bit mode, where one pulse is a whole instruction, and switches to 4
    // bits. From here on bytes go as nibble pairs through command().
    for (uint8_t c : {0x30, 0x30, 0x30, 0x20}) init_nibble(c);
    // In order: 4 bits with two lines (twice), display off, increment, OLED mode bits, clear,
    // home, display on, clear. The last clear is still executing when init() returns, so a caller
    // that does not poll has to wait first.
    for (uint8_t c : {0x28, 0x28, 0x08, 0x06, 0x17, 0x01, 0x02, 0x0C, 0x01}) command(c);
  }

 private:
  GpioPort& port_;
  EventQueue& events_;
  Picoseconds last_latch_ = 0;
};

// Shorthand for a config that differs from the default in size and presence only.
Hd44780Config module(DisplaySize size, bool present = true) {
  Hd44780Config config;
  config.size = size;
  config.present = present;
  return config;
}

// Expected rows: blank except for the text. The text must fit between the column and the row's
// end, as replace() would otherwise make the row longer than the display.
ScreenRows with_text(DisplaySize size, int row, int column, std::string_view text) {
  ScreenRows rows = blank_rows(DisplayGeometry::of(size));
  rows[row].replace(column, text.size(), text);
  return rows;
}

// Everything one display needs, built anew for each case.
struct Bench {
  // The display is already attached to the port when the pins are configured, so it sees the lines
  // change from their reset state.
  explicit Bench(Hd44780Config config) : display(gpioa, context, config) { bus.configure(); }
  // True if a fault with this code was logged at least once, whatever else was logged with it.
  bool faulted(std::string_view code) const {
    for (const HardwareRecord& f : log.faults()) {
      if (f.code == code) return true;
    }
    return false;
  }

  // Declaration order is construction order: the context refers to the queue, log and interrupt
  // controller, the port to the context, and bus and display to the port. Keep it when adding
  // members.
  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  // Reset values of MODER, PUPDR and OSPEEDR for port A, the same ones the port's reset test
  // expects of GPIOA.
  GpioPort gpioa{context, 'A', 0xABFFFFFF, 0x64000000, 0x0C000000};
  DisplayBus bus{gpioa, events};
  Hd44780 display;
};

// Gives each case a fresh Bench and treats logged faults as failures unless the test says
// otherwise. A test with no fault assertion of its own therefore still checks that the model
// raised none.
class Hd44780Test : public ::testing::Test {
 protected:
  void TearDown() override { expect_no_faults(); }

  // The outgoing bench is checked before it is replaced, so a loop over cases does not lose the
  // faults of its earlier rounds. The returned reference is valid until the next attach.
  Bench& attach(Hd44780Config config = {}) {
    expect_no_faults();
    b = std::make_unique<Bench>(config);
    return *b;
  }
  // Started up as the counter does it, and past the final clear.
  Bench& attach_and_init(Hd44780Config config = {}) {
    attach(config);
    b->bus.init();
    // 2 ms is longer than the 1520 us a clear takes, so the display is idle afterwards even for a
    // test that does not poll.
    b->bus.wait(2 * kMillisecond);
    return *b;
  }
  void expect_no_faults() {
    // There is no bench before the first attach.
    if (faults_expected || !b) return;
    for (const HardwareRecord& f : b->log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }

  std::unique_ptr<Bench> b;
  // Once set it holds for the rest of the test, so such a test has to check the log itself.
  bool faults_expected = false;
};

// ---------------------------------------------------------------- interface and init

TEST_F(Hd44780Test, StartUpSequenceLeavesFourBitTwoLineDisplayOn) {
  attach();
  EXPECT_TRUE(b->display.controller().eight_bit_interface());
  b->bus.init();
  const Hd44780Controller& c = b->display.controller();
  EXPECT_FALSE(c.eight_bit_interface());
  EXPECT_TRUE(c.two_lines());
  EXPECT_TRUE(c.display_on());
  EXPECT_FALSE(c.cursor_on());
  EXPECT_TRUE(c.increment());
  EXPECT_EQ(c.oled_mode_bits(), 3);  // from 0x17
  EXPECT_EQ(c.font_table(), 0);
  // Not busy and address 0: the clear at the end of the sequence also undoes the cursor move that
  // 0x17 makes.
  EXPECT_EQ(b->bus.ready_status(), 0x00);
  b->bus.command(0x29);  // 4 bits, 2 lines, font table 1
  EXPECT_EQ(b->display.controller().font_table(), 1);
  b->bus.text("AB");
  EXPECT_EQ(b->display.rows(), with_text(DisplaySize::Size16x2, 0, 0, "AB"));
}

// The three 0x30 nibbles bring the controller into step from any interface state.
TEST_F(Hd44780Test, StartUpSequenceResynchronisesFromAnyInterfaceState) {
  struct Case {
    const char* name;
    std::function<void(DisplayBus&)> before;
  };
  const Case cases[] = {
      {"power-on 8-bit", [](DisplayBus&) {}},
      {"4-bit in step", [](DisplayBus& bus) { bus.init(); }},
      {"4-bit after a lone half",
       [](DisplayBus& bus) {
         bus.init();
         bus.wait(2 * kMillisecond);
         bus.set(kRs, false);
         bus.nibble(0x80);
         bus.wait(10 * kMillisecond);
       }},
  };
  // In step, the first two 0x3 nibbles pair up as 0x33, a switch to 8 bits, and the third is a
  // whole instruction. After the lone 0x8 the first 0x3 completes 0x83, a harmless address set,
  // and the next two form the 0x33. Either way 0x20 then meets an 8-bit interface.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach();
    c.before(b->bus);
    b->bus.init();
    b->bus.command(0x80);
    b->bus.text("Hi");
    EXPECT_FALSE(b->display.controller().eight_bit_interface());
    EXPECT_EQ(b->display.rows(), with_text(DisplaySize::Size16x2, 0, 0, "Hi"));
  }
}

// Only D4-D7 are wired: at power-on each E pulse is a whole byte with a low nibble of 0.
TEST_F(Hd44780Test, EightBitInterfaceTakesEachPulseAsByteWithLowNibbleZero) {
  attach();
  b->bus.set(kRs, true);
  b->bus.nibble(0x45);  // data 0x40 '@', not 0x44 'D'
  // A fixed wait stands in for the busy poll while the interface is still 8 bits wide.
  b->bus.wait(kMillisecond);
  b->bus.set(kRs, false);
  b->bus.nibble(0x20);  // 4-bit from here on
  b->bus.wait(kMillisecond);
  b->bus.command(0x28);
  b->bus.command(0x0C);
  EXPECT_EQ(b->display.rows(), with_text(DisplaySize::Size16x2, 0, 0, "@"));
  // The one data byte moved the counter from 0 to 1; a second byte made from the low nibble would
  // have shown here as 2.
  EXPECT_EQ(b->bus.ready_status(), 0x01);
}

TEST_F(Hd44780Test, PowerOnReturnsToEightBitBlankDisplay) {
  attach_and_init();
  b->bus.text("x");
  std::vector<ScreenSnapshot> told;
  b->display.on_change([&](const ScreenSnapshot& s) { told.push_back(s); });
  b->display.power_on();
  EXPECT_TRUE(b->display.controller().eight_bit_interface());
  EXPECT_FALSE(b->display.controller().display_on());
  EXPECT_EQ(b->display.rows(), blank_rows(b->display.geometry()));
  // power_on() starts the history anew: the snapshot with "x" is gone and the blank screen is its
  // single entry.
  EXPECT_EQ(b->display.history().size(), 1u);
  // The text went away: a change for the listener.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].time, b->events.now());
  EXPECT_EQ(told[0].rows, blank_rows(b->display.geometry()));
  b->display.power_on();
  EXPECT_EQ(told.size(), 1u) << "blank again is no change";
}

// The supply cut in the middle of a transfer, E high: the lines the controller
// then resets are no transfer, and the module comes up as at any power-on.
TEST_F(Hd44780Test, PowerCutWhileEnableIsHighTakesTheLinesResetForNoTransfer) {
  attach_and_init();
  b->bus.command(0x80);
  b->bus.text("kept");
  const ScreenRows shown = b->display.rows();
  // The line changes that follow, with E high, would be faults on a powered module. The fixture's
  // check at the end of the test proves that none was logged.
  b->bus.set(kE, true);
  b->display.power_off();
  b->bus.set(kRs, true);
  b->bus.set(kD4, true);
  b->bus.set(kE, false);
  b->bus.set(kE, true);  // the lines in any order, E high while others change
  b->bus.set(kRw, true);
  b->bus.set(kE, false);
  for (const int pin : {kRw, kRs, kD4}) b->bus.set(pin, false);  // as the port's reset leaves them
  EXPECT_EQ(b->display.rows(), shown) << "unpowered, the rows are what was last seen";
  b->display.power_on();
  EXPECT_TRUE(b->display.controller().eight_bit_interface());
  EXPECT_EQ(b->display.rows(), blank_rows(b->display.geometry()));
  b->bus.init();
  b->bus.wait(2 * kMillisecond);
  b->bus.text("on");
  EXPECT_EQ(b->display.rows()[0].substr(0, 2), "on");
}

// ---------------------------------------------------------------- text and address maps

TEST_F(Hd44780Test, SixteenCharacterLinesOnSixteenByTwo) {
  attach_and_init();
  b->bus.command(0x80);
  b->bus.text("Frequenz    10Hz");
  // Set-address instructions are 0x80 plus the address. The second line starts at 0x40, hence
  // 0xC0.
  b->bus.command(0xC0);
  b->bus.text("Gate 1 s  Ref in");
  EXPECT_EQ(b->display.rows(), (ScreenRows{"Frequenz    10Hz", "Gate 1 s  Ref in"}));
}

TEST_F(Hd44780Test, RowsFollowTheModuleAddressMap) {
  // Rows three and four continue the memory of lines one and two after the visible width. 0x90 is
  // address 0x10, row 2 of a 16-column module; 0xD6 is 0x56 = 0x40 + 20 + 2, so row 3, column 2 on
  // 20 columns.
  struct Case {
    DisplaySize size;
    uint8_t instruction;
    int row, column;
  };
  const Case cases[] = {
      {DisplaySize::Size16x2, 0x80, 0, 0},
      {DisplaySize::Size16x2, 0xC0, 1, 0},
      {DisplaySize::Size16x4, 0x90, 2, 0},
      {DisplaySize::Size16x4, 0xD0, 3, 0},
      {DisplaySize::Size20x2, 0xC2, 1, 2},
      {DisplaySize::Size20x4, 0x94, 2, 0},
      {DisplaySize::Size20x4, 0xD6, 3, 2},
      {DisplaySize::Size20x4, 0xC0, 1, 0},
      // A centred 16-character text on 20 columns leaves columns 0, 1, 18, 19 blank.
      {DisplaySize::Size20x2, 0x82, 0, 2},
  };
  const std::string text = "0123456789ABCDEF";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "instruction 0x" << std::hex << int{c.instruction});
    attach_and_init(module(c.size));
    b->bus.command(c.instruction);
    b->bus.text(text);
    EXPECT_EQ(b->display.rows(), with_text(c.size, c.row, c.column, text));
  }
}

TEST_F(Hd44780Test, OverlongTextRunsIntoMemoryBeyondTheRow) {
  struct Case {
    DisplaySize size;
    ScreenRows rows;
  };
  // Of the 18 characters Q and R land at 0x10 and 0x11. Two-row modules do not show these
  // addresses; on 16x4 they are the start of the third row, not of the second.
  const Case cases[] = {
      {DisplaySize::Size16x2, {"ABCDEFGHIJKLMNOP", "                "}},
      {DisplaySize::Size16x4,
       {"ABCDEFGHIJKLMNOP", "                ", "QR              ", "                "}},
  };
  for (const Case& c : cases) {
    attach_and_init(module(c.size));
    b->bus.command(0x80);
    b->bus.text("ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(b->display.rows(), c.rows);
    EXPECT_EQ(b->display.controller().ddram_at(0x11), 'R');
    EXPECT_EQ(b->bus.ready_status(), 0x12);
  }
}

TEST_F(Hd44780Test, AddressCounterWrapsBetweenTheLines) {
  struct Case {
    uint8_t entry_mode, set_address, address_after;
  };
  // The lines occupy 0x00-0x27 and 0x40-0x67. Incrementing (0x06), a write at 0x27 leads to 0x40
  // and one at 0x67 to 0x00; decrementing (0x04), 0x40 leads to 0x27 and 0x00 to 0x67.
  const Case cases[] = {
      {0x06, 0xA7, 0x40}, {0x06, 0xE7, 0x00}, {0x06, 0x85, 0x06},
      {0x04, 0xC0, 0x27}, {0x04, 0x80, 0x67}, {0x04, 0xC5, 0x44},
  };
  attach_and_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set 0x" << std::hex << int{c.set_address});
    b->bus.command(c.entry_mode);
    b->bus.command(c.set_address);
    b->bus.text("x");
    EXPECT_EQ(b->bus.ready_status(), c.address_after);
    EXPECT_EQ(b->display.controller().ddram_at(c.set_address & 0x7F), 'x');
  }
}

TEST_F(Hd44780Test, DataReadsReturnMemoryAndAdvance) {
  attach_and_init();
  b->bus.command(0xC3);
  b->bus.text("Ok");
  b->bus.command(0xC3);
  EXPECT_EQ(b->bus.read_data(), 'O');
  EXPECT_EQ(b->bus.read_data(), 'k');
  // The address was set to 0x43 and two reads moved it on by two, just as writes do.
  EXPECT_EQ(b->bus.ready_status(), 0x45);
  b->bus.command(0x48);  // CGRAM address 8
  // After a CGRAM address is set, data bytes go to CGRAM until a DDRAM address is set again.
  b->bus.text("\x1F\x11");
  EXPECT_EQ(b->display.controller().cgram_at(8), 0x1F);
  EXPECT_EQ(b->display.controller().cgram_at(9), 0x11);
  EXPECT_EQ(b->bus.ready_status(), 10);
  EXPECT_EQ(b->display.rows(),
            with_text(DisplaySize::Size16x2, 1, 3, "Ok"));  // CGRAM writes show nothing
}

TEST_F(Hd44780Test, CodesOutsidePrintableAsciiShowAsQuestionMarks) {
  attach_and_init();
  // Built from a character list because a string literal would end at the leading zero byte.
  b->bus.text(std::string{'\x00', '\x1F', ' ', '~', '\x7F', '\xDF'});
  EXPECT_EQ(b->display.rows()[0], "?? ~??          ");
}

TEST_F(Hd44780Test, ShiftsAndDisplayControl) {
  struct Case {
    const char* name;
    std::vector<uint8_t> instructions;
    std::string row0;
    uint8_t address;
  };
  const Case cases[] = {
      {"cursor right (0x17, OLED mode bits)", {0x17}, "ABCDEFGHIJKLMNOP", 0x01},
      {"cursor left", {0x14, 0x14, 0x10}, "ABCDEFGHIJKLMNOP", 0x01},
      {"display left", {0x18}, "BCDEFGHIJKLMNOP ", 0x00},
      {"display right", {0x1C}, " ABCDEFGHIJKLMNO", 0x00},
      {"shift on write", {0x07, 0x90}, "BCDEFGHIJKLMNOPZ", 0x11},  // then 'Z' at 0x10
      {"home undoes the shift", {0x18, 0x18, 0x02}, "ABCDEFGHIJKLMNOP", 0x00},
      {"display off", {0x08}, "                ", 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach_and_init();
    b->bus.text("ABCDEFGHIJKLMNOP");
    // Moves the counter back to 0 without touching text or shift, so each case's expected address
    // counts from there.
    b->bus.command(0x80);
    for (uint8_t i : c.instructions) b->bus.command(i);
    // Applies to the entry mode 0x07 case alone. 'Z' goes to address 0x10 and the write shifts the
    // display left by one, so the window covers 0x01-0x10 and ends in 'Z'.
    if (b->display.controller().shift_on_write()) b->bus.text("Z");
    EXPECT_EQ(b->display.rows()[0], c.row0);
    EXPECT_EQ(b->bus.ready_status(), c.address);
  }
}

// ---------------------------------------------------------------- timing and faults

TEST_F(Hd44780Test, BusyFlagHoldsForTheExecutionTimeExactly) {
  struct Case {
    uint8_t byte;
    bool rs;
    Picoseconds execution;
  };
  const Case cases[] = {
      {0x01, false, 1520 * kMicrosecond},
      {0x02, false, 1520 * kMicrosecond},
      {0x0C, false, 37 * kMicrosecond},
      {'A', true, 37 * kMicrosecond},
  };
  attach_and_init();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
    b->bus.out(c.byte, c.rs);
    // Execution starts at the falling E edge of the second nibble, not when out() returns 1 us
    // later.
    const Picoseconds end = b->bus.last_latch() + c.execution;
    b->bus.enter_read(false);
    // E has to be high on both sides of the end time to see the flag drop, so it rises 600 ns
    // before. Even for the 37 us instructions this lies well after the roughly 3 us spent since
    // the latch.
    b->events.advance_to(end - 600 * kNanosecond);
    b->bus.set(kE, true);
    b->events.advance_to(end - kNanosecond);
    EXPECT_TRUE(b->bus.data_lines() & 0x8);
    b->events.advance_to(end + kNanosecond);
    EXPECT_FALSE(b->bus.data_lines() & 0x8);  // the flag drops while E is still high
    b->bus.set(kE, false);
    b->bus.wait(kMicrosecond);
    // Reads the second half to keep the nibble pairs in step for the next case.
    b->bus.read_half();
    b->bus.leave_read();
  }
}

TEST_F(Hd44780Test, WritingWhileBusyIsAFault) {
  faults_expected = true;
  for (bool honour : {true, false}) {
    SCOPED_TRACE(honour ? "honours the busy flag" : "ignores the busy flag");
    attach_and_init();
    b->bus.honour_busy = honour;
    b->bus.command(0x80);
    b->bus.text("Counter ready");
    // Without polling a byte takes 6 us, two nibbles of 3 us each, so the next one arrives well
    // inside the 37 us of the one before.
    EXPECT_EQ(b->faulted("lcd-busy-transfer"), !honour);
    EXPECT_EQ(b->log.faults().empty(), honour);
    EXPECT_EQ(b->display.rows()[0] == "Counter ready   ", honour);
    b->bus.honour_busy = true;
  }
}

TEST_F(Hd44780Test, StuckBusyShowsTheFlagForEverAndLosesEveryByteUntilItRecovers) {
  faults_expected = true;
  attach_and_init();
  b->bus.command(0x80);
  b->bus.text("before");
  b->display.set_stuck_busy(true);
  // Far longer than the 1520 us of the slowest instruction, so a flag still set can only come from
  // the stuck state.
  b->bus.wait(10 * kMillisecond);
  EXPECT_TRUE(b->display.busy());
  EXPECT_EQ(b->bus.status() & 0x80, 0x80);
  // With polling on, the next command would wait for a flag that never clears.
  b->bus.honour_busy = false;
  b->bus.command(0x80);
  b->bus.text("lost");
  EXPECT_TRUE(b->faulted("lcd-busy-transfer"));
  EXPECT_EQ(b->log.faults().back().detail, "write while busy, stuck busy");
  EXPECT_EQ(b->display.rows()[0], "before          ");

  b->display.set_stuck_busy(false);
  b->bus.honour_busy = true;
  EXPECT_EQ(b->bus.status() & 0x80, 0);
  b->bus.command(0x80);
  b->bus.text("after!");
  EXPECT_EQ(b->display.rows()[0], "after!          ");
}

TEST_F(Hd44780Test, LinesChangingWhileEnableIsHighAreAFault) {
  faults_expected = true;
  struct Case {
    const char* name;
    bool read;
    int pin;
  };
  const Case cases[] = {
      {"RS in a write", false, kRs}, {"R/W in a write", false, kRw}, {"D4 in a write", false, kD4},
      {"D7 in a write", false, kD7}, {"RS in a read", true, kRs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach_and_init();
    if (c.read) b->bus.enter_read(false);
    b->bus.set(kE, true);
    b->bus.wait(kMicrosecond);
    // Inverts whatever level the pin has at this moment, so the line is certain to change while E
    // is high.
    b->bus.set(c.pin, !b->gpioa.level(c.pin));
    b->bus.wait(kMicrosecond);
    b->bus.set(kE, false);
    EXPECT_TRUE(b->faulted("lcd-lines-changed-while-enabled"));
  }
}

// The key sampling turns the data lines into inputs between transfers, with E low.
TEST_F(Hd44780Test, DataLinesChangingWhileEnableIsLowAreIgnored) {
  attach_and_init();
  b->bus.command(0x80);
  b->bus.text("Keys");
  const size_t changes = b->display.history().size();
  b->bus.set(kD4, false);
  b->gpioa.write(kModer, b->gpioa.read(kModer, 4) & ~kDataModeMask, 4);
  b->bus.wait(kMicrosecond);
  // The released lines now show the pulls, so the levels really did change under the module.
  EXPECT_EQ(b->bus.data_lines(), 0x7);  // pull-ups on PA8-PA10, pull-down on PA11
  b->gpioa.write(kModer, b->gpioa.read(kModer, 4) | kDataOutputs, 4);
  b->bus.text("!");
  EXPECT_EQ(b->display.rows()[0], "Keys!           ");
  // The one new snapshot belongs to "!"; the line changes with E low added none.
  EXPECT_EQ(b->display.history().size(), changes + 1);
}

TEST_F(Hd44780Test, EnablePulseShorterThan450NanosecondsIsAFault) {
  faults_expected = true;
  for (Picoseconds width : {449 * kNanosecond, 450 * kNanosecond}) {
    attach_and_init();
    // Set after the start-up, so only the two pulses of the command below have the tested width.
    // 449 ns must fault and 450 ns must not.
    b->bus.enable_high = width;
    b->bus.command(0x80);
    EXPECT_EQ(b->log.faults().empty(), width >= 450 * kNanosecond) << width;
    EXPECT_EQ(b->faulted("lcd-enable-pulse-short"), width < 450 * kNanosecond) << width;
    b->bus.enable_high = kMicrosecond;
  }
}

TEST_F(Hd44780Test, ReadingWithoutReleasingTheDataLinesIsContention) {
  faults_expected = true;
  attach_and_init();
  b->bus.release_lines_for_reads = false;
  // Contention needs drivers that disagree. The idle display answers 0x00, not busy at address 0,
  // so high latches guarantee opposite levels.
  b->gpioa.write(kBsrr, 0xFu << kD4, 4);  // the driver's latches high, the display drives 0
  b->bus.status();
  EXPECT_TRUE(b->faulted("pin-contention"));
}

TEST_F(Hd44780Test, OtherProtocolMisuseIsAFault) {
  faults_expected = true;
  struct Case {
    const char* name;
    std::function<void(DisplayBus&)> misuse;
    const char* code;
  };
  // The mixed pair sends its first half as an instruction and its second as data. 0xA8 sets
  // address 0x28, one past the first line's last cell at 0x27.
  const Case cases[] = {
      {"halves with different RS",
       [](DisplayBus& bus) {
         bus.set(kRs, false);
         bus.nibble(0x80);
         bus.set(kRs, true);
         bus.nibble(0x00);
       },
       "lcd-nibble-pair-mixed"},
      {"unused DDRAM address", [](DisplayBus& bus) { bus.command(0xA8); },
       "lcd-ddram-address-unused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach_and_init();
    c.misuse(b->bus);
    EXPECT_TRUE(b->faulted(c.code));
  }
}

// ---------------------------------------------------------------- absent display, history

TEST_F(Hd44780Test, AbsentDisplayReadsThePullsAndShowsNothing) {
  // The start-up sequence also completes without a module, because the pull-down on D7 ends each
  // busy poll.
  attach_and_init(module(DisplaySize::Size16x2, false));
  b->bus.enter_read(false);
  b->bus.set(kE, true);
  b->bus.wait(kMicrosecond);
  EXPECT_EQ(b->gpioa.read(kIdr, 4) & (1u << kD7), 0u);
  b->bus.set(kE, false);
  b->bus.wait(kMicrosecond);
  b->bus.read_half();
  b->bus.leave_read();
  EXPECT_EQ(b->bus.status(), 0x77);  // PA8-PA10 pulled up, PA11 pulled down
  b->bus.command(0x80);
  b->bus.text("Nobody reads this");
  EXPECT_EQ(b->display.rows(), blank_rows(b->display.geometry()));
  EXPECT_EQ(b->display.history().size(), 1u);
}

// A loose cable: unplugged in the middle of a status read, the module lets go
// of the lines and shows nothing; plugged in again, it is a freshly powered one
// that a new start-up sequence brings up. The history runs on through both.
TEST_F(Hd44780Test, UnpluggedWhileRunningReadsThePullsAndComesBackFreshlyPowered) {
  attach_and_init();
  b->bus.command(0xC0);
  b->bus.text("before");
  b->bus.wait(kMillisecond);
  const size_t shown = b->display.history().size();
  b->bus.enter_read(false);
  b->bus.set(kE, true);
  b->bus.wait(kMicrosecond);
  // The module goes while E is high and it is driving a status half, so the release of the lines
  // is visible immediately.
  b->display.set_present(false);
  const Picoseconds unplugged = b->events.now();
  EXPECT_EQ(b->bus.data_lines(), 0x7) << "released at once: the pulls";
  b->bus.set(kE, false);
  b->bus.wait(kMicrosecond);
  b->bus.leave_read();
  EXPECT_FALSE(b->display.present());
  EXPECT_EQ(b->bus.status(), 0x77);
  b->bus.command(0x80);
  b->bus.text("Nobody reads this");
  EXPECT_EQ(b->display.rows(), blank_rows(b->display.geometry()));
  ASSERT_EQ(b->display.history().size(), shown + 1) << "one blank screen, history kept";
  EXPECT_EQ(b->display.history().back().time, unplugged);

  b->display.set_present(true);
  const Hd44780Controller& c = b->display.controller();
  EXPECT_TRUE(c.eight_bit_interface());
  EXPECT_FALSE(c.display_on());
  // Address 0x40 held the 'b' of "before".
  EXPECT_EQ(c.ddram_at(0x40), ' ') << "DDRAM cleared";
  EXPECT_EQ(c.address_counter(), 0);
  EXPECT_FALSE(b->display.busy());
  // 8-bit: both halves of a status read are the high nibble, here busy and AC 0.
  EXPECT_EQ(b->bus.status(), 0x00);
  EXPECT_EQ(b->display.history().size(), shown + 1) << "still blank: no new screen";
  b->bus.init();
  b->bus.command(0xC0);
  b->bus.text("after");
  EXPECT_EQ(b->display.rows(), with_text(DisplaySize::Size16x2, 1, 0, "after"));
  EXPECT_EQ(b->display.history().front().time, 0u) << "not restarted";
}

// Switching to the state the module is in already changes nothing.
TEST_F(Hd44780Test, PresenceSwitchedToWhatItIsChangesNothing) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "present" : "absent");
    attach_and_init(module(DisplaySize::Size16x2, present));
    b->bus.command(0x80);
    b->bus.text("kept");
    const ScreenRows rows = b->display.rows();
    const size_t shown = b->display.history().size();
    b->display.set_present(present);
    EXPECT_EQ(b->display.rows(), rows);
    EXPECT_EQ(b->display.history().size(), shown);
    // An absent module never received the start-up sequence and is still in its 8-bit power-on
    // state. A present one stays in 4-bit mode, where an unwanted power-on would have put it back
    // to 8.
    EXPECT_EQ(b->display.controller().eight_bit_interface(), !present);
  }
}

TEST_F(Hd44780Test, HistoryRecordsWhenTheRowsChangedAndTellsTheListenerAtOnce) {
  attach_and_init();
  ASSERT_EQ(b->display.history().size(), 1u);  // the init sequence shows nothing
  std::vector<ScreenSnapshot> told;
  b->display.on_change([&](const ScreenSnapshot& s) {
    EXPECT_EQ(s.time, b->events.now()) << "told at the latch";
    told.push_back(s);
  });
  b->bus.command(0x0C);  // display on again: no change of the rows
  b->bus.command(0xC0);
  b->bus.text("H");
  // Taken right after each byte, as the next byte overwrites it.
  const Picoseconds h = b->bus.last_latch();
  b->bus.text("i");
  const Picoseconds i = b->bus.last_latch();
  b->bus.command(0x01);
  const Picoseconds cleared = b->bus.last_latch();
  const std::vector<ScreenSnapshot>& history = b->display.history();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].time, 0u);
  EXPECT_EQ(history[1].time, h);
  EXPECT_EQ(history[1].rows, with_text(DisplaySize::Size16x2, 1, 0, "H"));
  EXPECT_EQ(history[2].time, i);
  EXPECT_EQ(history[2].rows, with_text(DisplaySize::Size16x2, 1, 0, "Hi"));
  // The clear blanks the rows at its latch, not at the end of its 1520 us execution time.
  EXPECT_EQ(history[3].time, cleared);
  EXPECT_EQ(history[3].rows, blank_rows(b->display.geometry()));
  ASSERT_EQ(told.size(), 3u);
  // The listener was added after the initial blank screen was recorded, so its entry k matches
  // history entry k + 1.
  for (size_t k = 0; k < told.size(); ++k) {
    EXPECT_EQ(told[k].time, history[k + 1].time) << k;
    EXPECT_EQ(told[k].rows, history[k + 1].rows) << k;
  }
  b->display.on_change(nullptr);
  b->bus.text("x");
  EXPECT_EQ(told.size(), 3u) << "an empty listener stops the telling";
}

TEST_F(Hd44780Test, ContrastVoltageIsStoredAndDoesNotChangeTheText) {
  attach_and_init();
  b->bus.text("Text");
  // Even 0 V leaves the rows readable: they report the text the controller shows, not how visible
  // it would be.
  for (double volts : {0.0, 0.52, 1.29}) {
    b->display.set_contrast_voltage(volts);
    EXPECT_DOUBLE_EQ(b->display.contrast_volts(), volts);
    EXPECT_EQ(b->display.rows()[0], "Text            ");
  }
}

}  // namespace
}  // namespace sim

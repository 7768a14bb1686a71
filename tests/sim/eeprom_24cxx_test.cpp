// Module tests of the 24Cxx EEPROM model on port B: PB6 (SDA) and PB7 (SCL)
// open-drain outputs with pull-ups, driven by a bit-banging master through
// BSRR and read back through IDR, one line change every 2 us.
#include "eeprom_24cxx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ranges>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "g431_register.h"

namespace sim {
namespace {

// Exercises a simulated 24Cxx EEPROM from both sides: a software I2C master toggles SDA and SCL
// through port registers, while the tests inspect the model's cells, write-cycle records and log.
// The master and the model share one event queue, so time moves on only as lines change or a test
// advances the queue. A write transaction ends in a STOP, which starts a write cycle; until that
// ends the part gives no acknowledge, so tests call wait_ready() or advance the time before the
// next access. Further groups cover page wrap, device addressing, injected faults, writes torn by
// a power cut, image files and access that bypasses the bus.
constexpr uint32_t kModer = offsetof(GPIO_TypeDef, MODER), kOtyper = offsetof(GPIO_TypeDef, OTYPER),
                   kPupdr = offsetof(GPIO_TypeDef, PUPDR), kIdr = offsetof(GPIO_TypeDef, IDR),
                   kBsrr = offsetof(GPIO_TypeDef, BSRR);
constexpr int kSda = Eeprom24cxx::kSdaPin, kScl = Eeprom24cxx::kSclPin;
constexpr Picoseconds kStep = 2 * kMicrosecond;  // a line change and the wait after it
// Has to equal the write cycle a default Eeprom24cxxConfig gives, as tests on a default bus derive
// their deadlines from it.
constexpr Picoseconds kWriteCycle = 5 * kMillisecond;
constexpr uint8_t kDevice = 0xA0;  // block 0, write

using Bytes = std::vector<uint8_t>;

// The controller's side of the bus, as the firmware bit-bangs it.
class BitBangMaster {
 public:
  BitBangMaster(EventQueue& events, GpioPort& port) : events_(events), port_(port) {}

  void configure_lines() {
    // With SDA on pin 6 and SCL on pin 7, `lines` is 0xC0, `fields` covers bits 12 to 15 (0xF000)
    // and `codes` is 0x5000. The value 01 per pin means output in MODER and pull-up in PUPDR, so
    // one constant serves both registers.
    constexpr uint32_t lines = 1u << kSda | 1u << kScl;
    constexpr uint32_t fields = 3u << 2 * kSda | 3u << 2 * kScl;
    constexpr uint32_t codes = 1u << 2 * kSda | 1u << 2 * kScl;  // output / pull-up
    // The mode register comes last: by then the output latches are high, the type is open-drain
    // and the pull-ups are on, so switching to output neither pulls a line low nor drives it high.
    // The read-modify-write steps leave the other pins of the port as they were.
    port_.write(kBsrr, lines, 4);                                // released once outputs
    port_.write(kOtyper, port_.read(kOtyper, 4) | lines, 4);
    port_.write(kPupdr, (port_.read(kPupdr, 4) & ~fields) | codes, 4);
    port_.write(kModer, (port_.read(kModer, 4) & ~fields) | codes, 4);
  }

  // SDA falling while SCL is high is the START. Pulling the clock low first lets SDA rise without
  // looking like a STOP, so the same sequence also works as a repeated START in mid-transaction.
  void start() {
    scl(false);
    sda(true);
    scl(true);
    sda(false);
  }
  // SDA is brought low while the clock is low, so that its rise with SCL high forms the STOP.
  void stop() {
    scl(false);
    sda(false);
    scl(true);
    // Taken before sda(true), because set() changes the line at the current time and only then
    // advances. The stamp is therefore the exact instant of the STOP edge, which the tests compare
    // with the start of the write cycle.
    stopped_at_ = events_.now();
    sda(true);
  }
  // Sends the top `count` bits, most significant first, in three steps per bit; SDA changes only
  // while SCL is low. The clock is left high after the last bit. A count below 8 leaves a byte
  // unfinished: 0x5A with count 3 sends 0, 1, 0.
  void send_bits(uint8_t byte, int count) {
    for (int i = 0; i < count; ++i) {
      scl(false);
      sda((byte << i) & 0x80);
      scl(true);
    }
  }
  bool write_byte(uint8_t byte) {
    send_bits(byte, 8);
    scl(false);
    // Releases SDA for the ninth clock so that the part can pull it low; a low level while SCL is
    // high is the acknowledge. The clock ends low, ready for the next byte or a STOP.
    sda(true);
    scl(true);
    const bool acked = !line(kSda);
    scl(false);
    return acked;
  }
  uint8_t read_byte(bool acknowledge) {
    scl(false);
    // The master has to let go of SDA, or its own low level would mask the bits the part sends.
    // Each bit is sampled with the clock high and shifted in from the right, so the first one ends
    // up in bit 7.
    sda(true);
    uint8_t byte = 0;
    for (int i = 0; i < 8; ++i) {
      scl(true);
      byte = static_cast<uint8_t>(byte << 1 | (line(kSda) ? 1 : 0));
      scl(false);
    }
    // The ninth bit belongs to the master: low asks for another byte, high ends the read. SDA is
    // released afterwards so that the part can drive the next byte.
    sda(!acknowledge);
    scl(true);
    scl(false);
    sda(true);
    return byte;
  }

  // One transaction; true if the part acknowledged every byte.
  bool write(uint8_t device, uint8_t word, const Bytes& data) {
    start();
    // A refused device address skips the word address, but the data bytes are still clocked out
    // and the STOP is still sent, so the bus ends idle either way.
    bool acked = write_byte(device) && write_byte(word);
    // write_byte() stands on the left of && so that a byte is sent even after an earlier one was
    // refused; swapped, the first refusal would cut the transfer short.
    for (uint8_t byte : data) acked = write_byte(byte) && acked;
    stop();
    return acked;
  }
  Bytes read_current(uint8_t device, size_t count) {
    start();
    // Bit 0 of the device byte selects reading. The acknowledge is not looked at, so callers see
    // to it that the part is ready.
    write_byte(device | 1u);
    Bytes bytes;
    // The last byte is answered with no acknowledge, which makes the part release SDA; otherwise
    // it could hold the line low and block the STOP. For a count of 1 the first byte is already
    // the last.
    for (size_t i = 0; i < count; ++i) bytes.push_back(read_byte(i + 1 < count));
    stop();
    return bytes;
  }
  Bytes read(uint8_t device, uint8_t word, size_t count) {
    // The write phase only sets the part's address pointer. No STOP follows it: the START inside
    // read_current() turns the transaction round.
    start();
    write_byte(device);
    write_byte(word);
    return read_current(device, count);  // repeated START
  }
  // Sends no word address and no data, so a poll starts no write cycle and leaves the address
  // pointer alone.
  bool poll(uint8_t device) {
    start();
    const bool acked = write_byte(device);
    stop();
    return acked;
  }
  // A poll timed so that the part decides on its acknowledge at `t`: the
  // falling clock edge after the START (4 steps) and the 8 address bits (3 each).
  bool poll_deciding_at(uint8_t device, Picoseconds t) {
    // 28 steps of 2 us are 56 us, so the poll begins at t - 56 us. The result holds only if the
    // queue has not already passed that time.
    events_.advance_to(t - (4 + 8 * 3) * kStep);
    return poll(device);
  }
  bool wait_ready(uint8_t device) {
    // A poll takes 36 steps, or 72 us: 4 for the START, 24 for the bits, 4 for the acknowledge and
    // 4 for the STOP. 500 of them span 36 ms, well beyond a 5 ms write cycle, and the bound keeps
    // a silent part from hanging the test.
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (poll(device)) return true;
    }
    return false;
  }

  // Reads the level on the wire rather than what the master last wrote, so a low from the part
  // shows even while the master has released the line.
  bool line(int pin) { return (port_.read(kIdr, 4) >> pin) & 1u; }
  Picoseconds stopped_at() const { return stopped_at_; }

 private:
  void scl(bool high) { set(kScl, high); }
  void sda(bool high) { set(kSda, high); }
  void set(int pin, bool high) {
    // The low half of BSRR sets a pin and the high half resets it, so one write moves one line
    // without touching the other: for pin 6, 0x40 releases it and 0x400000 pulls it low.
    port_.write(kBsrr, high ? 1u << pin : 1u << (pin + 16), 4);
    events_.advance_to(events_.now() + kStep);
  }

  EventQueue& events_;
  GpioPort& port_;
  Picoseconds stopped_at_ = 0;
};

// A complete bench: event queue, log, port, EEPROM and master. The members hold references to one
// another, so their declaration order matters: the queue, log and interrupt controller come before
// the context, the context before the port, and the port before the EEPROM and the master.
struct EepromBus {
  explicit EepromBus(Eeprom24cxxConfig config = {}) : eeprom(gpiob, context, config) {
    master.configure_lines();
  }
  // Contents in which every byte holds the low byte of its address.
  void fill_with_addresses() {
    Bytes bytes(eeprom.size());
    // The uint8_t counter wraps after 0xFF, so on parts larger than 256 bytes the pattern repeats
    // in each block: address 0x123 holds 0x23. The cells are set directly, with no bus traffic.
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    eeprom.write_contents(0, bytes);
  }
  Bytes cells(size_t from, size_t count) const {
    // Nothing checks the range here; from + count must not exceed the size of the part.
    const auto begin = eeprom.contents().begin() + static_cast<std::ptrdiff_t>(from);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(count));
  }

  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  GpioPort gpiob{context, 'B', 0xFFFFFEBFu, 0x00000100u, 0};
  Eeprom24cxx eeprom;
  BitBangMaster master{events, gpiob};
};

class EepromTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Turns any fault left in the log into a test failure. A test that provokes a fault on purpose
    // has to check it and clear the log before it ends. Tests that build their own EepromBus do
    // not get this check.
    for (const HardwareRecord& f : bus.log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }
  EepromBus bus;
};

TEST_F(EepromTest, NewPartIsErasedAndIdleLinesReadHigh) {
  EXPECT_EQ(bus.eeprom.contents(), Bytes(256, 0xFF));
  EXPECT_TRUE(bus.master.line(kSda));
  EXPECT_TRUE(bus.master.line(kScl));
}

TEST_F(EepromTest, ByteWriteReadsBackAfterTheWriteCycle) {
  ASSERT_TRUE(bus.master.write(kDevice, 0x21, {0x5A}));
  ASSERT_TRUE(bus.master.wait_ready(kDevice));
  EXPECT_EQ(bus.master.read(kDevice, 0x21, 1), Bytes{0x5A});
  EXPECT_EQ(bus.cells(0x20, 3), (Bytes{0xFF, 0x5A, 0xFF}));
  ASSERT_EQ(bus.eeprom.write_cycles().size(), 1u) << "polls and reads start no write cycle";
  EXPECT_EQ(bus.eeprom.write_cycles()[0].bytes, (std::vector<EepromWrittenByte>{{0x21, 0x5A}}));
}

TEST_F(EepromTest, PageWriteOfEightBytesIsOneWriteCycle) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(bus.master.write(kDevice, 0x10, data));
  const Picoseconds stop = bus.master.stopped_at();
  ASSERT_TRUE(bus.master.wait_ready(kDevice));
  EXPECT_EQ(bus.master.read(kDevice, 0x10, 8), data);
  EXPECT_EQ(bus.cells(0x0F, 10), (Bytes{0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF}));
  ASSERT_EQ(bus.eeprom.write_cycles().size(), 1u);
  const EepromWriteCycle& cycle = bus.eeprom.write_cycles()[0];
  // The cycle begins at the SDA edge of the STOP, not at the end of write(), which returns one
  // step later.
  EXPECT_EQ(cycle.start, stop);
  EXPECT_EQ(cycle.end, cycle.start + kWriteCycle);
  EXPECT_EQ(cycle.bytes.size(), 8u);
  EXPECT_TRUE(cycle.took_effect);
}

struct PageWrapCase {
  EepromPart part;
  uint8_t word;
  Bytes data;
  size_t page_start;
  Bytes page_after;
};

TEST(EepromPageWrap, BytesPastThePageEndWrapToItsStart) {
  // The 24C02 rows use 8-byte pages, the 24C16 row 16-byte ones. Five bytes from 0x0D fill 0x0D to
  // 0x0F with 0, 1, 2, then 3 and 4 land at 0x08 and 0x09. In the first row ten bytes overrun a
  // full page, so 8 and 9 replace 0 and 1.
  const PageWrapCase cases[] = {
      {EepromPart::Part24C02, 0x08, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x08, {8, 9, 2, 3, 4, 5, 6, 7}},
      {EepromPart::Part24C02, 0x0D, {0, 1, 2, 3, 4}, 0x08, {3, 4, 0xFF, 0xFF, 0xFF, 0, 1, 2}},
      {EepromPart::Part24C16,
       0x1E,
       {0, 1, 2},
       0x10,
       {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}},
  };
  for (const PageWrapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << part_name(c.part) << " at " << int{c.word});
    EepromBus bus({.part = c.part});
    ASSERT_TRUE(bus.master.write(kDevice, c.word, c.data));
    // Checked without a wait: contents() shows the new bytes as soon as the STOP is sent, although
    // the write cycle is still running.
    EXPECT_EQ(bus.cells(c.page_start, c.page_after.size()), c.page_after);
    EXPECT_EQ(bus.eeprom.contents()[c.page_start - 1], 0xFF) << "page before untouched";
    EXPECT_EQ(bus.eeprom.contents()[c.page_start + c.page_after.size()], 0xFF)
        << "page after untouched";
    EXPECT_TRUE(bus.log.faults().empty());
  }
}

TEST_F(EepromTest, SequentialReadCrossesPagesAndWrapsAtTheEndOfMemory) {
  bus.fill_with_addresses();
  Bytes across(20);
  std::iota(across.begin(), across.end(), uint8_t{0x05});
  // Twenty bytes from 0x05 end at 0x18 and so enter the pages at 0x08, 0x10 and 0x18. Unlike a
  // write, a read runs on across page limits; it wraps only from 0xFF to 0x00.
  EXPECT_EQ(bus.master.read(kDevice, 0x05, 20), across);
  EXPECT_EQ(bus.master.read(kDevice, 0xFD, 5), (Bytes{0xFD, 0xFE, 0xFF, 0x00, 0x01}));
}

TEST_F(EepromTest, CurrentAddressReadContinuesAfterTheLastAccess) {
  bus.fill_with_addresses();
  EXPECT_EQ(bus.master.read(kDevice, 0x40, 2), (Bytes{0x40, 0x41}));
  EXPECT_EQ(bus.master.read_current(kDevice, 2), (Bytes{0x42, 0x43}));
  ASSERT_TRUE(bus.master.write(kDevice, 0x30, {0xAB}));
  ASSERT_TRUE(bus.master.wait_ready(kDevice));
  // The polls in wait_ready() must not move the address pointer, or this would not return the cell
  // at 0x31, right after the one written.
  EXPECT_EQ(bus.master.read_current(kDevice, 1), Bytes{0x31}) << "after a write: next address";
}

TEST_F(EepromTest, AddressIsNotAcknowledgedDuringTheWriteCycle) {
  ASSERT_TRUE(bus.master.write(kDevice, 0x00, {0x11}));
  const Picoseconds stop = bus.master.stopped_at();
  EXPECT_FALSE(bus.master.poll(kDevice));
  // Puts the decision 1 us before the cycle ends, 4.999 ms after the STOP, where the part still
  // has to refuse.
  EXPECT_FALSE(bus.master.poll_deciding_at(kDevice, stop + kWriteCycle - kMicrosecond));
  EXPECT_TRUE(bus.master.poll_deciding_at(kDevice, stop + kWriteCycle + kMicrosecond));
  EXPECT_EQ(bus.master.read(kDevice, 0x00, 1), Bytes{0x11});
}

TEST(EepromWriteCycleTime, IsConfigurable) {
  EepromBus bus({.write_cycle = 2 * kMillisecond});
  ASSERT_TRUE(bus.master.write(kDevice, 0x00, {0x11}));
  const Picoseconds stop = bus.master.stopped_at();
  EXPECT_FALSE(bus.master.poll_deciding_at(kDevice, stop + 2 * kMillisecond - kMicrosecond));
  EXPECT_TRUE(bus.master.poll_deciding_at(kDevice, stop + 2 * kMillisecond + kMicrosecond));
}

TEST(Eeprom24c16, BlockBitsAddressTheUpperBlocks) {
  EepromBus bus({.part = EepromPart::Part24C16});
  for (uint8_t block = 1; block < 8; ++block) {
    // Device bits 1 to 3 carry address bits 8 to 10 on this part: block 3 gives 0xA6 and, with
    // word 0x80, address 0x380.
    const uint8_t device = static_cast<uint8_t>(kDevice | block << 1);
    // The write to the previous block keeps the whole part busy, so the next block has to be
    // polled before it can be written.
    ASSERT_TRUE(bus.master.wait_ready(device));
    ASSERT_TRUE(bus.master.write(device, 0x80, {static_cast<uint8_t>(0x10 + block)}));
  }
  ASSERT_TRUE(bus.master.wait_ready(kDevice));
  EXPECT_EQ(bus.eeprom.contents()[0x080], 0xFF) << "block 0 untouched";
  for (uint8_t block = 1; block < 8; ++block) {
    SCOPED_TRACE(testing::Message() << "block " << int{block});
    EXPECT_EQ(bus.eeprom.contents()[block * 256u + 0x80], 0x10 + block);
    const uint8_t device = static_cast<uint8_t>(kDevice | block << 1);
    EXPECT_EQ(bus.master.read(device, 0x80, 1), Bytes{static_cast<uint8_t>(0x10 + block)});
  }
  EXPECT_TRUE(bus.log.faults().empty());
}

struct DeviceAddressCase {
  EepromPart part;
  uint8_t chip_select;
  uint8_t device;
  uint8_t word;
  int address;  // where the byte lands; -1: not acknowledged
};

TEST(EepromDeviceAddress, ChipSelectPinsAndBlockBits) {
  // Bits 1 to 3 of the device byte are chip select or block bits, depending on the size. With pins
  // 4 on the 24C08, 0xAE carries 111: the top bit matches the pin and the other two pick block 3,
  // so word 0x56 lands at 0x356. 0xA6 has that top bit clear and gets no answer. 0xB0 fails on its
  // upper four bits, which must be 1010.
  const DeviceAddressCase cases[] = {
      {EepromPart::Part24C01, 0, 0xA0, 0x85, 0x05},  // 7-bit word address
      {EepromPart::Part24C02, 0, 0xA0, 0x12, 0x12}, {EepromPart::Part24C02, 0, 0xA2, 0x12, -1},
      {EepromPart::Part24C02, 0, 0xB0, 0x12, -1},   {EepromPart::Part24C02, 5, 0xAA, 0x12, 0x12},
      {EepromPart::Part24C02, 5, 0xA0, 0x12, -1},   {EepromPart::Part24C04, 0, 0xA2, 0x34, 0x134},
      {EepromPart::Part24C04, 0, 0xA4, 0x34, -1},   {EepromPart::Part24C08, 4, 0xAE, 0x56, 0x356},
      {EepromPart::Part24C08, 4, 0xA6, 0x56, -1},   {EepromPart::Part24C16, 0, 0xA6, 0xFF, 0x3FF},
  };
  for (const DeviceAddressCase& c : cases) {
    SCOPED_TRACE(testing::Message() << part_name(c.part) << " pins " << int{c.chip_select}
                                    << " device " << int{c.device});
    EepromBus bus({.part = c.part, .chip_select = c.chip_select});
    EXPECT_EQ(bus.master.write(c.device, c.word, {0x42}), c.address >= 0);
    // A refused address must leave no write cycle behind, even though write() still clocks out the
    // data byte.
    ASSERT_EQ(bus.eeprom.write_cycles().size(), c.address >= 0 ? 1u : 0u);
    if (c.address >= 0) EXPECT_EQ(bus.eeprom.contents()[c.address], 0x42);
  }
}

// What the master sees under one injected fault: whether bytes are acknowledged, whether the data
// reaches the cells, and the level of the released clock line.
struct FaultCase {
  const char* name;
  Eeprom24cxxFaults faults;
  bool acknowledges;
  bool stores;
  bool scl_reads_high;
};

TEST(EepromFaults, EachFaultAndItsRepair) {
  const FaultCase cases[] = {
      {"absent", {.absent = true}, false, false, true},
      {"writes fail", {.writes_fail = true}, true, false, true},
      {"SCL held low", {.scl_held_low = true}, false, false, false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    EepromBus bus({.faults = c.faults});
    EXPECT_EQ(bus.master.line(kScl), c.scl_reads_high);
    EXPECT_EQ(bus.master.write(kDevice, 0x07, {0x99}), c.acknowledges);
    // A part with failing writes still goes through a write cycle and would refuse the poll while
    // busy. Waiting a full cycle leaves the fault itself as the only reason for a missing
    // acknowledge.
    bus.events.advance_to(bus.events.now() + kWriteCycle);
    EXPECT_EQ(bus.master.poll(kDevice), c.acknowledges);
    EXPECT_EQ(bus.eeprom.contents()[0x07], c.stores ? 0x99 : 0xFF);
    EXPECT_TRUE(bus.log.faults().empty()) << "a stuck clock is no contention";

    // An empty fault set clears every fault, and the same part has to work again without being
    // rebuilt or powered up anew.
    bus.eeprom.set_faults({});
    EXPECT_TRUE(bus.master.line(kScl));
    ASSERT_TRUE(bus.master.wait_ready(kDevice));
    EXPECT_TRUE(bus.master.write(kDevice, 0x07, {0x99}));
    EXPECT_EQ(bus.eeprom.contents()[0x07], 0x99);
  }
}

TEST_F(EepromTest, FailingWritesAreRecordedWithoutEffect) {
  bus.eeprom.set_faults({.writes_fail = true});
  ASSERT_TRUE(bus.master.write(kDevice, 0x00, {1, 2}));
  ASSERT_EQ(bus.eeprom.write_cycles().size(), 1u);
  EXPECT_FALSE(bus.eeprom.write_cycles()[0].took_effect);
  EXPECT_EQ(bus.cells(0, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(EepromTest, StopInsideAByteIsAFaultAndStartsNoWriteCycle) {
  bus.master.start();
  bus.master.write_byte(kDevice);
  bus.master.write_byte(0x00);
  bus.master.write_byte(0x77);
  // The byte 0x77 is complete and waiting, but the STOP comes in the middle of the next one, so
  // not even 0x77 is written.
  bus.master.send_bits(0x5A, 3);
  bus.master.stop();
  ASSERT_EQ(bus.log.faults().size(), 1u);
  EXPECT_EQ(bus.log.faults()[0].code, "i2c-start-stop-in-byte");
  // Without this, TearDown() would report the expected fault as a failure.
  bus.log.clear();
  EXPECT_TRUE(bus.eeprom.write_cycles().empty());
  EXPECT_TRUE(bus.master.poll(kDevice)) << "the STOP took effect: the bus is idle again";
}

TEST_F(EepromTest, RepeatedStartDropsAnUnfinishedPage) {
  bus.master.start();
  bus.master.write_byte(kDevice);
  bus.master.write_byte(0x00);
  bus.master.write_byte(0x77);
  // read_current() opens with a START where the STOP would have been. Only a STOP commits the
  // page, so 0x77 is dropped and the cells stay erased.
  EXPECT_EQ(bus.master.read_current(kDevice, 1), Bytes{0xFF});
  EXPECT_TRUE(bus.eeprom.write_cycles().empty());
  EXPECT_EQ(bus.eeprom.contents()[0], 0xFF);
}

TEST_F(EepromTest, PowerOnEndsTheWriteCycleAndKeepsTheContents) {
  ASSERT_TRUE(bus.master.write(kDevice, 0x03, {0x33}));
  bus.eeprom.power_on();
  // No time has passed beyond the write itself, so without power_on() the part would still be busy
  // and refuse this poll.
  EXPECT_TRUE(bus.master.poll(kDevice));
  EXPECT_EQ(bus.master.read(kDevice, 0x03, 1), Bytes{0x33});
}

TEST_F(EepromTest, UnpoweredPartIgnoresTheBus) {
  bus.eeprom.power_off();
  EXPECT_FALSE(bus.master.write(kDevice, 0x00, {0x01}));
  bus.master.start();
  // Half an address byte followed by a STOP. TearDown() confirms that the unpowered part logs no
  // fault for it, and the write after power_on() shows that no half-received state is left.
  bus.master.send_bits(kDevice, 4);
  bus.master.stop();  // would be misplaced for a powered part
  bus.eeprom.power_on();
  EXPECT_TRUE(bus.master.write(kDevice, 0x00, {0x01}));
  EXPECT_EQ(bus.eeprom.write_cycles().size(), 1u);
}

// A write cycle cut by a power loss: the page written over bytes that held
// their addresses, the supply cut at a fraction of the cycle.
class EepromTornWrite : public ::testing::Test {
 protected:
  static constexpr uint8_t kPage = 0x20;
  // Differs from the old contents (0x20 to 0x27) at each offset, which is what lets new_bytes()
  // tell a programmed byte from an old one.
  static inline const Bytes kNew = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

  // Writes `data` at kPage and cuts the supply `fraction` of the cycle after
  // its start; the bytes of the page afterwards.
  Bytes cut_at(double fraction, uint64_t seed = 1, const Bytes& data = kNew) {
    EepromBus bus;
    bus.eeprom.set_seed(seed);
    bus.fill_with_addresses();
    EXPECT_TRUE(bus.master.write(kDevice, kPage, data));
    const Picoseconds start = bus.eeprom.write_cycles().back().start;
    bus.events.advance_to(
        std::max(bus.events.now(), start + static_cast<Picoseconds>(fraction * kWriteCycle)));
    bus.eeprom.power_off();
    notes_ = bus.log.notes();
    EXPECT_TRUE(bus.log.faults().empty());
    EXPECT_EQ(bus.cells(kPage - 1, 1), Bytes{kPage - 1}) << "the page before is untouched";
    EXPECT_EQ(bus.cells(kPage + 8, 1), Bytes{kPage + 8}) << "the page after is untouched";
    bus.eeprom.power_on();
    // Reads the page over the bus after power returns, to show that the torn state is what the
    // firmware would find.
    EXPECT_EQ(bus.master.read(kDevice, kPage, 8), bus.cells(kPage, 8)) << "read as it was left";
    return bus.cells(kPage, 8);
  }

  // The offsets in the page of the bytes that hold their new value; a failure
  // for a byte that holds neither.
  static std::set<int> new_bytes(const Bytes& page, const Bytes& data = kNew) {
    std::set<int> taken;
    for (int i = 0; i < 8; ++i) {
      if (page[i] == data[i]) {
        taken.insert(i);
      } else {
        EXPECT_EQ(page[i], kPage + i) << "byte " << i << " is neither old nor new";
      }
    }
    return taken;
  }

  std::vector<HardwareRecord> notes_;
};

// n bytes, byte k programmed at (k + 1) / (n + 1) of the cycle: a cut at the
// fraction f leaves floor(9 f) of the eight new, and a note names the others.
TEST_F(EepromTornWrite, TheShareOfNewBytesFollowsTheInstantWithinTheCycle) {
  // The fractions sit close to the steps: 9 * 0.1 is 0.9 and leaves none new, 9 * 0.12 is 1.08 and
  // gives one, 9 * 0.78 is 7.02 and gives seven. The count stops at eight, so 1.0 and 2.0 find the
  // cycle complete.
  const std::pair<double, size_t> cases[] = {{0.0, 0},  {0.1, 0},  {0.12, 1}, {0.5, 4},
                                             {0.78, 7}, {0.95, 8}, {1.0, 8},  {2.0, 8}};
  for (const auto& [fraction, taken] : cases) {
    SCOPED_TRACE(testing::Message() << "cut at " << fraction << " of the cycle");
    const std::set<int> now_new = new_bytes(cut_at(fraction));
    EXPECT_EQ(now_new.size(), taken);
    std::string left_old;
    for (int i = 0; i < 8; ++i) {
      // The note lists addresses in decimal and ascending order, each after a space: page 0x20
      // gives numbers from 32 to 39.
      if (!now_new.contains(i)) left_old += " " + std::to_string(kPage + i);
    }
    if (left_old.empty()) {
      EXPECT_TRUE(notes_.empty()) << "nothing was left old";
    } else {
      ASSERT_EQ(notes_.size(), 1u);
      EXPECT_EQ(notes_[0].code, "eeprom-write-torn");
      EXPECT_EQ(notes_[0].detail, "write cycle cut, bytes left old at" + left_old);
    }
  }
}

// One order per cycle: a later cut keeps every byte an earlier one had taken.
TEST_F(EepromTornWrite, ALaterCutKeepsWhatAnEarlierOneTook) {
  std::set<int> before;
  for (int ninth = 0; ninth <= 9; ++ninth) {
    // Cuts halfway between two programming instants, away from rounding at the edges: ninth 3 is
    // 0.389 of the cycle and leaves three bytes new. Ninth 9 lies past the end. The seed stays at
    // its default, so all cuts share one order.
    const std::set<int> taken = new_bytes(cut_at((ninth + 0.5) / 9.0));
    EXPECT_TRUE(std::ranges::includes(taken, before)) << "cut in ninth " << ninth;
    before = taken;
  }
  EXPECT_EQ(before.size(), 8u);
}

// Which bytes come first is the seed's: not always the same ones, nor in address order.
TEST_F(EepromTornWrite, TheSeedDecidesWhichBytesComeFirst) {
  std::set<std::set<int>> halves;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    const std::set<int> half = new_bytes(cut_at(0.5, seed));
    EXPECT_EQ(half.size(), 4u);
    halves.insert(half);
    EXPECT_EQ(new_bytes(cut_at(0.5, seed)), half) << "the same seed tears the same way";
  }
  // A fixed order would give a single set of four over the eight seeds; more than two distinct
  // sets show that the seed really changes the choice.
  EXPECT_GT(halves.size(), 2u);
}

TEST_F(EepromTornWrite, OnlyTheBytesTheCycleWasGivenCanTear) {
  const Bytes two = {0xB1, 0xB2};
  EepromBus bus;
  bus.fill_with_addresses();
  ASSERT_TRUE(bus.master.write(kDevice, kPage + 3, two));
  // With two bytes the programming instants are at 1/3 and 2/3 of the cycle, so a cut at 1/10
  // comes before both. The note names 35 and 36 (0x23 and 0x24) and leaves out the six bytes that
  // were not part of the write.
  bus.events.advance_to(bus.eeprom.write_cycles().back().start + kWriteCycle / 10);
  bus.eeprom.power_off();
  EXPECT_EQ(bus.cells(kPage, 8), (Bytes{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}))
      << "cut in the first third of a two-byte cycle: both old";
  ASSERT_EQ(bus.log.notes().size(), 1u);
  EXPECT_EQ(bus.log.notes()[0].detail, "write cycle cut, bytes left old at 35 36");
}

TEST_F(EepromTornWrite, ACutWriteThatFailedAnywayLeavesTheCellsAndNotesNothing) {
  EepromBus bus({.faults = {.writes_fail = true}});
  bus.fill_with_addresses();
  ASSERT_TRUE(bus.master.write(kDevice, kPage, kNew));
  bus.events.advance_to(bus.events.now() + kWriteCycle / 2);
  bus.eeprom.power_off();
  EXPECT_EQ(bus.cells(kPage, 1), Bytes{kPage});
  // The cells would have stayed old even without the cut, so there is no torn write to report.
  EXPECT_TRUE(bus.log.notes().empty());
}

class EepromImageTest : public EepromTest {
 protected:
  // The test's own name goes into the file name, so tests running side by side do not share a
  // file, and a leftover from an earlier run is removed. Only the latest path is remembered for
  // TearDown(), so a test should stick to one name.
  std::filesystem::path temp_file(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::path(testing::TempDir()) /
            (std::string(info->name()) + "_" + name + ".bin");
    std::filesystem::remove(path_);
    return path_;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, so the fault check of the base
    // class still runs.
    std::filesystem::remove(path_, ignored);
    EepromTest::TearDown();
  }
  std::filesystem::path path_;
};

TEST_F(EepromImageTest, RoundTripThroughAFile) {
  const auto path = temp_file("image");
  // Six bytes from 250 reach the last cell, 255. The image is then saved while the bus write to
  // 0x0F is still in its cycle, and must contain that byte already.
  bus.eeprom.write_contents(250, Bytes{1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(bus.master.write(kDevice, 0x0F, {0x55}));
  bus.eeprom.save_image(path);
  EXPECT_EQ(std::filesystem::file_size(path), 256u);

  EepromBus other;
  other.eeprom.load_image(path);
  EXPECT_EQ(other.eeprom.contents(), bus.eeprom.contents());
  EXPECT_EQ(other.master.read(kDevice, 0x0F, 1), Bytes{0x55});
}

TEST_F(EepromImageTest, MissingOrEmptyFileIsAFreshPart) {
  for (const bool created : {false, true}) {
    SCOPED_TRACE(created ? "empty file" : "missing file");
    const auto path = temp_file("fresh");
    if (created) std::ofstream(path, std::ios::binary).flush();
    // Leaves old data in the cells, so the test shows that loading erases the part rather than
    // merely leaving it alone.
    bus.eeprom.write_contents(0, Bytes{0, 1, 2});
    bus.eeprom.load_image(path);
    EXPECT_EQ(bus.eeprom.contents(), Bytes(256, 0xFF));
  }
}

TEST_F(EepromImageTest, WrongSizeIsRefusedNamingTheFileAndBothSizes) {
  for (const size_t size : {1u, 255u, 257u, 512u}) {
    SCOPED_TRACE(size);
    const auto path = temp_file("wrong");
    std::ofstream(path, std::ios::binary) << std::string(size, '\0');
    // The image files hold only zeros, so a 0x12 that survives shows that the size is checked
    // before any cell is changed.
    bus.eeprom.write_contents(0, Bytes{0x12});
    try {
      bus.eeprom.load_image(path);
      ADD_FAILURE() << "an image of " << size << " bytes loaded into a 24C02";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      for (const std::string& part : {path.string(), std::to_string(size) + " bytes",
                                      std::string("expected 256"), std::string("24C02")})
        EXPECT_NE(message.find(part), std::string::npos) << message << " lacks " << part;
    }
    EXPECT_EQ(bus.eeprom.contents()[0], 0x12) << "contents kept";
  }
}

TEST(EepromContents, WriteOutsideThePartThrows) {
  EepromBus bus({.part = EepromPart::Part24C01});
  // The 24C01 has 128 bytes: two bytes from 127 would need address 128, while one byte just fits.
  EXPECT_THROW(bus.eeprom.write_contents(127, Bytes{1, 2}), std::out_of_range);
  EXPECT_NO_THROW(bus.eeprom.write_contents(127, Bytes{1}));
}

// Access without the bus: one write cycle per page touched, nothing at all
// where the part would not answer or the bytes run past its end.
TEST(EepromCells, WrittenPageByPageAndRefusedWhereTheBusGetsNoAnswer) {
  EepromBus bus;
  // Four bytes from 0x0E cross the page limit at 0x10 and so take two cycles of two bytes. Where a
  // single bus write would wrap within its page, this call carries on into the next.
  ASSERT_TRUE(bus.eeprom.write_cells(0x0E, Bytes{1, 2, 3, 4}));
  ASSERT_EQ(bus.eeprom.write_cycles().size(), 2u);
  EXPECT_EQ(bus.eeprom.write_cycles()[0].bytes,
            (std::vector<EepromWrittenByte>{{0x0E, 1}, {0x0F, 2}}));
  EXPECT_EQ(bus.eeprom.write_cycles()[1].bytes,
            (std::vector<EepromWrittenByte>{{0x10, 3}, {0x11, 4}}));
  Bytes read(4);
  ASSERT_TRUE(bus.eeprom.read_cells(0x0E, read));
  EXPECT_EQ(read, (Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(bus.eeprom.busy());

  // 0xFF is a valid address, but the second byte has no cell, so the whole call is refused and
  // nothing is written.
  EXPECT_FALSE(bus.eeprom.write_cells(0xFF, Bytes{9, 9}));
  EXPECT_FALSE(bus.eeprom.read_cells(0xFF, read));
  bus.eeprom.set_faults({.absent = true});
  EXPECT_FALSE(bus.eeprom.write_cells(0x00, Bytes{9}));
  EXPECT_FALSE(bus.eeprom.read_cells(0x0E, read));
  // set_faults() replaces the whole set, so the part is present again. The call reports success
  // because the part would acknowledge, yet the cells keep 1 and 2.
  bus.eeprom.set_faults({.writes_fail = true});
  EXPECT_TRUE(bus.eeprom.write_cells(0x0E, Bytes{9}));
  EXPECT_EQ(bus.cells(0x0E, 2), (Bytes{1, 2}));
  // Two cycles from the first write and one from the failing write; the refused calls add none.
  EXPECT_EQ(bus.eeprom.write_cycle_count(), 3u);
}

TEST(EepromParts, NamesForTheCommandLine) {
  // Lower case is accepted on input, while part_name() returns the upper-case form. An unknown
  // part gives nullopt, not an exception.
  EXPECT_EQ(part_from_name("24c16"), EepromPart::Part24C16);
  EXPECT_EQ(part_from_name("24C32"), std::nullopt);
  EXPECT_EQ(part_name(EepromPart::Part24C04), "24C04");
}

}  // namespace
}  // namespace sim

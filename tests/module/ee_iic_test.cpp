// The EEPROM accessors of G431_ee_iic against the 24Cxx model, bit by bit on
// PB6/PB7: page splitting, acknowledge polling, block bits, zero-length
// transfers, the byte order of typed values, and a part that is absent, holds
// SCL low or fails its writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <utility>

#include "G431_ee_iic.h"
#include "eeprom_board.h"

namespace {

using eeprom_test::Bytes;
using eeprom_test::EepromBoard;
using sim::EepromPart;
using sim::kMillisecond;

using Range = std::pair<uint16_t, uint16_t>;  // first and last address of one write cycle

// Neighbouring bytes differ by 37, and since 37 is odd no value repeats within 256 bytes. A
// shifted, swapped or doubled byte thus shows up in a comparison.
Bytes pattern(size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + 37 * i);
  return bytes;
}

std::vector<Range> cycle_ranges(const sim::Eeprom24cxx& eeprom) {
  std::vector<Range> ranges;
  for (const auto& cycle : eeprom.write_cycles()) {
    // Only the ends of a cycle are kept, so the tests compare the cells separately to see that the
    // bytes between were written too. A cycle without bytes would have no front or back to read.
    ranges.emplace_back(cycle.bytes.front().address, cycle.bytes.back().address);
  }
  return ranges;
}

class EepromAccess : public ::testing::Test {
 protected:
  // Must come first in a test, since board() and eeprom() dereference the optional that is filled
  // here. Each test chooses its part this way, and a second call would replace the board with a
  // new one.
  void fit(sim::Eeprom24cxxConfig config = {}) {
    board_.emplace(config);
    board_->power_on_for_calls();
  }
  EepromBoard& board() { return *board_; }
  sim::Eeprom24cxx& eeprom() { return board_->eeprom(); }

  // Taking the bytes by value gives the firmware call a writable buffer even when the test's data
  // is const. The result is the accessor's status, which these tests expect to be 0 on success and
  // 1 when the part does not answer.
  uint8_t write_block(uint16_t address, Bytes bytes) {
    return board().status_of(
        [&] { return ee_write_n(address, bytes.data(), static_cast<uint16_t>(bytes.size())); });
  }

  // The size of the buffer sets how many bytes are asked for, so the caller has to size it
  // beforehand.
  uint8_t read_block(uint16_t address, Bytes& bytes) {
    return board().status_of(
        [&] { return ee_read_n(address, bytes.data(), static_cast<uint16_t>(bytes.size())); });
  }

  void TearDown() override {
    // Runs after each test, so a fault noted by the board fails even a test whose own checks
    // passed. The guard covers a test that ended before fitting a board.
    if (board_) EXPECT_EQ(board_->faults(), "");
  }

 private:
  std::optional<EepromBoard> board_;
};

// ---------------------------------------------------------------- page splitting
struct PageCase {
  std::string name;
  EepromPart part;
  uint16_t address;
  uint16_t count;
  // The expected split, one range per write cycle in order. Twenty bytes from address 3 fill 3 to
  // 7 (5 bytes), 8 to 15 (8 bytes) and 16 to 22 (7 bytes).
  std::vector<Range> cycles;
};

// EepromAccess is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class PageSplitting : public EepromAccess, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageSplitting, EachPageIsOneWriteCycleAndTheBytesLandWhereAsked) {
  const PageCase& c = GetParam();
  fit({.part = c.part});
  const Bytes data = pattern(c.count, 0x11);

  ASSERT_EQ(write_block(c.address, data), 0);
  EXPECT_EQ(cycle_ranges(eeprom()), c.cycles);
  EXPECT_EQ(board().cells(c.address, c.count), data);
  // The cells on either side must still be erased, which catches a write that is one byte too long
  // or wraps within its page. Address 0 has no cell before it, and a write ending at the last
  // cell, such as one byte at 255 of 256, has none after it.
  if (c.address > 0) EXPECT_EQ(eeprom().contents()[c.address - 1], 0xFF);
  if (c.address + c.count < eeprom().size()) {
    EXPECT_EQ(eeprom().contents()[c.address + c.count], 0xFF);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PageSplitting,
    ::testing::Values(
        PageCase{"FourBytesAt14", EepromPart::Part24C02, 14, 4, {{14, 15}, {16, 17}}},
        PageCase{"EightBytesAt16", EepromPart::Part24C02, 16, 8, {{16, 23}}},
        PageCase{"OneByteAtTheEnd", EepromPart::Part24C02, 255, 1, {{255, 255}}},
        PageCase{"TwentyBytesAt3", EepromPart::Part24C02, 3, 20, {{3, 7}, {8, 15}, {16, 22}}},
        // multi_byte is 8: a 16-byte page of the larger parts is still written in halves
        PageCase{"SixteenBytesOn24C16", EepromPart::Part24C16, 32, 16, {{32, 39}, {40, 47}}},
        PageCase{"AcrossABlock", EepromPart::Part24C16, 0x1FC, 8, {{0x1FC, 0x1FF}, {0x200, 0x203}}},
        PageCase{"LastBlock", EepromPart::Part24C16, 0x7FE, 2, {{0x7FE, 0x7FF}}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- acknowledge polling
TEST_F(EepromAccess, EveryPageWaitsForTheWriteCycleOfThePageBefore) {
  fit();
  // 24 bytes from address 0 make three pages of 8, hence the three cycles expected below.
  ASSERT_EQ(write_block(0, pattern(24, 1)), 0);
  const auto& cycles = eeprom().write_cycles();
  ASSERT_EQ(cycles.size(), 3u);
  EXPECT_GE(cycles[1].start, cycles[0].end);
  EXPECT_GE(cycles[2].start, cycles[1].end);
}

TEST_F(EepromAccess, AReadRightAfterAWaitsForTheWriteCycleAndReturnsTheNewContents) {
  fit();
  uint32_t value = 0;
  // Both start as failures, so an access that never ran cannot pass for a success.
  uint8_t write_status = 1;
  uint8_t read_status = 1;
  // Both accesses share one run, so the read follows the write directly and meets the part while
  // its write cycle is still going on.
  board().run([&] {
    write_status = ee_write_uint32(40, 0xA1B2C3D4u);
    read_status = ee_read_uint32(40, &value);
  });
  EXPECT_EQ(write_status, 0);
  EXPECT_EQ(read_status, 0);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  EXPECT_GE(board().counter().now(), eeprom().write_cycles().back().end);
}

TEST_F(EepromAccess, APartBusyPastThePollingWritesTheFirstPageOnlyAndReportsNoAnswer) {
  fit({.write_cycle = 100 * kMillisecond});  // longer than the 500 polling attempts
  const Bytes data = pattern(16, 7);

  // The first page is accepted and starts the 100 ms cycle. Polling for the second page gives up
  // after about 24 ms, so the call returns 1 with the first 8 bytes already stored: a failed write
  // can be a partial one.
  EXPECT_EQ(write_block(0, data), 1);
  EXPECT_EQ(cycle_ranges(eeprom()), (std::vector<Range>{{0, 7}}));
  EXPECT_EQ(board().cells(0, 8), Bytes(data.begin(), data.begin() + 8));
  EXPECT_EQ(board().cells(8, 8), Bytes(8, 0xFF));
}

// ---------------------------------------------------------------- block bits
TEST_F(EepromAccess, AddressesAbove255PutTheirUpperBitsIntoTheDeviceAddress) {
  fit({.part = EepromPart::Part24C16});
  // Several of these share their low byte: 0x0FF, 0x1FF and 0x7FF end in 0xFF, 0x2A5 and 0x5A5 in
  // 0xA5. If the upper bits were lost, these would fall on the same cell.
  const std::vector<uint16_t> addresses = {0x0FF, 0x100, 0x1FF, 0x2A5, 0x5A5, 0x7FF};
  for (size_t i = 0; i < addresses.size(); ++i) {
    const uint16_t address = addresses[i];
    SCOPED_TRACE(address);
    // A value of 0xFF would look like an erased cell in the count below, and 0x00 would become
    // 0xFF when inverted. For 0x100 the sum is 769, or 0x301, which leaves 0x01.
    const uint8_t value = static_cast<uint8_t>(address * 3 + 1);  // never 0x00 or 0xFF here
    EXPECT_EQ(board().status_of([&] { return ee_write_uint8(address, value); }), 0);
    EXPECT_EQ(eeprom().contents()[address], value);
    EXPECT_EQ(std::ranges::count_if(eeprom().contents(), [](uint8_t b) { return b != 0xFF; }),
              static_cast<long>(i + 1))
        << "a byte landed at another address too";

    // The cell is changed behind the firmware's back, so the read has to fetch it from the part
    // and cannot succeed by returning the value just written. The inverted value is not 0xFF
    // either, which keeps the count right for the next address.
    board().set_cells(address, {static_cast<uint8_t>(~value)});
    uint8_t read = 0;
    EXPECT_EQ(board().status_of([&] { return ee_read_uint8(address, &read); }), 0);
    EXPECT_EQ(read, static_cast<uint8_t>(~value));
  }
}

TEST_F(EepromAccess, Address0x1FFIsDeviceByte0xA2WithWordAddress0xFF) {
  // A 24C02 with A0 tied high answers to 0xA2 only.
  fit({.part = EepromPart::Part24C02, .chip_select = 1});
  EXPECT_EQ(board().status_of([] { return ee_write_uint8(0x1FF, 0x5A); }), 0);
  EXPECT_EQ(eeprom().contents()[0xFF], 0x5A);
  // Without the block bit the device byte is 0xA0, which this part does not answer, although the
  // word address 0xFF is the same as before.
  EXPECT_EQ(board().status_of([] { return ee_write_uint8(0x0FF, 0x5A); }), 1)
      << "0xA0 must find no part";
}

// ---------------------------------------------------------------- zero length
TEST_F(EepromAccess, ZeroLengthTransfersMakeNoBusTraffic) {
  fit();
  Bytes buffer = {1, 2, 3};
  const uint32_t changes = board().line_changes();
  // The two accessors differ here: a read of no bytes reports 1, a write of no bytes reports 0.
  // Callers that pass a computed length depend on this.
  EXPECT_EQ(board().status_of([&] { return ee_read_n(5, buffer.data(), 0); }), 1);
  EXPECT_EQ(board().status_of([&] { return ee_write_n(5, buffer.data(), 0); }), 0);
  EXPECT_EQ(board().line_changes(), changes);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3}));
  EXPECT_TRUE(eeprom().write_cycles().empty());
}

TEST_F(EepromAccess, ALongReadIsOneTransactionAcrossPages) {
  fit();
  const Bytes stored = pattern(40, 3);
  // The cells are filled directly, so the result does not depend on the write accessors. Addresses
  // 4 to 43 cross five boundaries of 8 bytes.
  board().set_cells(4, stored);
  Bytes read(40, 0);
  EXPECT_EQ(read_block(4, read), 0);
  EXPECT_EQ(read, stored);
}

// ---------------------------------------------------------------- typed values
enum class Width { U8, U16, U32, Double };

struct TypedCase {
  const char* what;
  Width width;
  uint16_t address;
  uint64_t value;  // the integer, or the bits of the double
  // The expected cells in rising address order; the length also says how many cells are compared.
  Bytes stored;
};

uint8_t write_typed(const TypedCase& c) {
  switch (c.width) {
    case Width::U8:
      return ee_write_uint8(c.address, static_cast<uint8_t>(c.value));
    case Width::U16:
      return ee_write_uint16(c.address, static_cast<uint16_t>(c.value));
    case Width::U32:
      return ee_write_uint32(c.address, static_cast<uint32_t>(c.value));
    case Width::Double:
      return ee_write_double(c.address, std::bit_cast<double>(c.value));
  }
  // Reached only with a value outside the enum. Being nonzero, it fails the caller's check for
  // status 0.
  return 0xEE;
}

// The status of the read is dropped. Each variable starts at 0, a value that no case stores, so a
// read that delivers nothing still fails the comparison. Doubles are compared by their bits, which
// makes the check exact.
uint64_t read_typed(const TypedCase& c) {
  switch (c.width) {
    case Width::U8: {
      uint8_t v = 0;
      ee_read_uint8(c.address, &v);
      return v;
    }
    case Width::U16: {
      uint16_t v = 0;
      ee_read_uint16(c.address, &v);
      return v;
    }
    case Width::U32: {
      uint32_t v = 0;
      ee_read_uint32(c.address, &v);
      return v;
    }
    case Width::Double: {
      double v = 0.0;
      ee_read_double(c.address, &v);
      return std::bit_cast<uint64_t>(v);
    }
  }
  return 0;
}

TEST_F(EepromAccess, TypedValuesAreStoredLeastSignificantByteFirst) {
  // The address ranges do not overlap, as all cases run on one board without clearing it. The
  // negative offsets pass as two's complement: -25 is 0xFFFFFFE7, so 0xE7 comes first.
  const std::vector<TypedCase> cases = {
      {"byte", Width::U8, 129, 0x14, {0x14}},
      {"16 bits", Width::U16, 130, 0x1234, {0x34, 0x12}},
      {"32 bits", Width::U32, 32, 1000, {0xE8, 0x03, 0x00, 0x00}},
      {"32 bits, all bytes differ", Width::U32, 36, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {"offset -1", Width::U32, 80, static_cast<uint32_t>(-1), {0xFF, 0xFF, 0xFF, 0xFF}},
      {"offset -25", Width::U32, 84, static_cast<uint32_t>(-25), {0xE7, 0xFF, 0xFF, 0xFF}},
      {"double 170 MHz",
       Width::Double,
       16,
       std::bit_cast<uint64_t>(170000000.0),
       {0x00, 0x00, 0x00, 0x00, 0xFD, 0x43, 0xA4, 0x41}},
      {"double -1.5",
       Width::Double,
       24,
       std::bit_cast<uint64_t>(-1.5),
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xBF}},
  };
  fit();
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(board().status_of([&] { return write_typed(c); }), 0);
    EXPECT_EQ(board().cells(c.address, c.stored.size()), c.stored);
    uint64_t read = 0;
    board().run([&] { read = read_typed(c); });
    EXPECT_EQ(read, c.value);
  }
}

// ---------------------------------------------------------------- faults
struct SilentCase {
  std::string name;
  sim::Eeprom24cxxFaults faults;
  // Upper limit in simulated time for one access, checked for the read and the write separately.
  sim::Picoseconds longest_access;
};

class SilentPart : public EepromAccess, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentPart, AccessesReportNoAnswerSoonAndChangeNothing) {
  const SilentCase& c = GetParam();
  fit();
  board().set_cells(40, {0x01, 0x02, 0x03, 0x04});
  eeprom().set_faults(c.faults);

  // A marker that differs from the stored cells: a failed read must leave the caller's variable as
  // it was, so a default set beforehand survives.
  uint32_t value = 0xCAFEF00D;
  sim::Picoseconds begin = board().counter().now();
  EXPECT_EQ(board().status_of([&] { return ee_read_uint32(40, &value); }), 1);
  EXPECT_LT(board().counter().now() - begin, c.longest_access);
  EXPECT_EQ(value, 0xCAFEF00Du);

  begin = board().counter().now();
  EXPECT_EQ(board().status_of([] { return ee_write_uint32(40, 0x55667788u); }), 1);
  EXPECT_LT(board().counter().now() - begin, c.longest_access);
  EXPECT_EQ(board().cells(40, 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_TRUE(eeprom().write_cycles().empty());

  eeprom().set_faults({});  // the part comes back: the next access works
  EXPECT_EQ(board().status_of([&] { return ee_read_uint32(40, &value); }), 0);
  // The cells 01 02 03 04 come back with the lowest address as the lowest byte, which also shows
  // that the failed write left nothing behind.
  EXPECT_EQ(value, 0x04030201u);
}

INSTANTIATE_TEST_SUITE_P(Faults, SilentPart,
                         ::testing::Values(
                             // 500 polling attempts of 47 bus delays: about 24 ms
                             SilentCase{"Absent", {.absent = true}, 40 * kMillisecond},
                             // one bounded wait for the clock, then the access gives up
                             SilentCase{"SclHeldLow", {.scl_held_low = true}, 3 * kMillisecond}),
                         [](const auto& info) { return info.param.name; });

TEST_F(EepromAccess, FailingWritesAreAcknowledgedButReadBackTheOldContents) {
  fit();
  board().set_cells(130, {0x64, 0x00});
  eeprom().set_faults({.writes_fail = true});
  uint16_t value = 0;
  // The part acknowledges the bytes, so the accessor reports 0 although nothing was stored. Only
  // reading back reveals it: the cells still hold 0x64, 0x00, which is 100 and not 250.
  EXPECT_EQ(board().status_of([] { return ee_write_uint16(130, 250); }), 0);
  EXPECT_EQ(board().status_of([&] { return ee_read_uint16(130, &value); }), 0);
  EXPECT_NE(value, 250);
  EXPECT_EQ(value, 100);
}

}  // namespace

// The parameter layout of G431_ee_save_recall in the EEPROM model: what the
// first start writes on an erased part, what later starts load, the single
// store functions, and a damaged or missing EEPROM. The start-up cases run the
// whole firmware from power-on; the settings in RAM are read, never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>

#include "G431_F1_messung_reg.h"
#include "G431_ee_save_recall.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"
#include "eeprom_board.h"
#include "parameter_layout.h"

namespace {

using eeprom_test::Bytes;
using namespace parameter_layout;
using eeprom_test::EepromBoard;
using sim::kMillisecond;

// One simulated second has to be long enough for the start-up to finish with the EEPROM, yet short
// enough that the splash is still up, since the width test reads the splash row at this moment.
constexpr sim::Picoseconds kThroughTheLoading = 1000 * kMillisecond;  // splash still showing

// Marker and every slot from `image_of` (defaults or changed).
void store_image(EepromBoard& board, Bytes Slot::*image_of) {
  // The marker goes in together with the slots so that the start-up meets a part already set up;
  // on an erased part it writes marker and defaults itself.
  board.set_cells(kMarker, {kMarkerValue});
  for (const Slot& slot : layout()) board.set_cells(slot.address, slot.*image_of);
}

// Each slot's reader is compared with the decoded bytes of the chosen image. Slots without a
// reader are skipped, so this check says nothing about them.
void expect_ram_holds(Bytes Slot::*image_of) {
  for (const Slot& slot : layout()) {
    if (slot.ram) EXPECT_EQ(slot.ram(), value_of(slot.*image_of)) << slot.setting;
  }
}

// ---------------------------------------------------------------- start-up
TEST(ParameterStart, FirstStartOnAnErasedPartWritesTheMarkerThenEveryDefaultInOrder) {
  EepromBoard board;
  board.power_on_and_run(kThroughTheLoading);

  std::vector<uint16_t> written;
  // Taking only the first address of each cycle also demands one cycle per slot: a value split
  // over two cycles would add an address and fail the comparison.
  for (const auto& cycle : board.eeprom().write_cycles()) written.push_back(cycle.bytes[0].address);
  std::vector<uint16_t> expected = {kMarker};
  for (const Slot& slot : layout()) expected.push_back(slot.address);
  EXPECT_EQ(written, expected);

  // The whole part is compared, so a stray byte outside the slots shows up too.
  EXPECT_EQ(board.eeprom().contents(), default_image(board.eeprom().size()));
  EXPECT_EQ(board.faults(), "");
}

TEST(ParameterStart, ASecondStartLoadsTheStoredSettingsAndWritesNothing) {
  EepromBoard board;
  board.power_on_and_run(kThroughTheLoading);
  // auto makes a copy here, which the second start cannot change.
  const auto first_image = board.eeprom().contents();
  // The log of write cycles runs on over the power cycle, so the second start is judged by the
  // count not growing rather than by an empty log.
  const size_t cycles = board.eeprom().write_cycles().size();
  board.counter().power_off();

  board.power_on_and_run(kThroughTheLoading);
  EXPECT_EQ(board.eeprom().write_cycles().size(), cycles);
  EXPECT_EQ(board.eeprom().contents(), first_image);
  expect_ram_holds(&Slot::defaults);
  EXPECT_EQ(board.faults(), "");
}

TEST(ParameterStart, EveryStoredSettingIsLoaded) {
  EepromBoard board;
  store_image(board, &Slot::changed);
  board.power_on_and_run(kThroughTheLoading);
  expect_ram_holds(&Slot::changed);
  EXPECT_TRUE(board.eeprom().write_cycles().empty());
  EXPECT_EQ(board.faults(), "");
}

struct WidthCase {
  std::string name;
  uint8_t stored_width;
  std::string splash_line1;
};

class StoredWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StoredWidth, TheStartUpScreenUsesTheStoredWidth) {
  sim::InstrumentConfig config;
  config.display.size = sim::DisplaySize::Size20x4;
  EepromBoard board({}, config);
  store_image(board, &Slot::defaults);
  // Must follow store_image, which fills every slot and would put the default back.
  board.set_cells(132, {GetParam().stored_width});
  board.power_on_and_run(kThroughTheLoading);
  EXPECT_EQ(lcd_breite, GetParam().stored_width);
  EXPECT_EQ(board.counter().display().rows().at(0), GetParam().splash_line1);
}

// The display has 20 columns in both cases, so both rows are 20 characters long. Only the centring
// follows the stored width: (16 - 4) / 2 = 6 leading blanks for the four letters, against (20 - 4)
// / 2 = 8.
INSTANTIATE_TEST_SUITE_P(Widths, StoredWidth,
                         ::testing::Values(WidthCase{"Sixteen", 16, "      vesk          "},
                                           WidthCase{"Twenty", 20, "        vesk        "}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- missing EEPROM
class SilentEepromStart : public ::testing::TestWithParam<sim::Eeprom24cxxFaults> {};

TEST_P(SilentEepromStart, TheCounterRunsOnItsDefaults) {
  EepromBoard board({.faults = GetParam()});
  // Runs past the splash, because the switch to the external clock checked below comes later in
  // the start-up.
  board.power_on_and_run(4000 * kMillisecond);
  expect_ram_holds(&Slot::defaults);
  EXPECT_EQ(board.eeprom().contents(), Bytes(board.eeprom().size(), 0xFF));
  EXPECT_STREQ(board.counter().clock_state().source, "pll-hse") << "the start-up went on";
  EXPECT_EQ(board.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, SilentEepromStart,
                         ::testing::Values(sim::Eeprom24cxxFaults{.absent = true},
                                           sim::Eeprom24cxxFaults{.scl_held_low = true}),
                         [](const auto& info) {
                           // Whatever is not absent is named SclHeldLow. A third fault needs its
                           // own name here, as test names within a suite must be unique.
                           return std::string(info.param.absent ? "Absent" : "SclHeldLow");
                         });

// ---------------------------------------------------------------- damaged contents
TEST(ParameterStart, ValuesOutOfRangeAreKeptAndBoundedWhereUsed) {
  EepromBoard board;
  store_image(board, &Slot::defaults);
  board.set_cells(128, {200});        // baudraten_index past the table
  board.set_cells(137, {7});          // anzeige_funktion
  // Stored low byte first: 100000 is 0x000186A0, so cells 88 to 91 hold A0 86 01 00.
  board.set_cells(88, le32(100000));  // abgleich_zeit_intern, the internal reference is active
  board.set_cells(40, le32(99));      // F1_stellen
  board.set_cells(48, le32(0));       // F1_upm_divisor
  // Copied after the damage is in place, so any repair written back would differ from it.
  const auto image = board.eeprom().contents();

  board.power_on_and_run(4000 * kMillisecond);
  EXPECT_EQ(board.eeprom().contents(), image) << "nothing is repaired in the EEPROM";
  // Repaired in RAM only: the image comparison above shows that cell 137 still holds 7.
  EXPECT_EQ(anzeige_funktion, 0) << "the one value repaired on loading";
  EXPECT_EQ(baudraten_index, 200);
  EXPECT_EQ(abgleich_zeit_intern, 100000u);
  // The bound acts on the derived filter length, while abgleich_zeit_intern itself keeps 100000.
  EXPECT_EQ(gps_fil_laenge, 1800) << "the 1-PPS filter holds 1800 entries";
  EXPECT_EQ(F1_stellen, 99u);
  EXPECT_EQ(F1_upm_divisor, 0u);
  EXPECT_STREQ(board.counter().clock_state().source, "pll-hse") << "the start-up went on";
  EXPECT_EQ(board.faults(), "");
}

// ---------------------------------------------------------------- single settings
class SingleSetting : public ::testing::Test {
 protected:
  // No firmware start-up runs here, so the part stays erased and the write log holds only what the
  // test's own calls cause.
  SingleSetting() { board_.power_on_for_calls(); }

  // Every byte the write cycles so far programmed, with its address.
  std::vector<std::pair<uint16_t, uint8_t>> written_cells() const {
    // Flattening drops the cycle boundaries: four bytes give the same list whether written in one
    // cycle or in four.
    std::vector<std::pair<uint16_t, uint8_t>> cells;
    for (const auto& cycle : board_.eeprom().write_cycles()) {
      for (const auto& byte : cycle.bytes) cells.emplace_back(byte.address, byte.value);
    }
    return cells;
  }

  EepromBoard board_;
};

// ram and ram_expected are matched by index and must be equally long. The readers are functions so
// that the settings are read after the call, not when the case is built.
struct StoreCase {
  std::string name;
  std::function<void()> call;
  std::vector<std::pair<uint16_t, uint8_t>> cells;  // every byte written, in order
  std::vector<std::pair<const char*, std::function<int64_t()>>> ram;
  std::vector<int64_t> ram_expected;
};

// SingleSetting is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class StoreFunction : public SingleSetting, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreFunction, WritesItsSlotOnlyAndSetsItsSetting) {
  const StoreCase& c = GetParam();
  board_.run(c.call);
  EXPECT_EQ(written_cells(), c.cells);
  for (size_t i = 0; i < c.ram.size(); ++i) {
    EXPECT_EQ(c.ram[i].second(), c.ram_expected[i]) << c.ram[i].first;
  }
}

// The two offset cases share these three readers, so each also shows that the other reference's
// offset stays 0.
const std::pair<const char*, std::function<int64_t()>> kF1Offset{"F1_offset",
                                                                 [] { return F1_offset; }};
const std::pair<const char*, std::function<int64_t()>> kIntern{"Fintern_offset",
                                                               [] { return Fintern_offset; }};
const std::pair<const char*, std::function<int64_t()>> kExtern{"Fextern_offset",
                                                               [] { return Fextern_offset; }};

// -25 is 0xFFFFFFE7 in 32 bits, stored low byte first as E7 FF FF FF. The LED time has no setting
// to check, only its two bytes, 0x64 and 0x00, which make 100.
INSTANTIATE_TEST_SUITE_P(
    Stores, StoreFunction,
    ::testing::Values(
        StoreCase{"OffsetOfTheInternalReference",
                  [] { speicher_akt_offset(-25); },
                  {{80, 0xE7}, {81, 0xFF}, {82, 0xFF}, {83, 0xFF}},
                  {kF1Offset, kIntern, kExtern},
                  {-25, -25, 0}},
        StoreCase{"OffsetOfTheExternalReference",
                  [] {
                    // The active reference decides where the same store call lands: cells 84 to 87
                    // and Fextern_offset instead of 80 to 83 and Fintern_offset. F1_offset follows
                    // in both cases.
                    aktiviere_referenz(1);
                    speicher_akt_offset(-25);
                  },
                  {{84, 0xE7}, {85, 0xFF}, {86, 0xFF}, {87, 0xFF}},
                  {kF1Offset, kIntern, kExtern},
                  {-25, 0, -25}},
        StoreCase{"BaudRateIndex",
                  [] { schreibe_baudraten_index(2); },
                  {{128, 0x02}},
                  {{"baudraten_index", [] { return baudraten_index; }}},
                  {2}},
        StoreCase{"Contrast",
                  [] { schreibe_kontrast(55); },
                  {{129, 55}},
                  {{"lcd_kontrast", [] { return lcd_kontrast; }}},
                  {55}},
        StoreCase{"LedTime", [] { schreibe_led_zeit(); }, {{130, 0x64}, {131, 0x00}}, {}, {}}),
    [](const auto& info) { return info.param.name; });

struct BaudCase {
  uint8_t stored_index;
  uint32_t divider;  // at 170 MHz
};

class StoredBaudRate : public SingleSetting, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(StoredBaudRate, LoadingAppliesTheRateOfAValidIndexAndTheStartRateOtherwise) {
  // The marker can stay unset, because the load function is called directly and not through the
  // start-up.
  board_.set_cells(128, {GetParam().stored_index});
  uint32_t divider = 0;
  board_.run([&] {
    // Sets the start rate first, which an invalid index must leave in the divider.
    init_usart2();
    lese_baudraten_index();
    divider = USART2->BRR;
  });
  EXPECT_EQ(divider, GetParam().divider);
  EXPECT_EQ(baudraten_index, GetParam().stored_index) << "the setting keeps what was stored";
  EXPECT_EQ(board_.faults(), "");
}

// Index 6 still has its own divider, while 7 and 200 fall back to 1475. Index 4 gives 1475 as
// well, so it cannot tell loading from falling back; 0, 2 and 6 can.
INSTANTIATE_TEST_SUITE_P(Indices, StoredBaudRate,
                         ::testing::Values(BaudCase{0, 17708}, BaudCase{2, 4427}, BaudCase{4, 1475},
                                           BaudCase{6, 664}, BaudCase{7, 1475},
                                           BaudCase{200, 1475}),
                         [](const auto& info) {
                           return "Index" + std::to_string(info.param.stored_index);
                         });

}  // namespace

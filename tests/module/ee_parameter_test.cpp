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

namespace {

using eeprom_test::Bytes;
using eeprom_test::EepromBoard;
using sim::kMillisecond;

constexpr sim::Picoseconds kThroughTheLoading = 1000 * kMillisecond;  // splash still showing

Bytes le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
Bytes le64(double d) {
  const auto bits = std::bit_cast<uint64_t>(d);
  Bytes bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(bits >> (8 * i)));
  return bytes;
}
uint64_t value_of(const Bytes& bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i > 0; --i) v = (v << 8) | bytes[i - 1];
  return v;
}

// One slot of the layout: its default image (the worked contents), another
// valid image, and the firmware's value in RAM as the same bits.
struct Slot {
  const char* setting;
  uint16_t address;
  Bytes defaults;
  Bytes changed;
  std::function<uint64_t()> ram;  // empty: not kept in RAM after start-up
};

uint64_t bits(double d) {
  return std::bit_cast<uint64_t>(d);
}

// In the order the first start writes them: F1, F2, then the general group.
const std::vector<Slot>& layout() {
  static const std::vector<Slot> slots = {
      {"F1_taktfrequenz", 16, Bytes(8, 0x00), le64(170000000.0), {}},
      {"F1_messzeit", 32, {0xE8, 0x03, 0x00, 0x00}, le32(250), [] { return F1_messzeit; }},
      {"F1_timeout", 36, {0x88, 0x13, 0x00, 0x00}, le32(3000), [] { return F1_timeout; }},
      {"F1_stellen", 40, le32(8), le32(10), [] { return F1_stellen; }},
      {"F1_faktor", 44, le32(1), le32(64), [] { return F1_faktor; }},
      {"F1_upm_divisor", 48, le32(1), le32(2), [] { return F1_upm_divisor; }},
      {"Fintern_offset",
       80,
       {0x00, 0x00, 0x00, 0x00},
       {0xE7, 0xFF, 0xFF, 0xFF},
       [] { return uint32_t(Fintern_offset); }},
      {"Fextern_offset", 84, le32(0), le32(1234), [] { return uint32_t(Fextern_offset); }},
      {"abgleich_zeit_intern", 88, le32(100), le32(30), [] { return abgleich_zeit_intern; }},
      {"abgleich_zeit_extern",
       92,
       {0x58, 0x02, 0x00, 0x00},
       le32(900),
       [] { return abgleich_zeit_extern; }},
      {"F2_taktfrequenz", 24, Bytes(8, 0x00), le64(-1.5), [] { return bits(F2_taktfrequenz); }},
      {"F2_messzeit", 52, le32(666), le32(2000), [] { return F2_messzeit; }},
      {"F2_timeout", 56, le32(5000), le32(7000), [] { return F2_timeout; }},
      {"F2_stellen", 60, le32(8), le32(0), [] { return F2_stellen; }},
      {"F2_faktor", 64, le32(1), le32(99998), [] { return F2_faktor; }},
      {"F2_upm_divisor", 68, le32(1), le32(60), [] { return F2_upm_divisor; }},
      {"lcd_kontrast", 129, {0x14}, {50}, [] { return lcd_kontrast; }},
      {"baudraten_index", 128, {0x04}, {2}, [] { return baudraten_index; }},
      {"led_ein_zeit", 130, {0x64, 0x00}, {0xFA, 0x00}, [] { return led_ein_zeit; }},
      {"lcd_breite", 132, {0x10}, {20}, [] { return lcd_breite; }},
      {"gps_aktiv", 133, {0}, {1}, [] { return gps_aktiv; }},
      {"ser_ausgabe_kanal", 134, {1}, {3}, [] { return ser_ausgabe_kanal; }},
      {"F1_vorteiler_aktiv", 135, {0}, {1}, [] { return F1_vorteiler_aktiv; }},
      {"F2_vorteiler_aktiv", 136, {0}, {1}, [] { return F2_vorteiler_aktiv; }},
      {"anzeige_funktion", 137, {0}, {2}, [] { return anzeige_funktion; }},
      {"anzeige_format", 139, {0}, {2}, [] { return anzeige_format; }},
      {"nur_MHz", 141, {0}, {1}, [] { return nur_MHz; }},
      {"F1_reg_modus", 142, {0x04}, {1}, [] { return F1_reg_modus; }},
  };
  return slots;
}

constexpr uint16_t kMarker = 15;

// Marker and every slot from `image_of` (defaults or changed).
void store_image(EepromBoard& board, Bytes Slot::*image_of) {
  board.set_cells(kMarker, {0x55});
  for (const Slot& slot : layout()) board.set_cells(slot.address, slot.*image_of);
}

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
  for (const auto& cycle : board.eeprom().write_cycles()) written.push_back(cycle.bytes[0].address);
  std::vector<uint16_t> expected = {kMarker};
  for (const Slot& slot : layout()) expected.push_back(slot.address);
  EXPECT_EQ(written, expected);

  Bytes image(board.eeprom().size(), 0xFF);  // addresses outside the layout stay erased
  image[kMarker] = 0x55;
  for (const Slot& slot : layout()) {
    std::ranges::copy(slot.defaults, image.begin() + slot.address);
  }
  EXPECT_EQ(board.eeprom().contents(), image);
  EXPECT_EQ(board.faults(), "");
}

TEST(ParameterStart, ASecondStartLoadsTheStoredSettingsAndWritesNothing) {
  EepromBoard board;
  board.power_on_and_run(kThroughTheLoading);
  const auto first_image = board.eeprom().contents();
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
  board.set_cells(132, {GetParam().stored_width});
  board.power_on_and_run(kThroughTheLoading);
  EXPECT_EQ(lcd_breite, GetParam().stored_width);
  EXPECT_EQ(board.counter().display().rows().at(0), GetParam().splash_line1);
}

INSTANTIATE_TEST_SUITE_P(Widths, StoredWidth,
                         ::testing::Values(WidthCase{"Sixteen", 16, "      vesk          "},
                                           WidthCase{"Twenty", 20, "        vesk        "}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- missing EEPROM
class SilentEepromStart : public ::testing::TestWithParam<sim::Eeprom24cxxFaults> {};

TEST_P(SilentEepromStart, TheCounterRunsOnItsDefaults) {
  EepromBoard board({.faults = GetParam()});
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
                           return std::string(info.param.absent ? "Absent" : "SclHeldLow");
                         });

// ---------------------------------------------------------------- damaged contents
TEST(ParameterStart, ValuesOutOfRangeAreKeptAndBoundedWhereUsed) {
  EepromBoard board;
  store_image(board, &Slot::defaults);
  board.set_cells(128, {200});        // baudraten_index past the table
  board.set_cells(137, {7});          // anzeige_funktion
  board.set_cells(88, le32(100000));  // abgleich_zeit_intern, the internal reference is active
  board.set_cells(40, le32(99));      // F1_stellen
  board.set_cells(48, le32(0));       // F1_upm_divisor
  const auto image = board.eeprom().contents();

  board.power_on_and_run(4000 * kMillisecond);
  EXPECT_EQ(board.eeprom().contents(), image) << "nothing is repaired in the EEPROM";
  EXPECT_EQ(anzeige_funktion, 0) << "the one value repaired on loading";
  EXPECT_EQ(baudraten_index, 200);
  EXPECT_EQ(abgleich_zeit_intern, 100000u);
  EXPECT_EQ(gps_fil_laenge, 1800) << "the 1-PPS filter holds 1800 entries";
  EXPECT_EQ(F1_stellen, 99u);
  EXPECT_EQ(F1_upm_divisor, 0u);
  EXPECT_STREQ(board.counter().clock_state().source, "pll-hse") << "the start-up went on";
  EXPECT_EQ(board.faults(), "");
}

// ---------------------------------------------------------------- single settings
class SingleSetting : public ::testing::Test {
 protected:
  SingleSetting() { board_.power_on_for_calls(); }

  // Every byte the write cycles so far programmed, with its address.
  std::vector<std::pair<uint16_t, uint8_t>> written_cells() const {
    std::vector<std::pair<uint16_t, uint8_t>> cells;
    for (const auto& cycle : board_.eeprom().write_cycles()) {
      for (const auto& byte : cycle.bytes) cells.emplace_back(byte.address, byte.value);
    }
    return cells;
  }

  EepromBoard board_;
};

struct StoreCase {
  std::string name;
  std::function<void()> call;
  std::vector<std::pair<uint16_t, uint8_t>> cells;  // every byte written, in order
  std::vector<std::pair<const char*, std::function<int64_t()>>> ram;
  std::vector<int64_t> ram_expected;
};

class StoreFunction : public SingleSetting, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreFunction, WritesItsSlotOnlyAndSetsItsSetting) {
  const StoreCase& c = GetParam();
  board_.run(c.call);
  EXPECT_EQ(written_cells(), c.cells);
  for (size_t i = 0; i < c.ram.size(); ++i) {
    EXPECT_EQ(c.ram[i].second(), c.ram_expected[i]) << c.ram[i].first;
  }
}

const std::pair<const char*, std::function<int64_t()>> kF1Offset{"F1_offset",
                                                                 [] { return F1_offset; }};
const std::pair<const char*, std::function<int64_t()>> kIntern{"Fintern_offset",
                                                               [] { return Fintern_offset; }};
const std::pair<const char*, std::function<int64_t()>> kExtern{"Fextern_offset",
                                                               [] { return Fextern_offset; }};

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
  board_.set_cells(128, {GetParam().stored_index});
  uint32_t divider = 0;
  board_.run([&] {
    init_usart2();
    lese_baudraten_index();
    divider = USART2->BRR;
  });
  EXPECT_EQ(divider, GetParam().divider);
  EXPECT_EQ(baudraten_index, GetParam().stored_index) << "the setting keeps what was stored";
  EXPECT_EQ(board_.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Indices, StoredBaudRate,
                         ::testing::Values(BaudCase{0, 17708}, BaudCase{2, 4427}, BaudCase{4, 1475},
                                           BaudCase{6, 664}, BaudCase{7, 1475},
                                           BaudCase{200, 1475}),
                         [](const auto& info) {
                           return "Index" + std::to_string(info.param.stored_index);
                         });

}  // namespace

// The parameter layout of G431_ee_save_recall in the EEPROM model: what the
// first start writes on an erased part, what later starts load, the single
// store functions, and a damaged or missing EEPROM. The start-up cases run the
// whole firmware from power-on; the settings in RAM are read, never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>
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
// The marker last: a start cut short by a power loss leaves none, and the next
// start stores every default again.
TEST(ParameterStart, FirstStartOnAnErasedPartWritesEveryDefaultInOrderThenTheMarker) {
  EepromBoard board;
  board.power_on_and_run(kThroughTheLoading);

  std::vector<uint16_t> written;
  for (const auto& cycle : board.eeprom().write_cycles()) written.push_back(cycle.bytes[0].address);
  std::vector<uint16_t> expected;
  for (const Slot& slot : layout()) expected.push_back(slot.address);
  expected.push_back(kMarker);
  EXPECT_EQ(written, expected);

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
// One byte out of range is kept (but anzeige_funktion) and bounded where it is
// used; more bytes out of range, as a torn write leaves them, load as the default.
TEST(ParameterStart, OneByteOutOfRangeIsKeptWiderValuesLoadAsTheirDefaults) {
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
  EXPECT_EQ(anzeige_funktion, 0) << "the one byte repaired on loading";
  EXPECT_EQ(baudraten_index, 200) << "kept; the port runs at the start rate";
  EXPECT_EQ(abgleich_zeit_intern, 100u);
  EXPECT_EQ(gps_fil_laenge, 100) << "the filter follows the default";
  EXPECT_EQ(F1_stellen, 8u);
  EXPECT_EQ(F1_upm_divisor, 1u);
  EXPECT_STREQ(board.counter().clock_state().source, "pll-hse") << "the start-up went on";
  EXPECT_EQ(board.faults(), "");
}

// ---------------------------------------------------------------- torn slots
// A write cut by a power loss leaves a slot with some bytes of the value it
// held and the rest of the value being written. Every such mix of two values
// the writers store, for each bounded setting of more than one byte: the
// start-up loads the mix where it lies within the setting's bounds, and the
// setting's default where it does not; the EEPROM keeps what it holds.
struct StoredPair {
  uint32_t held;
  uint32_t written;
};

// Pairs whose mixes leave the bounds where any can: the upper bound and 255
// (a high byte of the first over a low 0xFF), 256 and 255 (0 and 511).
std::vector<StoredPair> pairs_for(const parameter_table::Setting& setting) {
  const uint32_t highest = setting.allowed.back().max;
  std::vector<StoredPair> pairs;
  for (const StoredPair& p : {StoredPair{highest, 255}, StoredPair{256, 255},
                              StoredPair{highest, setting.allowed.front().min}}) {
    if (p.held != p.written && setting.allows(p.held) && setting.allows(p.written))
      pairs.push_back(p);
  }
  return pairs;
}

// The value whose byte i comes from `written` where bit i of `mask` is set.
uint32_t mix(StoredPair pair, unsigned mask) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t from = (mask >> i) & 1u ? pair.written : pair.held;
    value |= from & (0xFFu << (8 * i));
  }
  return value;
}

const parameter_table::Setting& setting_named(const std::string& name) {
  for (const auto& s : parameter_table::settings())
    if (s.name == name) return s;
  throw std::invalid_argument("no setting " + name);
}

// The mixes of a pair, one per choice of bytes.
std::vector<uint32_t> mixes(const parameter_table::Setting& setting, StoredPair pair) {
  std::vector<uint32_t> values;
  for (unsigned mask = 0; mask < (1u << setting.slot->width); ++mask)
    values.push_back(mix(pair, mask));
  return values;
}

// The settings a torn write can leave outside their bounds (the digit counts,
// one byte of value, cannot).
std::vector<std::string> tearable_settings() {
  std::vector<std::string> names;
  for (const auto& s : parameter_table::settings()) {
    if (!s.slot || s.slot->width == 1 || s.allowed.empty() || !s.ram) continue;
    for (const StoredPair& pair : pairs_for(s)) {
      if (std::ranges::any_of(mixes(s, pair), [&](uint32_t v) { return !s.allows(v); })) {
        names.emplace_back(s.name);
        break;
      }
    }
  }
  return names;
}

class TornSlot : public ::testing::TestWithParam<std::string> {};

TEST_P(TornSlot, LoadsWithinItsBoundsOrAsItsDefault) {
  const parameter_table::Setting& setting = setting_named(GetParam());
  for (const StoredPair& pair : pairs_for(setting)) {
    for (const uint32_t torn : mixes(setting, pair)) {
      SCOPED_TRACE(testing::Message()
                   << pair.held << " partly overwritten by " << pair.written << ": " << torn);
      sim::InstrumentConfig config;
      config.eeprom_past_the_bus = true;
      EepromBoard board({}, config);
      store_image(board, &Slot::defaults);
      Bytes slot = le32(torn);
      slot.resize(setting.slot->width);
      board.set_cells(setting.slot->address, slot);
      const auto image = board.eeprom().contents();
      board.power_on_for_calls();
      board.run([] { lade_einstellungen(); });
      const bool within = setting.allows(torn);
      EXPECT_EQ(setting.ram(), within ? torn : parameter_table::default_value(setting));
      EXPECT_EQ(board.eeprom().contents(), image) << "the EEPROM keeps what it holds";
      for (const auto& other : parameter_table::settings()) {
        if (other.slot && other.ram && other.name != GetParam())
          EXPECT_EQ(other.ram(), parameter_table::default_value(other)) << other.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, TornSlot, ::testing::ValuesIn(tearable_settings()),
                         [](const auto& info) { return info.param; });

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

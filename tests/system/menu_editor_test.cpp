// Every editor of the settings menu, driven with the keys from power-on: its
// title and value texts at their columns, up and down at both ends, "C"
// bringing back the value at entry, "D" storing at the setting's slot (or not,
// where an unchanged value is not stored) and leading to the next editor.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "menu_counter.h"
#include "menu_screens.h"

namespace menu_system {
namespace {

struct KeyStep {
  char key;
  std::string row2;  // line 2 after the key
};

// A row has to suit both tests: its steps are played twice from the same entry value, and the last
// step must show taken_value. That value differs from entry_value in every row, because the first
// test expects a write even from editors that leave unchanged values unstored.
struct EditorCase {
  const char* name;
  // Where the default is not the wanted entry value, commands such as ".24999A" or EEPROM bytes
  // such as those at address 84 supply it.
  MenuStart start;
  // The number of editors passed depends on the start state: path(kF1, 4) reaches the RPM divisor
  // with the prescaler off, but the factor after ".1G", which adds that editor to the ring.
  std::string path;
  const char* title;
  std::string entry;  // line 2 on entry
  const char* setting;
  int64_t entry_value;
  // A key repeated with the same text shows that the value stops there: from 24999, "A" gives
  // 25000 and the next "A" still 25000. In GateBottom the entry value 0 lies below the range, and
  // "B" raises it to 1.
  std::vector<KeyStep> steps;
  int64_t taken_value;    // after the steps and "D"
  bool stores_unchanged;  // "D" at once writes the slot all the same
  // The skip rule reads the value just taken, so switching the prescaler on leads to kFactor,
  // while leaving it off leads to kRpm through next_unchanged.
  sim::ScreenRows next;   // the editor "D" leads to
  // Where "D" at once leads, if the skip rule then reads another value.
  std::optional<sim::ScreenRows> next_unchanged = std::nullopt;
};

// GoogleTest finds this overload through the namespace of EditorCase and prints the row's name
// instead of the bytes of the struct.
void PrintTo(const EditorCase& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const std::vector<EditorCase> kEditors = {
    {"GateTop", {".24999A"}, path(kF1, 0), "  F1 Messzeit  ", number_at5(24999), "F1_messzeit", 24999,
     {{'A', number_at5(25000)}, {'A', number_at5(25000)}}, 25000, false, kTimeout},
    {"GateBottom", {".0A"}, path(kF1, 0), "  F1 Messzeit  ", number_at5(0), "F1_messzeit", 0,
     {{'B', number_at5(1)}, {'B', number_at5(1)}, {'A', number_at5(2)}}, 2, false, kTimeout},
    {"TimeoutTop", {".24999C"}, path(kF1, 1), "  F1 Timeout  ", number_at5(24999), "F1_timeout", 24999,
     {{'A', number_at5(25000)}, {'A', number_at5(25000)}}, 25000, false, kDigits},
    {"TimeoutBottom", {".0C"}, path(kF1, 1), "  F1 Timeout  ", number_at5(0), "F1_timeout", 0,
     {{'B', number_at5(1)}, {'B', number_at5(1)}, {'A', number_at5(2)}}, 2, false, kDigits},
    {"DigitsDownToAutomatic", {}, path(kF1, 2), "  F1 Stellen  ", digits(8), "F1_stellen", 8,
     {{'B', digits(7)}, {'B', digits(6)}, {'B', digits(5)}, {'B', kAutomatic}, {'B', kAutomatic}, {'A', digits(5)}},
     5, false, kPrescaler},
    {"DigitsTop", {".12E"}, path(kF1, 2), "  F1 Stellen  ", digits(12), "F1_stellen", 12,
     {{'A', digits(12)}, {'B', digits(11)}}, 11, false, kPrescaler},
    {"DigitsAutomaticAtEntry", {".0E"}, path(kF1, 2), "  F1 Stellen  ", kAutomatic, "F1_stellen", 0,
     {{'B', kAutomatic}, {'A', digits(5)}}, 5, false, kPrescaler},
    {"PrescalerOn", {}, path(kF1, 3), "  F1 Vorteiler  ", choice(6, " aus "), "F1_vorteiler_aktiv", 0,
     {{'B', choice(6, " aus ")}, {'A', choice(6, "aktiv")}, {'A', choice(6, "aktiv")}}, 1, false, kFactor, kRpm},
    {"PrescalerOff", {".1G"}, path(kF1, 3), "  F1 Vorteiler  ", choice(6, "aktiv"), "F1_vorteiler_aktiv", 1,
     {{'A', choice(6, "aktiv")}, {'B', choice(6, " aus ")}, {'B', choice(6, " aus ")}}, 0, false, kRpm, kFactor},
    {"FactorTop", {".1G.99998I"}, path(kF1, 4), "   F1 Faktor  ", number_at5(99998), "F1_faktor", 99998,
     {{'A', number_at5(99999)}, {'A', number_at5(99999)}}, 99999, false, kRpm},
    {"FactorBottom", {".1G.0I"}, path(kF1, 4), "   F1 Faktor  ", number_at5(0), "F1_faktor", 0,
     {{'B', number_at5(1)}, {'B', number_at5(1)}, {'A', number_at5(2)}}, 2, false, kRpm},
    {"RpmDivisorTop", {".99999P"}, path(kF1, 4), " F1 UPM-Divisor", number_at5(99999), "F1_upm_divisor", 99999,
     {{'A', number_at5(99999)}, {'B', number_at5(99998)}}, 99998, false, kResolution},
    {"RpmDivisorBottom", {}, path(kF1, 4), " F1 UPM-Divisor", number_at5(1), "F1_upm_divisor", 1,
     {{'B', number_at5(1)}, {'A', number_at5(2)}}, 2, false, kResolution},
    {"ResolutionWraps", {}, path(kF1, 5), " F1 Aufloesung ", choice(2, " hoch: auto  "), "F1_reg_modus", 4,
     {{'A', choice(2, "   normal    ")}, {'B', choice(2, " hoch: auto  ")}, {'B', choice(2, " hoch: 171.7 ")},
      {'B', choice(2, " hoch: 170.0 ")}, {'B', choice(2, " hoch: 166.7 ")}},
     1, false, kGate},
    {"OutputBottom", {}, path(kGeneral, 0), "ser. Ausgabewert", choice(3, "F1 Frequenz  "), "ser_ausgabe_kanal", 1,
     {{'B', choice(3, "keine Ausgabe")}, {'B', choice(3, "keine Ausgabe")}, {'A', choice(3, "F1 Frequenz  ")},
      {'A', choice(3, "F1 Periode  ")}},
     2, true, kLed},
    {"OutputTop", {".4R"}, path(kGeneral, 0), "ser. Ausgabewert", choice(3, "F2 Frequenz  "), "ser_ausgabe_kanal", 4,
     {{'A', choice(3, "F2 Frequenz  ")}, {'B', choice(3, "F1 Drehzahl  ")}}, 3, true, kLed},
    {"OutputNoneOfTheMenu", {".5R"}, path(kGeneral, 0), "ser. Ausgabewert", choice(3, "keine Ausgabe"),
     "ser_ausgabe_kanal", 5, {{'A', choice(3, "F1 Frequenz  ")}}, 1, true, kLed},
    {"LedTop", {".9999L"}, path(kGeneral, 1), "  LED EIN-Zeit  ", number_at5(9999), "led_ein_zeit", 9999,
     {{'A', number_at5(10000)}, {'A', number_at5(10000)}}, 10000, false, kBaud},
    {"LedBottom", {".1L"}, path(kGeneral, 1), "  LED EIN-Zeit  ", number_at5(1), "led_ein_zeit", 1,
     {{'B', number_at5(1)}, {'A', number_at5(2)}}, 2, false, kBaud},
    {"BaudTop", {}, path(kGeneral, 2), " ser. Baudrate ", choice(6, "115k2"), "baudraten_index", 4,
     {{'A', choice(6, "230k4")}, {'A', choice(6, "256k0")}, {'A', choice(6, "256k0")}}, 6, false, kPps},
    {"BaudBottom", {"", {{128, {0}}}}, path(kGeneral, 2), " ser. Baudrate ", choice(6, "9600 "), "baudraten_index", 0,
     {{'B', choice(6, "9600 ")}, {'A', choice(6, "19200")}}, 1, false, kPps},
    {"PpsOn", {}, path(kGeneral, 3), "1 PPS-Auswertung", choice(6, " aus "), "gps_aktiv", 0,
     {{'B', choice(6, " aus ")}, {'A', choice(6, "aktiv")}, {'A', choice(6, "aktiv")}}, 1, false, kAveragingIntern, kOffsetIntern},
    {"PpsOff", {".1S"}, path(kGeneral, 3), "1 PPS-Auswertung", choice(6, "aktiv"), "gps_aktiv", 1,
     {{'B', choice(6, " aus ")}}, 0, false, kOffsetIntern, kAveragingIntern},
    {"AveragingInternTop", {".1S.1800T"}, path(kGeneral, 4), "GPS-Abgleichzeit", seconds("intern", 1800),
     "abgleich_zeit_intern", 1800, {{'A', seconds("intern", 1800)}, {'B', seconds("intern", 1799)}}, 1799, false,
     kAveragingExtern},
    {"AveragingInternBottom", {".1S.10T"}, path(kGeneral, 4), "GPS-Abgleichzeit", seconds("intern", 10),
     "abgleich_zeit_intern", 10, {{'B', seconds("intern", 10)}, {'A', seconds("intern", 11)}}, 11, false,
     kAveragingExtern},
    {"AveragingExternTop", {".1S.1800U"}, path(kGeneral, 5), "GPS-Abgleichzeit", seconds("extern", 1800),
     "abgleich_zeit_extern", 1800, {{'A', seconds("extern", 1800)}, {'B', seconds("extern", 1799)}}, 1799, false,
     kOffsetIntern},
    {"AveragingExternBottom", {".1S.10U"}, path(kGeneral, 5), "GPS-Abgleichzeit", seconds("extern", 10),
     "abgleich_zeit_extern", 10, {{'B', seconds("extern", 10)}, {'A', seconds("extern", 11)}}, 11, false,
     kOffsetIntern},
    {"OffsetInternTop", {".499999O"}, path(kGeneral, 4), " manu. Abgleich ", offset("intern", 499999),
     "Fintern_offset", 499999, {{'A', offset("intern", 500000)}, {'A', offset("intern", 500000)}}, 500000, true,
     kOffsetExtern},
    {"OffsetInternBottom", {".-499999O"}, path(kGeneral, 4), " manu. Abgleich ", offset("intern", -499999),
     "Fintern_offset", -499999, {{'B', offset("intern", -500000)}, {'B', offset("intern", -500000)}}, -500000, true,
     kOffsetExtern},
    {"OffsetExternTop", {"", {{84, le32(499999)}}}, path(kGeneral, 5), " manu. Abgleich ", offset("extern", 499999),
     "Fextern_offset", 499999, {{'A', offset("extern", 500000)}, {'A', offset("extern", 500000)}}, 500000, true,
     kWidth},
    {"OffsetExternBottom", {"", {{84, le32(-499999)}}}, path(kGeneral, 5), " manu. Abgleich ",
     offset("extern", -499999), "Fextern_offset", -499999,
     {{'B', offset("extern", -500000)}, {'B', offset("extern", -500000)}}, -500000, true, kWidth},
    {"ContrastTop", {".100K"}, path(kGeneral, 7), "  LCD Kontrast  ", field(7, "100"), "lcd_kontrast", 100,
     {{'A', field(7, "100")}, {'B', field(7, " 99")}}, 99, false, kFormat},
    {"ContrastBottom", {".0K"}, path(kGeneral, 7), "  LCD Kontrast  ", field(7, "  0"), "lcd_kontrast", 0,
     {{'B', field(7, "  0")}, {'A', field(7, "  1")}}, 1, false, kFormat},
    {"FormatBottom", {}, path(kGeneral, 8), " Anzeigeformat  ", choice(2, "1.23456789 Hz"), "anzeige_format", 0,
     {{'B', choice(2, "1.23456789 Hz")}, {'A', choice(2, "1.23456789E+0")}}, 1, true, kMhz},
    {"FormatTop", {".3Y"}, path(kGeneral, 8), " Anzeigeformat  ", choice(2, "1,23456789E+0"), "anzeige_format", 3,
     {{'A', choice(2, "1,23456789E+0")}, {'B', choice(2, "1,23456789 Hz")}}, 2, true, kMhz},
    {"MhzOnly", {}, path(kGeneral, 9), " Frequenzanzeige ", choice(6, "normal "), "nur_MHz", 0,
     {{'B', choice(6, "normal ")}, {'A', choice(6, "nur MHz")}, {'A', choice(6, "nur MHz")}}, 1, false, kOutput},
};
// clang-format on

class EditorTest : public MenuCounterTest, public ::testing::WithParamInterface<EditorCase> {
 protected:
  // Turns a signed table value into the unsigned pattern of the setting's slot, the form in which
  // ram() and stored() are compared. Negative offsets need this: -499999 in four bytes is
  // 0xFFF85EE1.
  uint64_t bits(int64_t value) const {
    return slot_bits(value, setting_named(GetParam().setting).slot->width);
  }
  void expect_steps() {
    for (const KeyStep& step : GetParam().steps) {
      press_keys(std::string(1, step.key));
      EXPECT_EQ(rows()[1], step.row2) << "after " << step.key;
    }
  }
};

TEST_P(EditorTest, KeysStopAtTheEndsCancelUndoesAndAcceptStores) {
  const EditorCase& c = GetParam();
  power_on(c.start);
  press_keys(c.path);
  const sim::ScreenRows entry{field(1, c.title), c.entry};
  // Ends the case if the keys led to another editor, since the later checks would then concern the
  // wrong setting.
  ASSERT_EQ(rows(), entry);
  // RAM keeps a value outside the editor's range as it came: GateBottom enters with 0, although
  // the lowest value its keys reach is 1.
  EXPECT_EQ(ram(c.setting), bits(c.entry_value));
  expect_steps();

  // Taken after the steps and before the key, so writes on the way here do not count against "C".
  const Picoseconds cancelled = counter_->now();
  press_keys("C");
  EXPECT_EQ(ram(c.setting), bits(c.entry_value)) << "C brings back the value at entry";
  EXPECT_FALSE(written_since(c.setting, cancelled)) << "C stores nothing";
  EXPECT_NE(rows()[0], entry[0]) << "C leaves the menu";

  // The first "D" opens the selection on the ring used last and the second enters it at the editor
  // left by "C", so the general ring needs no "A" here. Seeing the entry screen again also shows
  // that the cancelled value was not kept.
  press_keys("DD");
  EXPECT_EQ(rows(), entry) << "the menu opens again in the same editor";
  expect_steps();
  const Picoseconds accepted = counter_->now();
  press_keys("D");
  EXPECT_EQ(rows(), c.next);
  EXPECT_EQ(ram(c.setting), bits(c.taken_value));
  EXPECT_TRUE(written_since(c.setting, accepted));
  EXPECT_EQ(stored(c.setting), bits(c.taken_value));
}

// The entry value must pass through untouched, even one outside the editor's table:
// OutputNoneOfTheMenu shows "keine Ausgabe" but still stores 5.
TEST_P(EditorTest, AcceptWithoutAChange) {
  const EditorCase& c = GetParam();
  power_on(c.start);
  press_keys(c.path);
  const Picoseconds accepted = counter_->now();
  press_keys("D");
  // Rows without next_unchanged lead to the same screen either way; PpsOff gives kAveragingIntern
  // here, because the setting is still 1.
  EXPECT_EQ(rows(), c.next_unchanged.value_or(c.next));
  EXPECT_EQ(ram(c.setting), bits(c.entry_value));
  // Checked in both directions: a missing write fails for the output channel, a needless one for
  // the gate time.
  EXPECT_EQ(written_since(c.setting, accepted), c.stores_unchanged);
  if (c.stores_unchanged) EXPECT_EQ(stored(c.setting), bits(c.entry_value));
}

// Makes an instance of both tests for each row. The names have to be unique and of letters, digits
// and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Menu, EditorTest, ::testing::ValuesIn(kEditors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace menu_system

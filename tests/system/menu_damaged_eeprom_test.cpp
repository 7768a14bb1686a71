// Editors whose setting came out of a damaged EEPROM with a value outside
// their table: each shows a choice of its own table (what the counter acts on
// for that value), and "D" takes what it shows, except where an unchanged value
// is stored as it is.
#include <string>
#include <vector>

#include "menu_counter.h"
#include "menu_screens.h"

namespace menu_system {
namespace {

struct DamagedCase {
  const char* name;
  uint16_t address;
  std::vector<uint8_t> bytes;
  std::string path;
  const char* setting;
  std::string shown;  // line 2 on entry
  uint64_t taken;     // in RAM and in the slot after "D"
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<DamagedCase> kDamaged = {
    {"BaudIndex9", 128, {9}, path(kGeneral, 2), "baudraten_index", choice(6, "115k2"), 4},
    {"Pps7", 133, {7}, path(kGeneral, 3), "gps_aktiv", choice(6, "aktiv"), 1},
    {"MhzOnly3", 141, {3}, path(kGeneral, 9), "nur_MHz", choice(6, "nur MHz"), 1},
    {"Prescaler5", 135, {5}, path(kF1, 3), "F1_vorteiler_aktiv", choice(6, "aktiv"), 1},
    {"Output200",
     134,
     {200},
     path(kGeneral, 0),
     "ser_ausgabe_kanal",
     choice(3, "keine Ausgabe"),
     200},
    {"Format9", 139, {9}, path(kGeneral, 8), "anzeige_format", choice(2, "1.23456789 Hz"), 9},
    {"Mode9", 142, {9}, path(kF1, 5), "F1_reg_modus", choice(2, " hoch: auto  "), 4},
};

class DamagedEeprom : public MenuCounterTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedEeprom, EditorShowsAChoiceOfItsTableAndTakesIt) {
  const DamagedCase& c = GetParam();
  power_on({"", {{c.address, c.bytes}}});
  press_keys(c.path);
  EXPECT_EQ(rows()[1], c.shown);
  press_keys("D");
  EXPECT_EQ(ram(c.setting), c.taken);
  EXPECT_EQ(stored(c.setting), c.taken);
}

INSTANTIATE_TEST_SUITE_P(Menu, DamagedEeprom, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// A slot of more than one byte outside its bounds (here all ones) loads as the
// default: the editor starts from it, and the slot is stored once it changes.
TEST_F(MenuCounterTest, GateSlotOutOfBoundsStartsTheEditorAtTheDefault) {
  power_on({"", {{32, {0xFF, 0xFF, 0xFF, 0xFF}}}});
  EXPECT_EQ(ram("F1_messzeit"), 1000u);
  press_keys(path(kF1, 0));
  EXPECT_EQ(rows()[1], number_at5(1000));
  press_keys("AD");
  EXPECT_EQ(ram("F1_messzeit"), 1001u);
  EXPECT_EQ(stored("F1_messzeit"), 1001u);
}

// A width other than 16 or 20 is taken as 16 at start-up; the editor shows it.
TEST_F(MenuCounterTest, WidthOutsideTheTableShowsSixteenColumns) {
  power_on({"", {{132, {40}}}});
  press_keys(path(kGeneral, 6));
  EXPECT_EQ(rows(), kWidth);
}

}  // namespace
}  // namespace menu_system

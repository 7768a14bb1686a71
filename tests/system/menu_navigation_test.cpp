// Finding one's way through the settings menu with the keys: the selection,
// closing it without a change, the entry and the editor kept between openings,
// each ring walked end to end with both states of its skip rule, and the same
// screens two columns further right on a 20-column display.
#include <set>
#include <string>
#include <vector>

#include "menu_counter.h"
#include "menu_screens.h"

namespace menu_system {
namespace {

// Follows the menu's screens and its EEPROM writes through key sequences. written_addresses()
// reduces the write cycles from a given time on to a set, which the tests compare with the
// addresses they expect. The direct tests rely on what the menu keeps between openings, so their
// keys depend on the ones pressed before. RingWalk reuses the fixture to run the kWalks rows on
// both display widths.
class MenuNavigation : public MenuCounterTest {
 protected:
  // Every EEPROM address written since `since`.
  std::set<uint16_t> written_addresses(Picoseconds since) const {
    std::set<uint16_t> addresses;
    // A cycle counts by its start; the set drops repeated addresses and the order of the writes.
    for (const auto& cycle : counter_->eeprom().write_cycles())
      if (cycle.start >= since)
        for (const auto& byte : cycle.bytes) addresses.insert(byte.address);
    return addresses;
  }
};

TEST_F(MenuNavigation, SelectionTogglesAndClosesWithoutAChange) {
  power_on({});
  const Picoseconds opened = counter_->now();
  press_keys("D");
  EXPECT_EQ(rows(), kSelection) << "the first opening shows input F1";
  press_keys("A");
  EXPECT_EQ(rows(), kSelectionGeneral);
  press_keys("A");
  EXPECT_EQ(rows(), kSelection);
  press_keys("B");
  EXPECT_EQ(rows(), kSelectionGeneral);
  press_keys("C");
  EXPECT_NE(rows()[0], kSelection[0]) << "C closes the menu";

  // The general entry was only shown, not entered with "D", before "C" closed the menu.
  press_keys("D");
  EXPECT_EQ(rows(), kSelectionGeneral) << "the entry shown last is kept";
  press_keys("B");
  hold('D', 1000 * kMillisecond);
  // Leaves time for an opening caused by the release to reach the display before the check.
  counter_->run_for(500 * kMillisecond);
  EXPECT_NE(rows()[0], kSelection[0]) << "a long D closes the menu, its release opens nothing";
  EXPECT_TRUE(written_addresses(opened).empty());
}

TEST_F(MenuNavigation, EachRingStartsWhereItWasLeft) {
  power_on({});
  press_keys(path(kGeneral, 7));
  ASSERT_EQ(rows(), kContrast);
  hold('D', 1000 * kMillisecond);
  EXPECT_NE(rows()[0], kContrast[0]) << "a long D leaves the menu from an editor";
  press_keys("D");
  EXPECT_EQ(rows(), kSelectionGeneral);
  press_keys("D");
  EXPECT_EQ(rows(), kContrast);
  press_keys("C");
  // "D" opens on the general entry, "B" moves to F1 and "D" enters that ring, which this test has
  // not visited yet, so it starts at its first editor.
  press_keys("DBD");
  EXPECT_EQ(rows(), kGate) << "the F1 ring has its own place";
}

struct WalkCase {
  const char* name;
  std::string commands;
  const char* ring;
  std::vector<sim::ScreenRows> screens;  // one per "D", back to the first
  std::set<uint16_t> stored;             // the editors that store unchanged values
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

// Byte addresses, not settings: the two offsets take four bytes each, 80 to 83 and 84 to 87. This
// has to stand before kWalks, which copies it while the file's variables are initialised in order
// of definition.
const std::set<uint16_t> kAlwaysStored{134, 80, 81, 82, 83, 84, 85, 86, 87, 139};

const std::vector<WalkCase> kWalks = {
    {"F1PrescalerOff",
     "",
     kF1,
     {kGate, kTimeout, kDigits, kPrescaler, kRpm, kResolution, kGate},
     {}},
    {"F1PrescalerOn",
     ".1G",
     kF1,
     {kGate,
      kTimeout,
      kDigits,
      {kPrescaler[0], choice(6, "aktiv")},
      kFactor,
      kRpm,
      kResolution,
      kGate},
     {}},
    {"GeneralPpsOff",
     "",
     kGeneral,
     {kOutput, kLed, kBaud, kPps, kOffsetIntern, kOffsetExtern, kWidth, kContrast, kFormat, kMhz,
      kOutput},
     kAlwaysStored},
    {"GeneralPpsOn",
     ".1S",
     kGeneral,
     {kOutput,
      kLed,
      kBaud,
      {kPps[0], choice(6, "aktiv")},
      kAveragingIntern,
      kAveragingExtern,
      kOffsetIntern,
      kOffsetExtern,
      kWidth,
      kContrast,
      kFormat,
      kMhz,
      kOutput},
     kAlwaysStored},
};

// A walk on a 16- or a 20-column display.
class RingWalk : public MenuNavigation,
                 public ::testing::WithParamInterface<std::tuple<WalkCase, int>> {
 protected:
  int width() const { return std::get<1>(GetParam()); }
  // Rows are written for 16 columns and centred anew for 20; the width editor also needs another
  // value text, since it shows the width in use.
  sim::ScreenRows expected(const sim::ScreenRows& screen16) const {
    if (width() == 16) return screen16;
    sim::ScreenRows screen{centred20(screen16[0]), centred20(screen16[1])};
    if (screen16 == kWidth) screen[1] = centred20(whole("   20 Zeichen"));
    return screen;
  }
};

TEST_P(RingWalk, DWalksTheRingInOrderAndStoresOnlyWhatIsAlwaysStored) {
  const WalkCase& c = std::get<0>(GetParam());
  MenuStart start{c.commands};
  if (width() == 20) {
    // The setting has to match the display: with a width of 16 the texts keep their 16-column
    // places even on 20 columns.
    start.commands += ".20W";
    start.display = sim::DisplaySize::Size20x2;
  }
  power_on(start);
  const Picoseconds opened = counter_->now();
  press_keys(c.ring);
  for (size_t i = 0; i < c.screens.size(); ++i) {
    EXPECT_EQ(rows(), expected(c.screens[i])) << "screen " << i;
    // Also pressed on the last screen, so the first editor is taken twice; the set of addresses is
    // the same.
    press_keys("D");
  }
  // An exact match, so a missing write fails as well as an extra one.
  EXPECT_EQ(written_addresses(opened), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Menu, RingWalk,
                         ::testing::Combine(::testing::ValuesIn(kWalks), ::testing::Values(16, 20)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "Columns" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace menu_system

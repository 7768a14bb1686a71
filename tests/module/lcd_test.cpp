// The display driver against the display model: where texts land for each
// width and line, the value lines, cursor positions that must send nothing,
// widths the counter does not know, and the contrast voltage at the DAC output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inline_counter.h"

namespace modul {
namespace {

using sim::DisplaySize;
using sim::ScreenRows;

// Each text is exactly sixteen characters long and shares no character with another, so a text on
// the wrong row or cut at an edge shows in the comparison. Line n uses index n - 1.
const char* const kText16[4] = {"ABCDEFGHIJKLMNOP", "abcdefghijklmnop", "0123456789012345",
                                "QRSTUVWXYZ!$%&()"};

void schreibe_zeile(int zeile, const char* s) {
  switch (zeile) {
    case 1:
      lcd_zeile1(s);
      break;
    case 2:
      lcd_zeile2(s);
      break;
    case 3:
      lcd_zeile3(s);
      break;
    default:
      lcd_zeile4(s);
      break;
  }
}

// ---------------------------------------------------------------- line tables

struct TabellenFall {
  const char* name;
  // The panel that is simulated, while breite is the width the firmware is told. The two have to
  // agree, or the expected rows no longer fit the display.
  DisplaySize size;
  uint8_t breite;
  ScreenRows expected;  // after lcd_zeile1..4 of kText16
};

class ZeilenTabellen : public ::testing::TestWithParam<TabellenFall> {};

// Sixteen characters are centred: on 20 columns (20 - 16) / 2 = 2 blanks stay on each side, on 16
// columns there is no margin.
TEST_P(ZeilenTabellen, SixteenCharacterTextsStartWhereTheWidthPutsThem) {
  const TabellenFall& c = GetParam();
  InlineCounter counter(with_display(c.size));
  counter.start(c.breite);
  counter.call([] {
    for (int zeile = 1; zeile <= 4; ++zeile) schreibe_zeile(zeile, kText16[zeile - 1]);
  });
  EXPECT_EQ(counter.board().display().rows(), c.expected);
  counter.expect_no_fault();
}

// Lines and columns count from 1 here, so the width itself is the last valid column. Both edges
// are set by position, which makes each mark independent of how the cursor advanced before it.
TEST_P(ZeilenTabellen, ColumnOneOfEveryLineIsItsLeftEdgeAndTheWidthItsRightEdge) {
  const TabellenFall& c = GetParam();
  InlineCounter counter(with_display(c.size));
  counter.start(c.breite);
  counter.call([&c] {
    for (uint8_t zeile = 1; zeile <= 4; ++zeile) {
      lcd_zeile_spalte(zeile, 1);
      lcd_zeichen('<');
      lcd_zeile_spalte(zeile, c.breite);
      lcd_zeichen('>');
    }
  });
  // Two of the columns hold the marks: width 16 gives 14 blanks between them, width 20 gives 18.
  // The blanks also prove that no mark strayed into another row.
  const std::string row = "<" + std::string(c.breite - 2, ' ') + ">";
  EXPECT_EQ(counter.board().display().rows(), ScreenRows(4, row));
  counter.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(
    Breiten, ZeilenTabellen,
    ::testing::Values(TabellenFall{"Width16",
                                   DisplaySize::Size16x4,
                                   16,
                                   {kText16[0], kText16[1], kText16[2], kText16[3]}},
                      TabellenFall{"Width20",
                                   DisplaySize::Size20x4,
                                   20,
                                   {"  ABCDEFGHIJKLMNOP  ", "  abcdefghijklmnop  ",
                                    "  0123456789012345  ", "  QRSTUVWXYZ!$%&()  "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LcdTreiber, CursorInstructionOfLineTwoColumnOneIsC0) {
  InlineCounter counter(with_display(DisplaySize::Size20x4));
  counter.start(20);
  counter.call([] { lcd_zeile_spalte(2, 1); });
  // The instruction that sets the display address is 0x80 plus the address, so C0 leaves 0x40 in
  // the address counter. Nothing is written before this check, because a character would advance
  // the counter to 0x41.
  EXPECT_EQ(counter.board().display().controller().address_counter(), 0x40);
  counter.expect_no_fault();
}

// The column numbers in the test name count from 0. The rows are filled with '#' first, since on
// an empty display an untouched margin would look the same as one overwritten with blanks.
TEST(LcdTreiber, SixteenCharactersOnTwentyColumnsLeaveColumns0118And19Untouched) {
  InlineCounter counter(with_display(DisplaySize::Size20x4));
  counter.start(20);
  counter.call([] {
    const char* voll = "####################";
    lcd_messwert_zeile1(voll);
    lcd_messwert_zeile2(voll);
    lcd_zeile_spalte(3, 1);
    lcd_string(voll);
    lcd_messwert_zeile4(voll);
    for (int zeile = 1; zeile <= 4; ++zeile) schreibe_zeile(zeile, kText16[zeile - 1]);
  });
  const ScreenRows expected = {"##ABCDEFGHIJKLMNOP##", "##abcdefghijklmnop##",
                               "##0123456789012345##", "##QRSTUVWXYZ!$%&()##"};
  EXPECT_EQ(counter.board().display().rows(), expected);
  counter.expect_no_fault();
}

struct MesswertFall {
  const char* name;
  DisplaySize size;
  uint8_t breite;
  const char* wert;  // exactly the width
};

class MesswertZeilen : public ::testing::TestWithParam<MesswertFall> {};

TEST_P(MesswertZeilen, FillLinesOneTwoAndFourFromColumnZero) {
  const MesswertFall& c = GetParam();
  InlineCounter counter(with_display(c.size));
  counter.start(c.breite);
  counter.call([&c] {
    lcd_messwert_zeile1(c.wert);
    lcd_messwert_zeile2(c.wert);
    lcd_messwert_zeile4(c.wert);
  });
  const std::string blank(c.breite, ' ');
  EXPECT_EQ(counter.board().display().rows(), (ScreenRows{c.wert, c.wert, blank, c.wert}));
  counter.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(
    Breiten, MesswertZeilen,
    ::testing::Values(MesswertFall{"Width16", DisplaySize::Size16x4, 16, " 10.000000 MHz  "},
                      MesswertFall{"Width20", DisplaySize::Size20x4, 20, "   10.000000 MHz    "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LcdTreiber, EighteenCharactersOnSixteenColumnsRunIntoLineThree) {
  InlineCounter counter(with_display(DisplaySize::Size16x4));
  counter.start(16);
  counter.call([] { lcd_zeile1("ABCDEFGHIJKLMNOPQR"); });
  const ScreenRows expected = {"ABCDEFGHIJKLMNOP", std::string(16, ' '), "QR              ",
                               std::string(16, ' ')};
  EXPECT_EQ(counter.board().display().rows(), expected);
  counter.expect_no_fault();
}

TEST(LcdTreiber, ClearingLinesBlanksTheFullWidth) {
  InlineCounter counter(with_display(DisplaySize::Size20x4));
  counter.start(20);
  const char* voll = "####################";
  counter.call([voll] {
    for (uint8_t zeile = 1; zeile <= 4; ++zeile) {
      lcd_zeile_spalte(zeile, 1);
      lcd_string(voll);
    }
    loesche_lcd_zeile12();
  });
  const std::string blank(20, ' ');
  EXPECT_EQ(counter.board().display().rows(), (ScreenRows{blank, blank, voll, voll}));
  counter.call([] { loesche_lcd_zeile34(); });
  EXPECT_EQ(counter.board().display().rows(), ScreenRows(4, blank));
  counter.expect_no_fault();
}

// ---------------------------------------------------------------- positions that send nothing

struct PositionFall {
  uint8_t zeile, spalte;
};

TEST(LcdTreiber, CursorPositionsOffTheDisplaySendNothing) {
  InlineCounter counter(with_display(DisplaySize::Size20x4));
  counter.start(20);
  // Line 0, column 0, lines past 4 (past the tables), columns past the width (up
  // to sums beyond 0xFF, which would be other instructions).
  for (PositionFall p :
       {PositionFall{0, 5}, PositionFall{2, 0}, PositionFall{5, 1}, PositionFall{9, 3},
        PositionFall{255, 1}, PositionFall{1, 21}, PositionFall{4, 45}, PositionFall{2, 64},
        PositionFall{1, 129}, PositionFall{4, 255}}) {
    SCOPED_TRACE("lcd_zeile_spalte(" + std::to_string(p.zeile) + ", " + std::to_string(p.spalte) +
                 ")");
    counter.call([p] {
      lcd_clear();
      lcd_zeile_spalte(2, 3);
      lcd_zeile_spalte(p.zeile, p.spalte);
      lcd_string("x");
    });
    const sim::Hd44780& display = counter.board().display();
    EXPECT_EQ(display.rows()[1], "  x                 ");
    // A wrapped sum could switch the interface width or the display itself, which the text of one
    // row need not reveal.
    EXPECT_FALSE(display.controller().eight_bit_interface());
    EXPECT_TRUE(display.controller().display_on());
  }
  counter.expect_no_fault();
}

TEST(LcdTreiber, ClearingALineOutsideOneToFourSendsNothing) {
  InlineCounter counter(with_display(DisplaySize::Size16x4));
  counter.start(16);
  counter.call([] {
    for (int zeile = 1; zeile <= 4; ++zeile) schreibe_zeile(zeile, kText16[zeile - 1]);
    // 0 and 5 are the nearest values outside the valid lines. All four rows are filled beforehand,
    // so a clear that hit any of them would show.
    for (uint8_t zeile : {0, 5, 6, 200, 255}) loesche_lcd_zeile(zeile, 16);
  });
  EXPECT_EQ(counter.board().display().rows(),
            (ScreenRows{kText16[0], kText16[1], kText16[2], kText16[3]}));
  counter.expect_no_fault();
}

// ---------------------------------------------------------------- widths the counter does not know

class FremdeBreite : public ::testing::TestWithParam<int> {};

TEST_P(FremdeBreite, IsTakenAsSixteenColumns) {
  InlineCounter counter(with_display(DisplaySize::Size16x4));
  counter.start(16);
  const uint8_t breite = static_cast<uint8_t>(GetParam());
  counter.call([breite] {
    init_zeilen_breite(breite);
    for (int zeile = 1; zeile <= 4; ++zeile) schreibe_zeile(zeile, kText16[zeile - 1]);
    lcd_messwert_zeile2(" 10.000000 MHz  ");
    loesche_lcd_zeile12();
    lcd_messwert_zeile1("value line one  ");
  });
  const sim::Hd44780& display = counter.board().display();
  EXPECT_EQ(display.rows(),
            (ScreenRows{"value line one  ", std::string(16, ' '), kText16[2], kText16[3]}));
  EXPECT_FALSE(display.controller().eight_bit_interface());
  counter.expect_no_fault();
}

// The values include both neighbours of 16 and of 20 as well as the ends of the byte range, 0 and
// 255. All fit uint8_t, so the cast in the test changes none.
INSTANTIATE_TEST_SUITE_P(Breiten, FremdeBreite,
                         ::testing::Values(0, 1, 8, 15, 17, 18, 19, 21, 24, 40, 128, 255));

// ---------------------------------------------------------------- contrast

struct KontrastFall {
  uint8_t wert;
  uint8_t gesetzt;  // what reaches the DAC
};

TEST(LcdTreiber, ContrastAtTheDacOutputIsTheValueOver256Of3V3) {
  InlineCounter counter;
  counter.start();
  const sim::Hd44780& display = counter.board().display();
  // The default of 20 gives 20 / 256 * 3.3 V, about 0.258 V.
  EXPECT_NEAR(display.contrast_volts(), 20 / 256.0 * 3.3, 1e-12) << "lcd_init sets the default";
  // Values above 100 fall back to 20. Each of them follows a value other than 20, as 101 follows
  // 100, so a call that merely kept the old contrast would fail.
  for (KontrastFall k : {KontrastFall{0, 0}, KontrastFall{1, 1}, KontrastFall{50, 50},
                         KontrastFall{100, 100}, KontrastFall{101, 20}, KontrastFall{0, 0},
                         KontrastFall{255, 20}, KontrastFall{99, 99}, KontrastFall{200, 20}}) {
    counter.call([k] { setze_kontrast(k.wert); });
    // The reference to the display stays valid across the calls and reads the present voltage. The
    // message converts wert to int because a stream would print a uint8_t as a character.
    EXPECT_NEAR(display.contrast_volts(), k.gesetzt / 256.0 * 3.3, 1e-12)
        << "setze_kontrast(" << int{k.wert} << ")";
  }
  counter.expect_no_fault();
}

}  // namespace
}  // namespace modul

// What the front panel shows and what its keys do, apart from the terminal.
#include "quarlo_sim/panel/panel_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quarlo_sim::panel {
namespace {

using Kind = PanelCommand::Kind;

TEST(PanelLook, TheContrastSettingDecidesWhatTheEyeSees) {
  struct Case {
    int setting;  // the DAC gives setting / 256 of 3.3 V
    Look look;
  };
  const sim::ScreenRows rows = {" 1.0000000 MHz  ", "   Periode F1   "};
  // The cases sit on both sides of each limit: 4 gives 0.052 V and 5 gives 0.064 V, between which
  // the text appears; 62 gives 0.799 V and 63 gives 0.812 V, between which the cells turn into
  // dark boxes.
  for (const Case& c :
       {Case{0, Look::Blank}, Case{4, Look::Blank}, Case{5, Look::Text}, Case{20, Look::Text},
        Case{62, Look::Text}, Case{63, Look::DarkBoxes}, Case{100, Look::DarkBoxes}}) {
    SCOPED_TRACE(c.setting);
    const Look look = look_at(c.setting / 256.0 * 3.3);
    EXPECT_EQ(look, c.look);
    const auto seen = rows_as_seen(rows, look);
    // Has to stop the test on a mismatch, as the loop indexes both lists by the same number.
    ASSERT_EQ(seen.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(seen[i].size(), rows[i].size()) << "every cell of the module";
      const std::string expected = look == Look::Text    ? rows[i]
                                   : look == Look::Blank ? std::string(rows[i].size(), ' ')
                                                         : std::string(rows[i].size(), '#');
      EXPECT_EQ(seen[i], expected);
    }
  }
}

// Empty rows at the top and bottom are dropped. Blanks at the end of a row go, but those in front
// stay, so that boxes keep their shape; a row of blanks alone counts as empty.
TEST(PanelLastScreen, KeepsTheTextWithOneEmptyRowForEachRunBetween) {
  const std::vector<std::string> screen = {
      "", "  title   ", "", "", "  +--+", "  |ab|  ", "      ", "", "", "  t=1 s", "", ""};
  EXPECT_EQ(rows_to_keep(screen),
            (std::vector<std::string>{"  title", "", "  +--+", "  |ab|", "", "  t=1 s"}));
  EXPECT_TRUE(rows_to_keep({"", "   ", ""}).empty());
}

TEST(PanelKeys, EachKeyAsksForItsCommand) {
  struct Case {
    int key;
    Kind kind;
    // Compared only for taps and toggled holds; the other commands leave it at its default.
    sim::Key counter_key = sim::Key::A;
  };
  // Case matters: a small letter taps the counter's key and the capital toggles a hold of it. 'E'
  // has no command although 'e' has one, so capitals are not simply folded to small letters.
  for (const Case& c : {Case{'a', Kind::Tap, sim::Key::A},
                        Case{'d', Kind::Tap, sim::Key::D},
                        Case{'B', Kind::ToggleHold, sim::Key::B},
                        Case{'D', Kind::ToggleHold, sim::Key::D},
                        Case{'+', Kind::F1Up},
                        Case{'-', Kind::F1Down},
                        Case{'f', Kind::F1Toggle},
                        Case{'e', Kind::ExtToggle},
                        Case{'p', Kind::PpsToggle},
                        Case{'l', Kind::PpsFix},
                        Case{'h', Kind::PpsHoldover},
                        Case{'m', Kind::PpsMiss},
                        Case{'x', Kind::PpsExtra},
                        Case{'g', Kind::Generator},
                        Case{'\t', Kind::Console},
                        Case{' ', Kind::Pause},
                        Case{'>', Kind::Fast},
                        Case{'?', Kind::Help},
                        Case{'q', Kind::Quit},
                        Case{'y', Kind::None},
                        Case{'E', Kind::None},
                        Case{'\n', Kind::None}}) {
    SCOPED_TRACE(std::string(1, char(c.key)));
    const PanelCommand command = command_for(c.key);
    EXPECT_EQ(command.kind, c.kind);
    if (c.kind == Kind::Tap || c.kind == Kind::ToggleHold) EXPECT_EQ(command.key, c.counter_key);
  }
}

// The key a name of the help stands for: a character, Tab or Space.
int key_named(const std::string& name) {
  if (name == "Tab") return '\t';
  if (name == "Space") return ' ';
  // A longer name that is not known gives -1, which is no character.
  return name.size() == 1 ? name[0] : -1;
}

// Checked in both directions: each name in the help must have a command and appear once, then each
// 7-bit code that has a command must be among the names collected.
TEST(PanelKeys, TheHelpListsEveryKeyThePanelTakesAndNoOther) {
  std::set<int> listed;
  for (const KeyHelp& entry : key_help()) {
    // One entry may name several keys, separated by blanks.
    std::istringstream names(entry.keys);
    for (std::string name; names >> name;) {
      SCOPED_TRACE(name);
      const int key = key_named(name);
      EXPECT_NE(command_for(key).kind, Kind::None) << "listed, but does nothing";
      EXPECT_TRUE(listed.insert(key).second) << "listed twice";
    }
  }
  for (int key = 0; key < 0x80; ++key) {
    if (command_for(key).kind != Kind::None)
      EXPECT_TRUE(listed.contains(key)) << "key " << key << " is missing from the help";
  }
}

constexpr int kUp = 0403;  // the curses codes of the arrow keys
constexpr int kDown = 0402;

// The editor returns a value only when a line is finished, so each character typed here must
// return none.
void type_text(LineEditor& editor, const std::string& text) {
  for (char c : text) EXPECT_FALSE(editor.type(c));
}

TEST(PanelLineEditor, TypesALineAndReturnsItOnEnter) {
  LineEditor editor;
  type_text(editor, ".VX");
  EXPECT_FALSE(editor.type(127)) << "backspace";
  EXPECT_FALSE(editor.type(0x01)) << "a control character is not typed";
  EXPECT_EQ(editor.input(), ".V");
  EXPECT_EQ(editor.type('\n'), std::optional<std::string>(".V"));
  EXPECT_EQ(editor.input(), "");
  EXPECT_FALSE(editor.type(127)) << "backspace on an empty line";
  // Enter on an empty line still returns a line, an empty one; that is not the same as the empty
  // optional returned while typing.
  EXPECT_EQ(editor.type('\r'), std::optional<std::string>(""));
}

TEST(PanelLineEditor, UpAndDownWalkTheLinesEnteredAndComeBackToTheDraft) {
  // Room for three lines: of the five entered, the second ".2A" is not stored again and ".1A"
  // falls out, which leaves ".2A", ".3A" and ".4A".
  LineEditor editor(3);
  for (const char* line : {".1A", ".2A", ".2A", ".3A", ".4A"}) {
    type_text(editor, line);
    editor.type('\n');
  }
  // Not entered, so it is no part of the history; the walk must set it aside on the first Up and
  // give it back on the last Down.
  type_text(editor, ".V");  // the draft
  struct Step {
    int key;
    const char* shown;
  };
  // Three kept, the repeated one once; Up stops at the oldest, Down at the draft.
  for (const Step& step :
       {Step{kUp, ".4A"}, Step{kUp, ".3A"}, Step{kUp, ".2A"}, Step{kUp, ".2A"}, Step{kDown, ".3A"},
        Step{kDown, ".4A"}, Step{kDown, ".V"}, Step{kDown, ".V"}, Step{kUp, ".4A"}}) {
    editor.type(step.key);
    EXPECT_EQ(editor.input(), step.shown);
  }
  // The walk ended on ".4A"; backspace makes it ".4", and once entered that is the newest line,
  // which the next Up must show.
  editor.type(127);
  EXPECT_EQ(editor.type('\n'), std::optional<std::string>(".4"))
      << "a recalled line is edited and sent";
  editor.type(kUp);
  EXPECT_EQ(editor.input(), ".4");
}

TEST(PanelConsole, EchoesWhatItSendsAmongTheLinesAndKeepsTheLast) {
  // Room for three lines, and the echo takes one: "> .V" pushes out "1", then the reply pushes out
  // "2".
  Console console(3);
  for (const char* line : {"1", "2", "3"}) console.add_line(line);
  for (char c : std::string(".V")) console.type(c);
  EXPECT_EQ(console.input(), ".V");
  EXPECT_EQ(console.type('\n'), std::optional<std::string>(".V"));
  console.add_line("QUARLO-G431 V1.4");
  EXPECT_EQ(std::vector<std::string>(console.lines().begin(), console.lines().end()),
            (std::vector<std::string>{"3", "> .V", "QUARLO-G431 V1.4"}));
}

TEST(PanelPacer, TellsTheSpeedAndWhenItFallsBehind) {
  using namespace std::chrono_literals;
  const auto start = Pacer::Clock::time_point{} + 100s;
  // Ties simulated second 2 to the wall time `start`; due times are counted from this pair, so
  // simulated second 3 is due one wall second later.
  Pacer pacer(2 * sim::kSecond, start);
  EXPECT_EQ(pacer.due(3 * sim::kSecond), start + 1s);
  pacer.note(3 * sim::kSecond, start + 1s);  // in step
  EXPECT_DOUBLE_EQ(pacer.speed(), 1.0);
  EXPECT_FALSE(pacer.falling_behind());
  // Simulated second 4 was due at start + 2 s and is noted at start + 3 s, so the lag is 1 s. The
  // speed is taken since the note before: 1 simulated second in 2 wall seconds is 0.5.
  pacer.note(4 * sim::kSecond, start + 3s);  // one simulated second in two
  EXPECT_DOUBLE_EQ(pacer.speed(), 0.5);
  EXPECT_DOUBLE_EQ(pacer.behind_s(), 1.0);
  EXPECT_TRUE(pacer.falling_behind());
  // Simulated second 5 is due at start + 3 s, exactly now, so the lag is gone.
  pacer.note(5 * sim::kSecond, start + 3s);
  EXPECT_DOUBLE_EQ(pacer.behind_s(), 0.0);
  EXPECT_FALSE(pacer.falling_behind()) << "caught up";
}

TEST(PanelPacer, PauseAndFastStartThePacingAnewWhereTheRunStands) {
  using namespace std::chrono_literals;
  using Pace = Pacer::Pace;
  const auto start = Pacer::Clock::time_point{} + 100s;
  Pacer pacer(0, start);
  pacer.set_pace(Pace::Paused, 1 * sim::kSecond, start + 1s);
  EXPECT_EQ(pacer.due(1 * sim::kSecond), Pacer::Clock::time_point::max()) << "nothing is due";
  // Four wall seconds pass without simulated progress: the speed is 0, but as nothing is due in a
  // pause, nothing is late.
  pacer.note(1 * sim::kSecond, start + 5s);
  EXPECT_FALSE(pacer.falling_behind()) << "a pause is no lag";
  EXPECT_DOUBLE_EQ(pacer.speed(), 0.0);
  // Going on after 10 s of pause: the next second is due a second later, not at once.
  pacer.set_pace(Pace::RealTime, 1 * sim::kSecond, start + 11s);
  // Counted from the new pair, second 1 at start + 11 s. From the old one it would have been due
  // at start + 2 s, and the run would have raced to make up for the pause.
  EXPECT_EQ(pacer.due(2 * sim::kSecond), start + 12s);
  pacer.set_pace(Pace::Fast, 2 * sim::kSecond, start + 12s);
  EXPECT_EQ(pacer.due(5 * sim::kSecond), Pacer::Clock::time_point::min()) << "never waits";
  // From simulated second 2 to 8 in two wall seconds, which is a speed of 3.
  pacer.note(8 * sim::kSecond, start + 14s);
  EXPECT_DOUBLE_EQ(pacer.speed(), 3.0);
  EXPECT_FALSE(pacer.falling_behind()) << "ahead of wall time, never behind";
  // Paced again after running ahead: no waiting for wall time to catch up.
  pacer.set_pace(Pace::RealTime, 8 * sim::kSecond, start + 14s);
  // Half a second after the new starting pair. Counted from the pair before the fast stretch it
  // would be start + 18.5 s, a wait of 4.5 s.
  EXPECT_EQ(pacer.due(8 * sim::kSecond + sim::kSecond / 2), start + 14500ms);
}

}  // namespace
}  // namespace quarlo_sim::panel

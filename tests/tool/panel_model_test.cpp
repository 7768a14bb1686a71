// What the front panel shows and what its keys do, apart from the terminal.
#include "quarlo_sim/panel/panel_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarlo_sim::panel {
namespace {

using Kind = PanelCommand::Kind;

// look_at takes the contrast voltage, so the cases sit on both sides of its two limits: setting 4
// gives 0.052 V and is blank, 5 gives 0.064 V and is readable; 62 gives 0.799 V and is still
// readable, 63 gives 0.812 V and shows dark boxes.
TEST(PanelLook, TheContrastSettingDecidesWhatTheEyeSees) {
  struct Case {
    int setting;  // the DAC gives setting / 256 of 3.3 V
    Look look;
  };
  const sim::ScreenRows rows = {" 1.0000000 MHz  ", "   Periode F1   "};
  for (const Case& c :
       {Case{0, Look::Blank}, Case{4, Look::Blank}, Case{5, Look::Text}, Case{20, Look::Text},
        Case{62, Look::Text}, Case{63, Look::DarkBoxes}, Case{100, Look::DarkBoxes}}) {
    SCOPED_TRACE(c.setting);
    const Look look = look_at(c.setting / 256.0 * 3.3);
    EXPECT_EQ(look, c.look);
    const auto seen = rows_as_seen(rows, look);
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

// Case matters: a small letter is a press of 0.1 s, a capital a long one, 2 s for B and 1.5 s for
// D, while 'E' is no command although 'e' is. Key and hold are compared for Press alone, so the
// other cases leave the defaults.
TEST(PanelKeys, EachKeyAsksForItsCommand) {
  struct Case {
    int key;
    Kind kind;
    sim::Key counter_key = sim::Key::A;
    double hold_s = 0.0;
  };
  for (const Case& c :
       {Case{'a', Kind::Press, sim::Key::A, 0.1}, Case{'d', Kind::Press, sim::Key::D, 0.1},
        Case{'B', Kind::Press, sim::Key::B, 2.0}, Case{'D', Kind::Press, sim::Key::D, 1.5},
        Case{'+', Kind::F1Up}, Case{'-', Kind::F1Down}, Case{'f', Kind::F1Toggle},
        Case{'e', Kind::ExtToggle}, Case{'p', Kind::PpsToggle}, Case{'\t', Kind::Console},
        Case{'q', Kind::Quit}, Case{'x', Kind::None}, Case{'E', Kind::None}}) {
    SCOPED_TRACE(std::string(1, char(c.key)));
    const PanelCommand command = command_for(c.key);
    EXPECT_EQ(command.kind, c.kind);
    if (c.kind != Kind::Press) continue;
    EXPECT_EQ(command.key, c.counter_key);
    EXPECT_DOUBLE_EQ(sim::ps_to_seconds(command.hold), c.hold_s);
  }
}

// type() returns no value while the line is being typed and the finished line on Enter. Enter on
// an empty line therefore gives an empty string, which is not the same as no value. Here 127 takes
// the X off ".VX".
TEST(PanelConsole, TypesALineAndSendsItOnEnter) {
  Console console;
  for (char c : std::string(".VX")) EXPECT_FALSE(console.type(c));
  EXPECT_FALSE(console.type(127)) << "backspace";
  EXPECT_FALSE(console.type(0x01)) << "a control character is not typed";
  EXPECT_EQ(console.input(), ".V");
  EXPECT_EQ(console.type('\n'), std::optional<std::string>(".V"));
  EXPECT_EQ(console.input(), "");
  EXPECT_FALSE(console.type(127)) << "backspace on an empty line";
  EXPECT_EQ(console.type('\r'), std::optional<std::string>(""));
}

// The constructor's argument is the number of lines kept; the oldest go first.
TEST(PanelConsole, KeepsTheLastLines) {
  Console console(3);
  for (const char* line : {"1", "2", "3", "4", "5"}) console.add_line(line);
  EXPECT_EQ(std::vector<std::string>(console.lines().begin(), console.lines().end()),
            (std::vector<std::string>{"3", "4", "5"}));
}

TEST(PanelPacer, TellsTheSpeedAndWhenItFallsBehind) {
  using namespace std::chrono_literals;
  // A made-up time point, so the test neither reads the clock nor waits.
  const auto start = Pacer::Clock::time_point{} + 100s;
  Pacer pacer(2 * sim::kSecond, start);
  EXPECT_EQ(pacer.due(3 * sim::kSecond), start + 1s);
  pacer.note(3 * sim::kSecond, start + 1s);  // in step
  EXPECT_DOUBLE_EQ(pacer.speed(), 1.0);
  EXPECT_FALSE(pacer.falling_behind());
  // Simulated second 4 was due at start + 2 s and comes at start + 3 s: 1 s behind, at 1 simulated
  // second in 2 real ones. Second 5 is due at start + 3 s, so noting it at that time brings the
  // delay back to 0.
  pacer.note(4 * sim::kSecond, start + 3s);  // one simulated second in two
  EXPECT_DOUBLE_EQ(pacer.speed(), 0.5);
  EXPECT_DOUBLE_EQ(pacer.behind_s(), 1.0);
  EXPECT_TRUE(pacer.falling_behind());
  pacer.note(5 * sim::kSecond, start + 3s);
  EXPECT_DOUBLE_EQ(pacer.behind_s(), 0.0);
  EXPECT_FALSE(pacer.falling_behind()) << "caught up";
}

}  // namespace
}  // namespace quarlo_sim::panel

// What the front panel shows and what its keys do, apart from the terminal:
// the display module as its contrast voltage makes it look, the serial
// console's lines and its input line, the panel's keys as commands, and the
// pacing to wall time with the speed it reaches.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "instrument.h"

namespace quarlo_sim::panel {

// How the module looks at a contrast voltage (the DAC gives 0-1.29 V for the
// settings 0-100): below 0.06 V nothing shows, above 0.8 V every dot is dark;
// the text shows between.
enum class Look { Blank, Text, DarkBoxes };
Look look_at(double contrast_volts);
// The rows as the eye sees them: the text, blanks, or a box in every cell.
std::vector<std::string> rows_as_seen(const sim::ScreenRows& rows, Look look);

// What a key of the panel (not in the console) asks for.
struct PanelCommand {
  enum class Kind {
    None,
    Press,      // a counter key for `hold`
    F1Up,       // F1 frequency times 10
    F1Down,     // F1 frequency divided by 10
    F1Toggle,   // F1 signal off / on again
    ExtToggle,  // external reference plugged in / pulled out
    PpsToggle,  // GPS receiver plugged in / its fix lost
    Console,    // typing goes to the serial console
    Quit,
  };
  Kind kind = Kind::None;
  sim::Key key = sim::Key::A;
  sim::Picoseconds hold = 0;
};
// a b c d: a short press; A B C: held 2 s (auto-repeat); D: a long press.
PanelCommand command_for(int key);
// The legend of the panel's keys, one line.
std::string key_legend();

// The serial console: the last lines the counter sent, and the line being typed.
class Console {
 public:
  explicit Console(size_t kept_lines = 200) : kept_(kept_lines) {}
  void add_line(std::string line);
  // A key typed in the console: printable text, backspace, or Enter, which
  // returns the line to send (and empties it).
  std::optional<std::string> type(int key);
  const std::deque<std::string>& lines() const { return lines_; }
  const std::string& input() const { return input_; }

 private:
  size_t kept_;
  std::deque<std::string> lines_;
  std::string input_;
};

// Paces simulated time to wall time and tells the speed and how far behind.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  Pacer(sim::Picoseconds sim_start, Clock::time_point wall_start);
  // The wall time at which simulated time `now` is due.
  Clock::time_point due(sim::Picoseconds now) const;
  // After a step that reached `now` at wall time `wall`: the lag, and the
  // simulated seconds per wall second over the last second or so.
  void note(sim::Picoseconds now, Clock::time_point wall);
  double behind_s() const { return behind_s_; }
  double speed() const { return speed_; }
  // Lagging by more than this counts as falling behind.
  static constexpr double kBehindLimit_s = 0.25;
  bool falling_behind() const { return behind_s_ > kBehindLimit_s; }

 private:
  sim::Picoseconds sim_start_;
  Clock::time_point wall_start_;
  sim::Picoseconds window_sim_;
  Clock::time_point window_wall_;
  double behind_s_ = 0.0;
  double speed_ = 1.0;
};

}  // namespace quarlo_sim::panel

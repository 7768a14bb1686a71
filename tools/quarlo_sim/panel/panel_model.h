// What the front panel shows and what its keys do, apart from the terminal:
// the display module as its contrast voltage makes it look, the panel's keys
// as commands with the help that lists them, the line editor of the serial
// console and of the generator prompt, the console's lines, and the pacing to
// wall time (paced, fast or paused) with the speed it reaches.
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

// The rows of the last screen as they stay on the terminal: without trailing
// blanks, each run of empty rows cut to one, none at the end, so that the
// screen fits above the lines that follow it.
std::vector<std::string> rows_to_keep(std::vector<std::string> rows);

// What a key of the panel (not in the console or a prompt) asks for.
struct PanelCommand {
  enum class Kind {
    None,
    Tap,          // a counter key, tapped (held while the terminal repeats it)
    ToggleHold,   // a counter key held down / let go
    F1Up,         // F1 frequency times 10
    F1Down,       // F1 frequency divided by 10
    F1Toggle,     // F1 signal off / on again
    ExtToggle,    // external reference plugged in / pulled out
    PpsToggle,    // GPS receiver plugged in / unplugged
    PpsFix,       // the receiver loses its fix / locks again
    PpsHoldover,  // the receiver runs free at its own rate / locks again
    PpsMiss,      // the receiver drops its next pulse
    PpsExtra,     // the receiver adds a pulse
    Generator,    // typing goes to the generator prompt
    Console,      // typing goes to the serial console
    Pause,        // the run stops / goes on
    Fast,         // the run goes as fast as the board runs / paced again
    Help,         // the help over the panel shown / hidden
    Quit,
  };
  Kind kind = Kind::None;
  sim::Key key = sim::Key::A;
};
PanelCommand command_for(int key);

// Every key of the panel with its meaning, as the help lists them.
struct KeyHelp {
  const char* keys;
  const char* meaning;
};
const std::vector<KeyHelp>& key_help();
// The panel's most used keys, one short line.
std::string key_legend();
// What the generator prompt takes, one line.
std::string generator_forms();

// A line being typed, with the lines entered before it: printable text,
// backspace, Up and Down through the history (the line being typed comes back
// below the newest), and Enter, which returns the line (and empties it).
class LineEditor {
 public:
  explicit LineEditor(size_t kept_entries = 100) : kept_(kept_entries) {}
  std::optional<std::string> type(int key);
  const std::string& input() const { return input_; }
  void clear();

 private:
  void recall(size_t entry);

  size_t kept_;
  std::deque<std::string> history_;
  size_t browsing_ = 0;  // history_.size(): the line being typed
  std::string draft_;    // that line, while an older one is shown
  std::string input_;
};

// The serial console: the last lines the counter sent, each line typed and
// sent (echoed as "> LINE"), and the line being typed.
class Console {
 public:
  explicit Console(size_t kept_lines = 200) : kept_(kept_lines) {}
  void add_line(std::string line);
  // A key typed in the console: the line to send on Enter, echoed.
  std::optional<std::string> type(int key);
  const std::deque<std::string>& lines() const { return lines_; }
  const std::string& input() const { return editor_.input(); }

 private:
  size_t kept_;
  std::deque<std::string> lines_;
  LineEditor editor_;
};

// Paces simulated time to wall time and tells the speed and how far behind.
// Fast runs as fast as the board runs; paused runs not at all. Each change of
// pace starts the pacing anew from where the run stands.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Pace { RealTime, Fast, Paused };
  Pacer(sim::Picoseconds sim_start, Clock::time_point wall_start);
  void set_pace(Pace pace, sim::Picoseconds now, Clock::time_point wall);
  Pace pace() const { return pace_; }
  // The wall time at which simulated time `now` is due: at once when fast,
  // never when paused.
  Clock::time_point due(sim::Picoseconds now) const;
  // After a step that reached `now` at wall time `wall`: the lag, and the
  // simulated seconds per wall second over the last second or so.
  void note(sim::Picoseconds now, Clock::time_point wall);
  double behind_s() const { return behind_s_; }
  double speed() const { return speed_; }
  // Lagging by more than this counts as falling behind (paced runs only).
  static constexpr double kBehindLimit_s = 0.25;
  bool falling_behind() const { return pace_ == Pace::RealTime && behind_s_ > kBehindLimit_s; }

 private:
  Pace pace_ = Pace::RealTime;
  sim::Picoseconds sim_start_;
  Clock::time_point wall_start_;
  sim::Picoseconds window_sim_;
  Clock::time_point window_wall_;
  double behind_s_ = 0.0;
  double speed_ = 1.0;
};

}  // namespace quarlo_sim::panel

// The terminal of the front panel (ncurses): the display module as it looks,
// the two LEDs, the keys held, the inputs and references, the 1-PPS
// calibration, the serial console (or a note of the pseudo-terminal that
// carries the line), the line being typed, a status line with simulated time,
// pace, notes and faults, and the help over it all. Keys are read here too.
// When it closes, the last screen is written to standard error, so that it
// stays on the terminal after curses gives the screen back.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "devices/serial_pty.h"
#include "instrument.h"
#include "quarlo_sim/panel/counter_keys.h"
#include "quarlo_sim/panel/panel_model.h"

namespace quarlo_sim::panel {

// Where typing goes, and what the panel shows besides the counter.
struct PanelState {
  enum class Typing { Panel, Console, Generator };
  Typing typing = Typing::Panel;
  bool help = false;
  std::string last_action;
};

// Everything a frame shows that the instrument does not hold.
struct PanelView {
  const PanelState& state;
  const Console& console;
  const LineEditor& prompt;
  const Pacer& pacer;
  const CounterKeys& keys;
};

class PanelScreen {
 public:
  // `pty` may be null; then the console pane carries the serial line.
  PanelScreen(sim::Instrument& instrument, const sim::SerialPty* pty);
  ~PanelScreen();
  PanelScreen(const PanelScreen&) = delete;
  PanelScreen& operator=(const PanelScreen&) = delete;

  // The next key typed, or -1 when none is waiting.
  int next_key();
  // Waits until a key is typed or `until` comes; true for a key.
  bool wait_for_key(std::chrono::steady_clock::time_point until);
  void draw(const PanelView& view);

 private:
  void draw_display(int top, const CounterKeys& keys);
  void draw_inputs(int top);
  void draw_console(int top, int bottom, const PanelView& view);
  void draw_input_line(int row, const PanelView& view);
  void draw_status(int row, const PanelView& view);
  void draw_help();
  std::vector<std::string> rows_on_screen() const;

  sim::Instrument& instrument_;
  const sim::SerialPty* pty_;
};

}  // namespace quarlo_sim::panel

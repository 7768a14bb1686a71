// The counter in the terminal (ncurses): it takes the keys as they come, acts
// on the counter's keys, the signal sources and the serial console, and paces
// the run (paced to wall time, fast or paused). PanelScreen draws it. When the
// panel closes, its last screen stays on the terminal.
#pragma once

#include <string>
#include <vector>

#include "devices/serial_pty.h"
#include "instrument.h"
#include "quarlo_sim/panel/counter_keys.h"
#include "quarlo_sim/panel/panel_model.h"
#include "quarlo_sim/panel/panel_screen.h"
#include "quarlo_sim/panel/signal_bench.h"
#include "serial_lines.h"

namespace quarlo_sim::panel {

class FrontPanel {
 public:
  // `pty` may be null; then the console pane carries the serial line.
  FrontPanel(sim::Instrument& instrument, const sim::SerialPty* pty);
  ~FrontPanel();
  FrontPanel(const FrontPanel&) = delete;
  FrontPanel& operator=(const FrontPanel&) = delete;

  // Acts on the keys typed since the last call; false once the user quits.
  bool handle_keys();
  bool quit() const { return quit_; }
  bool paused() const { return pacer_.pace() == Pacer::Pace::Paused; }
  // The counter's key edges: when the next one is due, and those due by now
  // applied to the keypad.
  sim::Picoseconds next_key_edge() const { return keys_.next_edge(); }
  void apply_key_edges();
  // After a step: notes the pace, draws when a redraw is due, and waits until
  // the step's end is due on the wall clock (or a redraw, when paused), taking
  // keys as they come.
  void wait_after_step();
  void draw();

 private:
  void take(int key);
  void act(const PanelCommand& command);
  void type_in_prompt(int key);
  void set_pace(Pacer::Pace pace);

  sim::Instrument& instrument_;
  PanelScreen screen_;
  Console console_;
  LineEditor generator_prompt_;
  CounterKeys keys_;
  SignalBench bench_;
  Pacer pacer_;
  PanelState state_;
  bool quit_ = false;
  Pacer::Clock::time_point next_draw_;
  sim::SerialLineSplitter lines_;
  size_t listener_;
};

}  // namespace quarlo_sim::panel

// The counter in the terminal (ncurses): the display module as it looks, the
// two LEDs, the keys A-D, the serial console (or a note of the pseudo-terminal
// that carries the line), the inputs that keys change live, and a status line
// with simulated time, speed, clock, notes and faults.
#pragma once

#include <optional>
#include <string>

#include "devices/serial_pty.h"
#include "instrument.h"
#include "quarlo_sim/panel/panel_model.h"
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
  void draw(const Pacer& pacer);

 private:
  void act(const PanelCommand& command);
  void change_f1(double factor);
  void draw_display(int top);
  void draw_inputs(int top);
  void draw_console(int top, int bottom);
  void draw_status(const Pacer& pacer, int row);

  sim::Instrument& instrument_;
  const sim::SerialPty* pty_;
  Console console_;
  bool typing_ = false;
  double f1_hz_ = 1e6;  // kept while F1 is off
  bool f1_on_ = false;
  std::string last_action_;
  sim::SerialLineSplitter lines_;
  size_t listener_;
};

}  // namespace quarlo_sim::panel

/*
 * Runs the counter's panel on a curses screen: keys typed there change the simulated instrument,
 * and each draw paints its state afresh. handle_keys drains the waiting keys and gives each to the
 * console line or, by way of command_for, to act, which leaves a phrase in last_action_ for the
 * status line. Bytes the counter sends arrive through a listener that joins them into console
 * lines. The F1 frequency and its on/off state are the panel's own copies; the other inputs are
 * read back from the instrument. The constructor opens the curses screen and the destructor closes
 * it, so both calls need a living panel.
 */
#include "quarlo_sim/panel/front_panel.h"

#include <curses.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "firmware_view.h"
#include "quarlo_sim/serial_records.h"

namespace quarlo_sim::panel {
namespace {

constexpr double kLowestF1_Hz = 1.0;
constexpr double kHighestF1_Hz = 100e6;
constexpr int kLeft = 2;

// Text beyond 255 characters is cut. The values go through C varargs, so each must match its
// conversion and strings must be passed as c_str().
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The unit changes at 1e3 and 1e6 inclusive: 2500 gives "2.500000 kHz".
std::string frequency_text(double hz) {
  if (hz >= 1e6) return format("%.6f MHz", hz / 1e6);
  if (hz >= 1e3) return format("%.6f kHz", hz / 1e3);
  return format("%.6f Hz", hz);
}

}  // namespace

FrontPanel::FrontPanel(sim::Instrument& instrument, const sim::SerialPty* pty)
    : instrument_(instrument),
      pty_(pty),
      listener_(instrument.serial().add_listener([this](const sim::ReceivedByte& byte) {
        // take yields a line only once it is complete. console_ and lines_ are declared before
        // listener_, so both exist by the time this can be called.
        if (auto line = lines_.take(byte)) console_.add_line(escape_line(line->text));
      })) {
  // A signal set before the panel opened is taken over, so that the first + or - scales from it;
  // otherwise F1 counts as off at 1 MHz.
  if (const auto& signal = instrument_.f1_input().signal()) {
    f1_hz_ = signal->hz;
    f1_on_ = true;
  }
  // cbreak hands over keys without waiting for Enter, and nodelay makes getch return ERR at once
  // when none waits, so the simulation is not held up. keypad turns escape sequences into single
  // codes, such as the backspace code Console::type knows.
  initscr();
  cbreak();
  noecho();
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  curs_set(0);
}

FrontPanel::~FrontPanel() {
  endwin();
  // The listener captures this, so it must be gone before the members it uses are.
  instrument_.serial().remove_listener(listener_);
}

bool FrontPanel::handle_keys() {
  for (int key; (key = getch()) != ERR;) {
    if (typing_) {
      // Tab or Escape (27) leaves the console. Text typed so far stays in console_ and is there
      // again on return.
      if (key == '\t' || key == 27) {
        typing_ = false;
      } else if (auto line = console_.type(key)) {
        // Enter on an empty input still yields a line, so an empty string is sent.
        instrument_.serial().send(*line);
        last_action_ = "sent " + *line;
      }
      // Keys typed in the console stop here, so a q in a serial command does not quit the panel.
      continue;
    }
    const PanelCommand command = command_for(key);
    // Keys still waiting behind the quit key stay unread.
    if (command.kind == PanelCommand::Kind::Quit) return false;
    act(command);
  }
  return true;
}

void FrontPanel::act(const PanelCommand& command) {
  using Kind = PanelCommand::Kind;
  switch (command.kind) {
    case Kind::Press:
      instrument_.keypad().press(command.key, command.hold);
      // Indexing by the enumerator relies on the keys A to D having the values 0 to 3.
      last_action_ =
          format("key %c for %.1f s", "ABCD"[int(command.key)], sim::ps_to_seconds(command.hold));
      break;
    case Kind::F1Up:
      change_f1(10.0);
      break;
    case Kind::F1Down:
      change_f1(0.1);
      break;
    case Kind::F1Toggle:
      f1_on_ = !f1_on_;
      // The signal is built from the kept frequency alone, so switching on again returns to the
      // same hertz.
      instrument_.f1_input().set_signal(f1_on_ ? std::optional(sim::F1Signal{f1_hz_})
                                               : std::nullopt);
      last_action_ = f1_on_ ? "F1 on" : "F1 off";
      break;
    case Kind::ExtToggle: {
      // The new state is the opposite of what the instrument has now, so a reference connected at
      // start is pulled by the first press.
      const bool plugged = !instrument_.references().external().has_value();
      instrument_.references().set_external(plugged ? std::optional(sim::ReferenceSource{})
                                                    : std::nullopt);
      last_action_ = plugged ? "external reference plugged in" : "external reference pulled";
      break;
    }
    case Kind::PpsToggle: {
      sim::PpsReceiver& receiver = instrument_.f2_input().receiver();
      if (receiver.connected()) {
        receiver.connect(false);
        last_action_ = "1-PPS receiver unplugged";
      } else {
        instrument_.f2_input().connect_receiver(sim::PpsConfig{});
        last_action_ = "1-PPS receiver plugged in, locked";
      }
      break;
    }
    case Kind::Console:
      typing_ = true;
      break;
    case Kind::None:
    case Kind::Quit:
      break;
  }
}

void FrontPanel::change_f1(double factor) {
  // From 1 MHz two steps up reach the 100 MHz limit and a third leaves it there.
  f1_hz_ = std::clamp(f1_hz_ * factor, kLowestF1_Hz, kHighestF1_Hz);
  // A change of frequency also switches F1 on, even if it was toggled off before.
  f1_on_ = true;
  instrument_.f1_input().set_signal(sim::F1Signal{f1_hz_});
  last_action_ = "F1 " + frequency_text(f1_hz_);
}

void FrontPanel::draw(const Pacer& pacer) {
  erase();
  mvprintw(0, kLeft, "quarlo-sim  virtual counter");
  draw_display(2);
  const int rows = static_cast<int>(instrument_.display().rows().size());
  draw_inputs(rows + 5);
  mvprintw(rows + 8, kLeft, "%s", key_legend().c_str());
  draw_console(rows + 10, LINES - 3);
  draw_status(pacer, LINES - 1);
  refresh();
}

void FrontPanel::draw_display(int top) {
  const sim::Hd44780& display = instrument_.display();
  const sim::ScreenRows rows = display.rows();
  // Without rows an empty frame 16 columns wide is drawn.
  const size_t width = rows.empty() ? 16 : rows.front().size();
  const Look look = look_at(display.contrast_volts());
  mvprintw(top, kLeft, "+%s+", std::string(width, '-').c_str());
  int row = top + 1;
  for (const std::string& text : rows_as_seen(rows, look))
    mvprintw(row++, kLeft, "|%s|", text.c_str());
  mvprintw(row, kLeft, "+%s+", std::string(width, '-').c_str());
  // The frame ends at kLeft + width + 1, so this leaves two blank columns: for width 16 the notes
  // start in column 22.
  const int right = kLeft + static_cast<int>(width) + 4;
  mvprintw(top + 1, right, "LED F1     %s", instrument_.led_measurement().lit() ? "(*)" : "( )");
  mvprintw(top + 2, right, "LED 1-PPS  %s", instrument_.led_pps().lit() ? "(*)" : "( )");
  mvprintw(top + 3, right, "contrast   %.2f V%s", display.contrast_volts(),
           look == Look::Blank       ? "  too low: blank"
           : look == Look::DarkBoxes ? "  too high"
                                     : "");
}

void FrontPanel::draw_inputs(int top) {
  const auto& references = instrument_.references();
  mvprintw(top, kLeft, "F1 %s   ext ref %s   1-PPS %s",
           f1_on_ ? frequency_text(f1_hz_).c_str() : "off",
           references.external() ? "plugged in" : "none",
           instrument_.f2_input().receiver().connected() ? "receiver locked" : "none");
  // The line above tells what is plugged in; this one tells which reference the firmware has
  // chosen, which can differ.
  const sim::FirmwareView firmware(instrument_);
  const sim::ClockState clock = instrument_.clock_state();
  mvprintw(top + 1, kLeft, "clock %s %.3f MHz   reference %s   time base %.3f Hz", clock.source,
           clock.sysclk_hz / 1e6, firmware.ex_ref_aktiv() != 0 ? "external" : "internal",
           firmware.time_base_hz());
}

void FrontPanel::draw_console(int top, int bottom) {
  mvprintw(top, kLeft, "serial %s", std::string(40, '-').c_str());
  if (pty_ != nullptr) {
    mvprintw(top + 1, kLeft, "on %s (lines also shown here)", pty_->slave_path().c_str());
    ++top;
  }
  // Lines free between the heading and the input line: top 12 and bottom 21 leave 8. The floor of
  // 0 matters on a short terminal, where a negative room would turn into a huge size_t below.
  const int room = std::max(0, bottom - top - 1);
  const auto& lines = console_.lines();
  // When there are more lines than room, the oldest are passed over and the latest stay in view.
  const size_t first = lines.size() > size_t(room) ? lines.size() - room : 0;
  int row = top + 1;
  for (size_t i = first; i < lines.size(); ++i) mvprintw(row++, kLeft, "%s", lines[i].c_str());
  mvprintw(bottom, kLeft, "%s %s%s", typing_ ? ">" : " ", console_.input().c_str(),
           typing_ ? "_   (Enter sends, Tab back to the panel)" : "   (Tab to type a command)");
}

void FrontPanel::draw_status(const Pacer& pacer, int row) {
  std::string status =
      format("t=%.2f s  %.2fx real time", sim::ps_to_seconds(instrument_.now()), pacer.speed());
  if (pacer.falling_behind()) status += format("  FALLING BEHIND by %.1f s", pacer.behind_s());
  if (!last_action_.empty()) status += "  | " + last_action_;
  const auto& faults = instrument_.hardware_faults();
  if (!faults.empty())
    status += format("  | %zu faults, last: %s", faults.size(), faults.back().code.c_str());
  // The count is of all notes taken, while the list may hold only the latest ones.
  const auto& notes = instrument_.notes();
  if (!notes.empty())
    status += format("  | %" PRIu64 " notes, last: %s", instrument_.notes_taken(),
                     notes.back().code.c_str());
  // Printed through "%s" so that a percent sign in a sent command or a code is not read as a
  // conversion.
  mvprintw(row, kLeft, "%s", status.c_str());
}

}  // namespace quarlo_sim::panel

/*
 * Draws the counter's state through curses and reads keys from the same terminal. Each frame
 * starts in draw, which clears the buffer, has the helpers fill it from the top down and shows it
 * with a single refresh; the help is written last so that it lies over the rest. The helpers read
 * the instrument afresh for every frame and take everything else from the PanelView, so the class
 * keeps no copy of what it shows. Construction and destruction bracket curses mode, so keys and
 * frames belong between them.
 */
#include "quarlo_sim/panel/panel_screen.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "firmware_view.h"
#include "quarlo_sim/panel/signal_bench.h"

namespace quarlo_sim::panel {
namespace {

constexpr int kLeft = 2;

// The text is cut at 255 characters rather than run past the buffer. The values pass through C
// varargs, so a std::string has to be given as c_str() and each type must match its conversion.
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string keys_down_text(sim::Instrument& instrument, const CounterKeys& keys) {
  std::string text;
  for (const sim::Key key : {sim::Key::A, sim::Key::B, sim::Key::C, sim::Key::D}) {
    if (!instrument.keypad().held(key)) continue;
    text += format(" %c%s", "ABCD"[int(key)],
                   keys.hold(key) == CounterKeys::Hold::Toggled ? "(held)" : "");
  }
  // Each key brings its own leading blank, as " none" does, so the caller adds no separator: A
  // latched and C merely held give " A(held) C".
  return text.empty() ? " none" : text;
}

std::string f2_text(sim::Instrument& instrument) {
  sim::F2Input& f2 = instrument.f2_input();
  // A connected receiver takes precedence, so a signal set on F2 is not shown until the receiver
  // is unplugged.
  if (f2.receiver().connected())
    return format("GPS receiver %s, %" PRIu64 " pulses", receiver_text(f2.receiver()).c_str(),
                  f2.receiver().pulses_sent());
  return f2.signal() ? "square " + signal_text(f2.signal()) : "off";
}

}  // namespace

PanelScreen::PanelScreen(sim::Instrument& instrument, const sim::SerialPty* pty)
    : instrument_(instrument), pty_(pty) {
  initscr();
  cbreak();
  noecho();
  // Makes getch return ERR at once when nothing is typed, which next_key relies on to report -1
  // without holding up the simulation.
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  // Arrow keys arrive as sequences that begin with Esc. Curses waits this many milliseconds for
  // the rest before it reports a lone Esc, so a longer delay would make Esc sluggish.
  set_escdelay(25);
  curs_set(0);
}

PanelScreen::~PanelScreen() {
  // The rows are collected first but printed only after endwin: text written earlier would land on
  // the curses screen and go with it.
  const std::vector<std::string> rows = rows_to_keep(rows_on_screen());
  endwin();
  for (const std::string& row : rows) std::fprintf(stderr, "%s\n", row.c_str());
  std::fflush(stderr);
}

std::vector<std::string> PanelScreen::rows_on_screen() const {
  std::vector<std::string> rows;
  // One more than the columns, because mvwinnstr adds a closing zero after up to COLS characters.
  std::vector<char> text(static_cast<size_t>(COLS) + 1);
  for (int y = 0; y < LINES; ++y) {
    if (mvwinnstr(stdscr, y, 0, text.data(), COLS) == ERR) text[0] = '\0';
    rows.emplace_back(text.data());
  }
  return rows;
}

int PanelScreen::next_key() {
  const int key = getch();
  return key == ERR ? -1 : key;
}

bool PanelScreen::wait_for_key(std::chrono::steady_clock::time_point until) {
  // `until` may be the clock's least or greatest time: compared, not subtracted.
  const auto now = std::chrono::steady_clock::now();
  // One call waits at most a second, so false can come before `until` and the caller has to look
  // at the clock again. A time already past leaves 0, a mere look at the input. The remainder is
  // rounded up: 0.4 ms becomes 1 ms, where rounding down would give 0 and a busy loop.
  int timeout_ms = 0;
  if (until > now + std::chrono::seconds(1))
    timeout_ms = 1000;
  else if (until > now)
    timeout_ms = int(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
  pollfd input{STDIN_FILENO, POLLIN, 0};
  // A poll interrupted by a signal returns -1 and counts as no key.
  return poll(&input, 1, timeout_ms) > 0;
}

void PanelScreen::draw(const PanelView& view) {
  erase();
  mvprintw(0, kLeft, "quarlo-sim  virtual counter  (? help)");
  draw_display(2, view.keys);
  // The rows below follow the display's height. With two display rows the inputs take rows 7 to
  // 10, the legend starts on 12 and the console on 14; the four lines beside the display end on
  // row 6, just above the inputs.
  const int rows = static_cast<int>(instrument_.display().rows().size());
  draw_inputs(rows + 5);
  mvprintw(rows + 10, kLeft, "%s", key_legend().c_str());
  draw_console(rows + 12, LINES - 3, view);
  draw_input_line(LINES - 3, view);
  draw_status(LINES - 1, view);
  if (view.state.help) draw_help();
  refresh();
}

void PanelScreen::draw_display(int top, const CounterKeys& keys) {
  const sim::Hd44780& display = instrument_.display();
  const sim::ScreenRows rows = display.rows();
  const size_t width = rows.empty() ? 16 : rows.front().size();
  // Taken once, so that the picture of the rows and the contrast note below agree.
  const Look look = look_at(display.contrast_volts());
  mvprintw(top, kLeft, "+%s+", std::string(width, '-').c_str());
  int row = top + 1;
  for (const std::string& text : rows_as_seen(rows, look))
    mvprintw(row++, kLeft, "|%s|", text.c_str());
  mvprintw(row, kLeft, "+%s+", std::string(width, '-').c_str());
  // The frame is two columns wider than the text, and two more stay blank: at width 16 it covers
  // columns 2 to 19 and this text starts at 22.
  const int right = kLeft + static_cast<int>(width) + 4;
  mvprintw(top + 1, right, "LED F1     %s", instrument_.led_measurement().lit() ? "(*)" : "( )");
  mvprintw(top + 2, right, "LED 1-PPS  %s", instrument_.led_pps().lit() ? "(*)" : "( )");
  mvprintw(top + 3, right, "contrast   %.2f V%s", display.contrast_volts(),
           look == Look::Blank       ? "  too low: blank"
           : look == Look::DarkBoxes ? "  too high"
                                     : "");
  mvprintw(top + 4, right, "keys down %s", keys_down_text(instrument_, keys).c_str());
}

void PanelScreen::draw_inputs(int top) {
  const auto& references = instrument_.references();
  mvprintw(top, kLeft, "F1 %s   F2 %s", signal_text(instrument_.f1_input().signal()).c_str(),
           f2_text(instrument_).c_str());
  mvprintw(top + 1, kLeft, "int ref %s   ext ref %s", reference_text(references.internal()).c_str(),
           reference_text(references.external()).c_str());
  const sim::FirmwareView firmware(instrument_);
  mvprintw(top + 2, kLeft, "1-PPS calibration %s   samples %u/%u   offset %+" PRId32 " e-11",
           firmware.pps_state(), unsigned(firmware.pps_samples()),
           unsigned(firmware.pps_filter_length()), firmware.offset());
  const sim::ClockState clock = instrument_.clock_state();
  mvprintw(top + 3, kLeft, "clock %s %.3f MHz   reference %s   time base %.3f Hz", clock.source,
           clock.sysclk_hz / 1e6, firmware.ex_ref_aktiv() != 0 ? "external" : "internal",
           firmware.time_base_hz());
}

void PanelScreen::draw_console(int top, int bottom, const PanelView& view) {
  mvprintw(top, kLeft, "serial %s", std::string(40, '-').c_str());
  if (pty_ != nullptr) {
    mvprintw(top + 1, kLeft, "on %s (lines also shown here)", pty_->slave_path().c_str());
    ++top;
  }
  // Only the newest lines that fit are shown. With top 14 and bottom 21 there is room for 6, so of
  // 10 lines the first 4 are skipped. Without the lower bound of 0, a short terminal would give a
  // negative room, which turns into a huge size_t below and lets all lines run over the rows
  // beneath.
  const int room = std::max(0, bottom - top - 1);
  const auto& lines = view.console.lines();
  const size_t first = lines.size() > size_t(room) ? lines.size() - room : 0;
  int row = top + 1;
  for (size_t i = first; i < lines.size(); ++i) mvprintw(row++, kLeft, "%s", lines[i].c_str());
}

void PanelScreen::draw_input_line(int row, const PanelView& view) {
  using Typing = PanelState::Typing;
  // The underscore stands in for the cursor, which the constructor hides. The console's unfinished
  // input stays visible in Panel mode too.
  switch (view.state.typing) {
    case Typing::Console:
      mvprintw(row, kLeft, "> %s_   (Enter sends, Up/Down history, Tab back to the panel)",
               view.console.input().c_str());
      break;
    case Typing::Generator:
      mvprintw(row, kLeft, "set> %s_   (Enter sets, Esc back)", view.prompt.input().c_str());
      mvprintw(row + 1, kLeft + 5, "%s", generator_forms().c_str());
      break;
    case Typing::Panel:
      mvprintw(row, kLeft, "  %s   (Tab to type a command)", view.console.input().c_str());
      break;
  }
}

void PanelScreen::draw_status(int row, const PanelView& view) {
  const Pacer& pacer = view.pacer;
  std::string status = format("t=%.2f s  ", sim::ps_to_seconds(instrument_.now()));
  switch (pacer.pace()) {
    case Pacer::Pace::Paused:
      status += "PAUSED (Space goes on)";
      break;
    case Pacer::Pace::Fast:
      status += format("FAST %.2fx real time", pacer.speed());
      break;
    case Pacer::Pace::RealTime:
      status += format("%.2fx real time", pacer.speed());
      break;
  }
  if (pacer.falling_behind()) status += format("  FALLING BEHIND by %.1f s", pacer.behind_s());
  if (!view.state.last_action.empty()) status += "  | " + view.state.last_action;
  const auto& faults = instrument_.hardware_faults();
  if (!faults.empty())
    status += format("  | %zu faults, last: %s", faults.size(), faults.back().code.c_str());
  const auto& notes = instrument_.notes();
  if (!notes.empty())
    status += format("  | %" PRIu64 " notes, last: %s", instrument_.notes_taken(),
                     notes.back().code.c_str());
  // Printed through "%s" so that a percent sign in the last action is not taken for a conversion.
  mvprintw(row, kLeft, "%s", status.c_str());
}

void PanelScreen::draw_help() {
  const auto& help = key_help();
  size_t keys_width = 0;
  size_t width = 0;
  // The keys column must be measured first, since each line's width builds on it: keys 5 wide and
  // a meaning of 20 give 27, and the rule with its corners is 31.
  for (const KeyHelp& entry : help)
    keys_width = std::max(keys_width, std::string(entry.keys).size());
  for (const KeyHelp& entry : help)
    width = std::max(width, keys_width + 2 + std::string(entry.meaning).size());
  const int top = 1;
  const int left = kLeft + 2;
  const std::string rule = "+" + std::string(width + 2, '-') + "+";
  // Padding to the full width also blanks out the panel text underneath.
  const auto line = [&](int row, const std::string& text) {
    mvprintw(row, left, "| %-*s |", int(width), text.c_str());
  };
  mvprintw(top, left, "%s", rule.c_str());
  line(top + 1, "KEYS OF THE PANEL");
  int row = top + 2;
  for (const KeyHelp& entry : help)
    line(row++, format("%-*s  %s", int(keys_width), entry.keys, entry.meaning));
  line(row++, "");
  line(row++, "generator prompt (g): " + std::string("as --at actions, e.g. f1:1234567.5,0.3"));
  line(row++, "? or Esc closes this help");
  mvprintw(row, left, "%s", rule.c_str());
}

}  // namespace quarlo_sim::panel

/*
 * Holds the panel's rules without touching the terminal: how the display looks, which command a
 * key means, how a line is edited and when a step is due. Keys come in as plain integers and times
 * as arguments, so nothing here reads the keyboard or the clock. Console puts a LineEditor under
 * its list of lines. Pacer ties a simulated time to a wall time and works out due times, lag and
 * speed from that pair.
 */
#include "quarlo_sim/panel/panel_model.h"

#include <cctype>

namespace quarlo_sim::panel {
namespace {

constexpr double kBlankBelow_V = 0.06;  // contrast setting below 5 (0.26 V by default)
constexpr double kDarkAbove_V = 0.8;    // above about 62
constexpr int kEnter = '\n';
constexpr int kReturn = '\r';
constexpr int kBackspace = 127;
constexpr int kCtrlH = 8;
// The curses key codes, without the curses header here.
constexpr int kCursesDown = 0402;
constexpr int kCursesUp = 0403;
constexpr int kCursesBackspace = 0407;

}  // namespace

// With even steps of 0.0129 V, setting 4 gives 0.052 V (blank), 5 gives 0.065 V (text), 62 gives
// 0.7998 V (text) and 63 gives 0.813 V (dark). A voltage equal to either limit still shows text.
Look look_at(double contrast_volts) {
  if (contrast_volts < kBlankBelow_V) return Look::Blank;
  if (contrast_volts > kDarkAbove_V) return Look::DarkBoxes;
  return Look::Text;
}

std::vector<std::string> rows_as_seen(const sim::ScreenRows& rows, Look look) {
  std::vector<std::string> seen;
  for (const std::string& row : rows) {
    if (look == Look::Text)
      seen.push_back(row);
    else
      seen.emplace_back(row.size(), look == Look::Blank ? ' ' : '#');
  }
  return seen;
}

// The rows "AB  ", "  ", " ", "C " and "  " become "AB", "" and "C".
std::vector<std::string> rows_to_keep(std::vector<std::string> rows) {
  std::vector<std::string> kept;
  for (std::string& row : rows) {
    // In a blank row nothing is found and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    if (row.empty() && (kept.empty() || kept.back().empty())) continue;
    kept.push_back(std::move(row));
  }
  if (!kept.empty() && kept.back().empty()) kept.pop_back();
  return kept;
}

PanelCommand command_for(int key) {
  using Kind = PanelCommand::Kind;
  // The key is dereferenced unchecked, so both ranges must stay within the letters that
  // key_from_letter knows.
  if (key >= 'a' && key <= 'd') return {Kind::Tap, *sim::key_from_letter(char(std::toupper(key)))};
  if (key >= 'A' && key <= 'D') return {Kind::ToggleHold, *sim::key_from_letter(char(key))};
  switch (key) {
    case '+':
      return {Kind::F1Up};
    case '-':
      return {Kind::F1Down};
    case 'f':
      return {Kind::F1Toggle};
    case 'e':
      return {Kind::ExtToggle};
    case 'p':
      return {Kind::PpsToggle};
    case 'l':
      return {Kind::PpsFix};
    case 'h':
      return {Kind::PpsHoldover};
    case 'm':
      return {Kind::PpsMiss};
    case 'x':
      return {Kind::PpsExtra};
    case 'g':
      return {Kind::Generator};
    case '\t':
      return {Kind::Console};
    case ' ':
      return {Kind::Pause};
    case '>':
      return {Kind::Fast};
    case '?':
      return {Kind::Help};
    case 'q':
      return {Kind::Quit};
    default:
      return {};
  }
}

// Kept by hand beside command_for: a key added or changed there needs its line here.
const std::vector<KeyHelp>& key_help() {
  static const std::vector<KeyHelp> kHelp = {
      {"a b c d", "tap key A-D; held down while the terminal repeats the letter"},
      {"A B C D", "hold key A-D down until typed again (A held: auto-repeat, D: X)"},
      {"+ -", "F1 frequency times / divided by 10, its ppm and jitter kept"},
      {"f", "F1 signal off / on again"},
      {"e", "external reference plugged in / pulled out"},
      {"p", "GPS receiver on F2 plugged in, locked / unplugged"},
      {"l", "the receiver loses its fix (no pulses) / locks again"},
      {"h", "the receiver in holdover, on at its own rate / locks again"},
      {"m", "the receiver drops its next pulse"},
      {"x", "the receiver adds a pulse halfway to the next"},
      {"g", "generator prompt: F1, F2, references, receiver exactly"},
      {"Tab", "serial console: Enter sends, Up/Down history, Tab/Esc back"},
      {"Space", "pause / go on"},
      {">", "as fast as the board runs / paced to wall time again"},
      {"?", "this help / back (Esc too)"},
      {"q", "quit: the report and the EEPROM image as after a batch run"},
  };
  return kHelp;
}

std::string key_legend() {
  return "? help  a-d tap  A-D hold  +/- F1  g generator  Tab console  Space pause  > fast  q quit";
}

std::string generator_forms() {
  return "f1:HZ[,PPM[,JITTER_S]]|off  f2:...  ext:HZ[,PPM]|off  int:...  "
         "pps:on|off|miss[:N]|extra|ppm:X";
}

std::optional<std::string> LineEditor::type(int key) {
  if (key == kEnter || key == kReturn) {
    std::string line;
    line.swap(input_);
    // Only a line equal to the newest entry is left out: "a", "a", "b", "a" is kept as "a", "b",
    // "a".
    if (!line.empty() && (history_.empty() || history_.back() != line)) {
      history_.push_back(line);
      if (history_.size() > kept_) history_.pop_front();
    }
    // Set after the history has grown or dropped its oldest entry, so that it again stands for the
    // line being typed.
    browsing_ = history_.size();
    draft_.clear();
    return line;
  }
  if (key == kCursesUp) {
    if (browsing_ > 0) recall(browsing_ - 1);
  } else if (key == kCursesDown) {
    if (browsing_ < history_.size()) recall(browsing_ + 1);
  } else if (key == kBackspace || key == kCtrlH || key == kCursesBackspace) {
    if (!input_.empty()) input_.pop_back();
  } else if (key >= 0x20 && key <= 0x7E) {
    input_ += static_cast<char>(key);
  }
  return std::nullopt;
}

// With "x" and "y" in the history and "ab" typed, Up saves "ab" and shows "y", Up again shows "x",
// and two Downs bring back "y" and then "ab". Changes to a recalled entry are lost on moving away,
// as the history itself isn't edited.
void LineEditor::recall(size_t entry) {
  if (browsing_ == history_.size()) draft_ = input_;
  browsing_ = entry;
  input_ = entry == history_.size() ? draft_ : history_[entry];
}

// The history stays, so earlier lines can still be recalled.
void LineEditor::clear() {
  input_.clear();
  draft_.clear();
  browsing_ = history_.size();
}

void Console::add_line(std::string line) {
  lines_.push_back(std::move(line));
  while (lines_.size() > kept_) lines_.pop_front();
}

std::optional<std::string> Console::type(int key) {
  auto line = editor_.type(key);
  // The echo goes to the console's lines only; the caller gets the line without the "> ".
  if (line) add_line("> " + *line);
  return line;
}

Pacer::Pacer(sim::Picoseconds sim_start, Clock::time_point wall_start)
    : sim_start_(sim_start),
      wall_start_(wall_start),
      window_sim_(sim_start),
      window_wall_(wall_start) {}

void Pacer::set_pace(Pace pace, sim::Picoseconds now, Clock::time_point wall) {
  pace_ = pace;
  // Without a new start, a paced run after a pause would count the paused time as lag and rush to
  // make it up.
  sim_start_ = window_sim_ = now;
  wall_start_ = window_wall_ = wall;
  behind_s_ = 0.0;
}

Pacer::Clock::time_point Pacer::due(sim::Picoseconds now) const {
  if (pace_ == Pace::Fast) return Clock::time_point::min();
  if (pace_ == Pace::Paused) return Clock::time_point::max();
  // If pacing began at 2 s of simulated time, 2.5 s is due 500 ms after wall_start_. Parts of a
  // nanosecond are dropped.
  return wall_start_ + std::chrono::nanoseconds((now - sim_start_) / sim::kNanosecond);
}

void Pacer::note(sim::Picoseconds now, Clock::time_point wall) {
  // Below zero while the step is done ahead of time. In the other paces due() returns a limit of
  // the clock, from which no lag can be worked out.
  behind_s_ = pace_ == Pace::RealTime ? std::chrono::duration<double>(wall - due(now)).count() : 0;
  const double wall_s = std::chrono::duration<double>(wall - window_wall_).count();
  // The window closes at the first step after a full second: 0.5 s simulated in 1.25 s of wall
  // time gives a speed of 0.4. Until then the previous speed stands.
  if (wall_s >= 1.0) {
    speed_ = sim::ps_to_seconds(now - window_sim_) / wall_s;
    window_sim_ = now;
    window_wall_ = wall;
  }
}

}  // namespace quarlo_sim::panel

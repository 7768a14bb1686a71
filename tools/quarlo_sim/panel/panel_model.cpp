/*
 * Holds the panel's logic without any terminal calls: it turns key codes into commands, contrast
 * voltage into a look, and typed characters into lines to send. Console keeps a bounded history
 * beside one input line. Pacer ties a simulated start time to a wall start time; due converts
 * between them, and note, called after a step, updates the lag and the speed from that.
 */
#include "quarlo_sim/panel/panel_model.h"

#include <cctype>

namespace quarlo_sim::panel {
namespace {

constexpr double kBlankBelow_V = 0.06;  // contrast setting below 5 (0.26 V by default)
constexpr double kDarkAbove_V = 0.8;    // above about 62
constexpr sim::Picoseconds kShortPress = 100 * sim::kMillisecond;
constexpr sim::Picoseconds kLongPress = 1500 * sim::kMillisecond;
constexpr sim::Picoseconds kRepeatHold = 2000 * sim::kMillisecond;
constexpr int kEnter = '\n';
constexpr int kReturn = '\r';
constexpr int kBackspace = 127;
constexpr int kCtrlH = 8;
constexpr int kCursesBackspace = 0407;  // KEY_BACKSPACE, without the curses header here

}  // namespace

// Both limits belong to the readable range: exactly 0.06 V and 0.8 V still show text.
Look look_at(double contrast_volts) {
  if (contrast_volts < kBlankBelow_V) return Look::Blank;
  if (contrast_volts > kDarkAbove_V) return Look::DarkBoxes;
  return Look::Text;
}

std::vector<std::string> rows_as_seen(const sim::ScreenRows& rows, Look look) {
  std::vector<std::string> seen;
  for (const std::string& row : rows) {
    // Blank and dark rows keep the length of the text, so the frame drawn around them still fits.
    if (look == Look::Text)
      seen.push_back(row);
    else
      seen.emplace_back(row.size(), look == Look::Blank ? ' ' : '#');
  }
  return seen;
}

PanelCommand command_for(int key) {
  using Kind = PanelCommand::Kind;
  // The range check ensures that key_from_letter gets a counter key's letter, which the
  // dereference depends on.
  if (key >= 'a' && key <= 'd')
    return {Kind::Press, *sim::key_from_letter(char(std::toupper(key))), kShortPress};
  // D is left out of this range and gets its own, shorter hold of 1.5 s in the switch.
  if (key >= 'A' && key <= 'C') return {Kind::Press, *sim::key_from_letter(char(key)), kRepeatHold};
  switch (key) {
    case 'D':
      return {Kind::Press, sim::Key::D, kLongPress};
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
    case '\t':
      return {Kind::Console};
    case 'q':
      return {Kind::Quit};
    default:
      return {};
  }
}

std::string key_legend() {
  return "a-d press  A-C hold  D long  +/- F1 x10  f F1  e ext ref  p 1-PPS  Tab console  q quit";
}

void Console::add_line(std::string line) {
  lines_.push_back(std::move(line));
  while (lines_.size() > kept_) lines_.pop_front();
}

std::optional<std::string> Console::type(int key) {
  if (key == kEnter || key == kReturn) {
    std::string line;
    // The swap hands over the text and empties the input in one step.
    line.swap(input_);
    return line;
  }
  if (key == kBackspace || key == kCtrlH || key == kCursesBackspace) {
    if (!input_.empty()) input_.pop_back();
  } else if (key >= 0x20 && key <= 0x7E) {
    // Other codes, such as those curses gives for arrow keys, are ignored.
    input_ += static_cast<char>(key);
  }
  return std::nullopt;
}

Pacer::Pacer(sim::Picoseconds sim_start, Clock::time_point wall_start)
    : sim_start_(sim_start),
      wall_start_(wall_start),
      window_sim_(sim_start),
      window_wall_(wall_start) {}

Pacer::Clock::time_point Pacer::due(sim::Picoseconds now) const {
  // The division drops fractions of a nanosecond. The sum starts from the fixed start times, so
  // these losses do not add up.
  return wall_start_ + std::chrono::nanoseconds((now - sim_start_) / sim::kNanosecond);
}

void Pacer::note(sim::Picoseconds now, Clock::time_point wall) {
  // Positive when the step ended later than due, negative when simulated time is ahead.
  behind_s_ = std::chrono::duration<double>(wall - due(now)).count();
  const double wall_s = std::chrono::duration<double>(wall - window_wall_).count();
  if (wall_s >= 1.0) {
    // The speed is renewed only when the window spans at least one wall second: 0.5 s simulated in
    // 1.25 s gives 0.4. Until the first renewal it stays at 1.0.
    speed_ = sim::ps_to_seconds(now - window_sim_) / wall_s;
    window_sim_ = now;
    window_wall_ = wall;
  }
}

}  // namespace quarlo_sim::panel

// When the display showed what: lookups in the history of its visible rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "instrument.h"

namespace display_history {

// The rows at `t`: the last snapshot at or before it.
inline sim::ScreenRows rows_at(const sim::Hd44780& display, sim::Picoseconds t) {
  sim::ScreenRows rows;
  for (const auto& snapshot : display.history()) {
    if (snapshot.time > t) break;
    rows = snapshot.rows;
  }
  return rows;
}

// First time at or after `from` at which the display shows `rows`.
inline std::optional<sim::Picoseconds> shown_at(const sim::Hd44780& display,
                                                const sim::ScreenRows& rows,
                                                sim::Picoseconds from = 0) {
  for (const auto& snapshot : display.history()) {
    if (snapshot.time >= from && snapshot.rows == rows) return snapshot.time;
  }
  return std::nullopt;
}

// Last time the display changed away from `rows` after `since`.
inline std::optional<sim::Picoseconds> left_at(const sim::Hd44780& display,
                                               const sim::ScreenRows& rows,
                                               sim::Picoseconds since) {
  bool showing = false;
  for (const auto& snapshot : display.history()) {
    if (snapshot.time < since) continue;
    if (snapshot.rows == rows)
      showing = true;
    else if (showing)
      return snapshot.time;
  }
  return std::nullopt;
}

// Cells in which two screens of the same size differ.
inline size_t cells_differing(const sim::ScreenRows& a, const sim::ScreenRows& b) {
  size_t n = 0;
  for (size_t r = 0; r < a.size() && r < b.size(); ++r)
    for (size_t c = 0; c < a[r].size() && c < b[r].size(); ++c) n += a[r][c] != b[r][c];
  return n;
}

inline bool blank(const sim::ScreenRows& rows) {
  for (const std::string& row : rows)
    if (row.find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

// The screens that stood up to `now`, those half written left out. The firmware
// writes one character at a time: a screen that stood less than 1 ms, or that
// the next character changed within 5 ms, was still being written (a row
// rewritten from its start reaches its last changing character within some 33
// transfers, under 3 ms even while F1 captures take their share of the core).
// A cleared display, all blank, is a screen of its own once it stood 1 ms.
inline std::vector<sim::ScreenSnapshot> settled_screens(const sim::Hd44780& display,
                                                        sim::Picoseconds now) {
  const auto& history = display.history();
  std::vector<sim::ScreenSnapshot> screens;
  for (size_t i = 0; i < history.size(); ++i) {
    const bool last = i + 1 == history.size();
    const sim::Picoseconds stood = (last ? now : history[i + 1].time) - history[i].time;
    const bool typed_on = !last && !blank(history[i].rows) &&
                          cells_differing(history[i].rows, history[i + 1].rows) == 1;
    if (stood >= (typed_on ? 5 : 1) * sim::kMillisecond) screens.push_back(history[i]);
  }
  return screens;
}

}  // namespace display_history

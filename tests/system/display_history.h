// When the display showed what: lookups in the history of its visible rows.
#pragma once

#include <optional>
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

// The screens that stood for at least 1 ms up to `now`; shorter ones were half
// written (the firmware writes one character at a time).
inline std::vector<sim::ScreenSnapshot> settled_screens(const sim::Hd44780& display,
                                                        sim::Picoseconds now) {
  const auto& history = display.history();
  std::vector<sim::ScreenSnapshot> screens;
  for (size_t i = 0; i < history.size(); ++i) {
    const sim::Picoseconds until = i + 1 < history.size() ? history[i + 1].time : now;
    if (until - history[i].time >= sim::kMillisecond) screens.push_back(history[i]);
  }
  return screens;
}

}  // namespace display_history

// What a user reads on a character module: the visible rows of its size, taken
// from the controller's DDRAM through the module's row addresses and the
// display shift, and the history of how they changed.
//
// Rows are strings of exactly the module's width, blanks kept. A display that is
// off shows blank rows, and so do the rows of the second DDRAM line while the
// controller runs with one line (N = 0). Characters 0x20-0x7E show as ASCII,
// every other code (CGRAM characters, the ROM's own symbols) as '?'.
//
// Not modelled: the cursor and blinking (stored in the controller only), contrast
// (text shows whatever the contrast voltage).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bounded_history.h"
#include "hd44780_controller.h"
#include "sim_time.h"

namespace sim {

enum class DisplaySize { Size16x2, Size16x4, Size20x2, Size20x4 };

struct DisplayGeometry {
  int columns;
  int rows;
  std::array<uint8_t, 4> row_address;  // DDRAM address of column 0 of each row

  static DisplayGeometry of(DisplaySize size);
};

using ScreenRows = std::vector<std::string>;

ScreenRows render_rows(const Hd44780Controller& controller, const DisplayGeometry& geometry);
ScreenRows blank_rows(const DisplayGeometry& geometry);
char glyph(uint8_t code);

struct ScreenSnapshot {
  Picoseconds time;
  ScreenRows rows;
};

// The rows as they were at power-on, then one entry per change. The listener
// is told of every change as it is recorded, a power-on that blanks the rows
// included. With a limit, long runs keep only the latest entries (at least
// `limit`); total() still counts them all.
class ScreenHistory {
 public:
  using ChangeListener = std::function<void(const ScreenSnapshot&)>;

  void restart(Picoseconds time, ScreenRows rows);
  // Appends an entry if `rows` differ from what is shown now.
  void record(Picoseconds time, ScreenRows rows);
  const ScreenRows& current() const { return entries_.back().rows; }
  const std::vector<ScreenSnapshot>& entries() const { return entries_.entries(); }
  // Entries since the last restart, the power-on's rows and those dropped included.
  uint64_t total() const { return entries_.total(); }
  void set_limit(size_t limit) { entries_.set_limit(limit); }
  // One listener; an empty one stops the telling.
  void on_change(ChangeListener listener) { listener_ = std::move(listener); }

 private:
  void tell(const ScreenSnapshot& snapshot) const {
    if (listener_) listener_(snapshot);
  }

  BoundedHistory<ScreenSnapshot> entries_;
  ChangeListener listener_;
};

}  // namespace sim

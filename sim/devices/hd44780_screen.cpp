/*
 * Works out what the glass shows from the controller's memory and keeps a timed list of the
 * distinct screens. Rendering starts from blank rows and fills in those that are switched on;
 * ScreenHistory then drops a result equal to the current one, so listeners hear only of real
 * changes.
 */
#include "hd44780_screen.h"

#include <utility>

namespace sim {

DisplayGeometry DisplayGeometry::of(DisplaySize size) {
  switch (size) {
    case DisplaySize::Size16x2:
      return {16, 2, {0x00, 0x40}};
    case DisplaySize::Size16x4:
      // The lower two rows continue the upper two: row 3 starts at column 16 of the first line.
      return {16, 4, {0x00, 0x40, 0x10, 0x50}};
    case DisplaySize::Size20x2:
      return {20, 2, {0x00, 0x40}};
    case DisplaySize::Size20x4:
      return {20, 4, {0x00, 0x40, 0x14, 0x54}};
  }
  return {16, 2, {0x00, 0x40}};
}

char glyph(uint8_t code) {
  return code >= 0x20 && code <= 0x7E ? static_cast<char>(code) : '?';
}

ScreenRows blank_rows(const DisplayGeometry& geometry) {
  return ScreenRows(geometry.rows, std::string(geometry.columns, ' '));
}

ScreenRows render_rows(const Hd44780Controller& controller, const DisplayGeometry& geometry) {
  ScreenRows rows = blank_rows(geometry);
  if (!controller.display_on()) return rows;
  constexpr int kLine = Hd44780Controller::kLineLength;
  for (int r = 0; r < geometry.rows; ++r) {
    const uint8_t line = geometry.row_address[r] & Hd44780Controller::kSecondLine;
    // In one-line mode the rows on the second line stay blank.
    if (line && !controller.two_lines()) continue;
    const int start = geometry.row_address[r] & 0x3F;
    for (int c = 0; c < geometry.columns; ++c) {
      // Wraps within the 40 cells of one line: start 20, column 0 and shift 30 show cell 10.
      const int position = (start + c + controller.display_shift()) % kLine;
      rows[r][c] = glyph(controller.ddram_at(static_cast<uint8_t>(line | position)));
    }
  }
  return rows;
}

void ScreenHistory::restart(Picoseconds time, ScreenRows rows) {
  // Compared before the list is cleared and the rows are moved away.
  const bool changed = !entries_.empty() && rows != current();
  entries_.clear();
  entries_.push({time, std::move(rows)});
  if (changed) tell(entries_.back());
}

void ScreenHistory::record(Picoseconds time, ScreenRows rows) {
  if (rows == current()) return;
  entries_.push({time, std::move(rows)});
  tell(entries_.back());
}

}  // namespace sim

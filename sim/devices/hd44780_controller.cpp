/*
 * Executes whole instruction and data bytes on the display memories and mode flags. One address
 * counter serves both memories, and addressing_cgram_ says which of them it points into; the
 * set-address instructions, home and clear choose it. Data writes, finished reads and cursor
 * shifts all move the counter through step_address_counter, which keeps it within the chosen
 * memory.
 */
#include "hd44780_controller.h"

namespace sim {

void Hd44780Controller::reset() {
  ddram_.fill(' ');
  cgram_.fill(0);
  address_counter_ = 0;
  addressing_cgram_ = false;
  display_shift_ = 0;
  eight_bit_ = true;
  two_lines_ = large_font_ = false;
  font_table_ = 0;
  display_on_ = cursor_on_ = blink_on_ = false;
  increment_ = true;
  shift_on_write_ = false;
  oled_mode_bits_ = 0;
}

int Hd44780Controller::ddram_index(uint8_t address) {
  // Closes the gap between the lines: 0x27 becomes 39, 0x40 becomes 40 and 0x67 becomes 79, the
  // last cell.
  return (address & kSecondLine ? kLineLength : 0) + (address & 0x3F);
}

uint8_t Hd44780Controller::normalised_ddram_address(uint8_t address) {
  if (is_ddram_address(address)) return address;
  // 0x28 to 0x3F go to 0x40, and 0x68 to 0x7F go to 0x00, so a stored DDRAM address always has a
  // cell.
  return (address & kSecondLine) ? 0x00 : kSecondLine;
}

void Hd44780Controller::step_address_counter(int direction) {
  if (addressing_cgram_) {
    // The mask wraps both ways because the size is a power of two: 63 steps up to 0, and 0 steps
    // down to 63.
    address_counter_ = (address_counter_ + direction) & (kCgramSize - 1);
    return;
  }
  const int line = address_counter_ & kSecondLine;
  const int column = address_counter_ & 0x3F;
  if (direction > 0 && column == kLineLength - 1) {
    address_counter_ = line ? 0x00 : kSecondLine;  // end of a line: on to the start of the other
  } else if (direction < 0 && column == 0) {
    // Stepping down from 0x40 gives 0x27, and from 0x00 gives 0x67.
    address_counter_ = (line ? 0x00 : kSecondLine) + kLineLength - 1;
  } else {
    address_counter_ = static_cast<uint8_t>(address_counter_ + direction);
  }
}

void Hd44780Controller::write_instruction(uint8_t instruction) {
  // The highest set bit selects the instruction, so the tests must run from the top bit down. A
  // zero byte matches none and changes nothing.
  if (instruction & 0x80) {
    address_counter_ = normalised_ddram_address(instruction & 0x7F);
    addressing_cgram_ = false;
  } else if (instruction & 0x40) {
    address_counter_ = instruction & 0x3F;
    addressing_cgram_ = true;
  } else if (instruction & 0x20) {
    function_set(instruction);
  } else if (instruction & 0x10) {
    shift_instruction(instruction);
  } else if (instruction & 0x08) {
    display_on_ = instruction & 0x04;
    cursor_on_ = instruction & 0x02;
    blink_on_ = instruction & 0x01;
  } else if (instruction & 0x04) {
    increment_ = instruction & 0x02;
    shift_on_write_ = instruction & 0x01;
  } else if (instruction & 0x02) {  // home
    // Unlike clear, home keeps the text and the entry mode.
    address_counter_ = 0;
    addressing_cgram_ = false;
    display_shift_ = 0;
  } else if (instruction & 0x01) {  // clear: also sets increment mode
    ddram_.fill(' ');
    address_counter_ = 0;
    addressing_cgram_ = false;
    display_shift_ = 0;
    increment_ = true;
  }
}

void Hd44780Controller::function_set(uint8_t instruction) {
  eight_bit_ = instruction & 0x10;
  two_lines_ = instruction & 0x08;
  large_font_ = instruction & 0x04;
  font_table_ = instruction & 0x03;
}

void Hd44780Controller::shift_instruction(uint8_t instruction) {
  const bool display = instruction & 0x08;
  const int direction = (instruction & 0x04) ? 1 : -1;  // R/L: 1 = right
  oled_mode_bits_ = instruction & 0x03;
  if (display) {
    // From shift 0, instruction 0x1C moves the picture right and leaves the shift at 39.
    shift_display(-direction);  // shifting the picture right shows earlier columns
  } else {
    step_address_counter(direction);
  }
}

void Hd44780Controller::write_data(uint8_t byte) {
  if (addressing_cgram_) {
    cgram_[address_counter_] = byte;
  } else {
    ddram_[ddram_index(address_counter_)] = byte;
    // The shift follows the direction of the counter, so the writing position stays in place on
    // the glass while the text moves.
    if (shift_on_write_) shift_display(increment_ ? 1 : -1);
  }
  step_address_counter(increment_ ? 1 : -1);
}

uint8_t Hd44780Controller::data_at_address_counter() const {
  return addressing_cgram_ ? cgram_[address_counter_] : ddram_[ddram_index(address_counter_)];
}

}  // namespace sim

// The instruction set and memories of an HD44780-compatible display controller,
// without its bus and its timing: the pin interface (hd44780.h) hands it whole
// bytes and keeps it busy for as long as each operation takes.
//
// Covers: clear, home, entry mode (I/D, S), display on/off (D, C, B), cursor and
// display shift, function set (DL, N, F), CGRAM and DDRAM addressing, data
// writes and reads with the address counter moving per I/D. DDRAM is always the
// 2-line map: 0x00-0x27 and 0x40-0x67, the counter running 0x27 -> 0x40 and
// 0x67 -> 0x00 (and back when decrementing). The display shift is an offset
// applied modulo 40 to both lines.
//
// OLED-type controllers give the low bits of two instructions a meaning of their
// own; they are stored, with the HD44780 effect kept: the two low bits of the
// shift instruction (0x17: character mode, internal power on) and the font
// table bits FT1/FT0 of function set.
//
// Not modelled: the 1-line address map (N = 0 keeps the 2-line map; the second
// line is then not shown), the 5x10 font, the character generator ROM, CGRAM
// contents at power-on (zeros here, random on a chip), and the data register
// that a real controller prefetches, so a data read right after a write returns
// the byte at the address counter instead of stale data.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class Hd44780Controller {
 public:
  static constexpr int kLineLength = 40;
  static constexpr uint8_t kSecondLine = 0x40;
  static constexpr int kCgramSize = 64;

  Hd44780Controller() { reset(); }

  // The state the internal reset circuit leaves at power-on: 8-bit interface,
  // one line, display off, increment without shift, DDRAM blank.
  void reset();

  void write_instruction(uint8_t instruction);
  void write_data(uint8_t byte);
  // The byte at the address counter; a read then moves the counter on.
  uint8_t data_at_address_counter() const;
  void advance_after_read() { step_address_counter(increment_ ? 1 : -1); }

  // Clear and home take the long execution time, everything else the short one.
  static bool is_long_instruction(uint8_t instruction) {
    return instruction == 0x01 || (instruction & 0xFE) == 0x02;
  }
  // DDRAM addresses that exist in the 2-line map.
  static bool is_ddram_address(uint8_t address) {
    return (address & 0x3F) < kLineLength && address < 0x80;
  }

  uint8_t address_counter() const { return address_counter_; }
  bool addressing_cgram() const { return addressing_cgram_; }
  uint8_t ddram_at(uint8_t address) const { return ddram_[ddram_index(address)]; }
  uint8_t cgram_at(uint8_t address) const { return cgram_[address % kCgramSize]; }
  // How far the display is shifted left, 0 to 39.
  int display_shift() const { return display_shift_; }

  bool eight_bit_interface() const { return eight_bit_; }
  bool two_lines() const { return two_lines_; }
  bool large_font() const { return large_font_; }
  uint8_t font_table() const { return font_table_; }
  bool display_on() const { return display_on_; }
  bool cursor_on() const { return cursor_on_; }
  bool blink_on() const { return blink_on_; }
  bool increment() const { return increment_; }
  bool shift_on_write() const { return shift_on_write_; }
  // Low two bits of the last shift instruction (OLED: mode and internal power).
  uint8_t oled_mode_bits() const { return oled_mode_bits_; }

 private:
  static int ddram_index(uint8_t address);
  // Addresses past the end of a line continue where the counter would go.
  static uint8_t normalised_ddram_address(uint8_t address);
  void step_address_counter(int direction);
  void shift_display(int direction) {
    display_shift_ = (display_shift_ + direction + kLineLength) % kLineLength;
  }
  void shift_instruction(uint8_t instruction);
  void function_set(uint8_t instruction);

  std::array<uint8_t, 2 * kLineLength> ddram_{};
  std::array<uint8_t, kCgramSize> cgram_{};
  uint8_t address_counter_ = 0;
  bool addressing_cgram_ = false;
  int display_shift_ = 0;
  bool eight_bit_ = true, two_lines_ = false, large_font_ = false;
  uint8_t font_table_ = 0;
  bool display_on_ = false, cursor_on_ = false, blink_on_ = false;
  bool increment_ = true, shift_on_write_ = false;
  uint8_t oled_mode_bits_ = 0;
};

}  // namespace sim

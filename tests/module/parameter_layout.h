// The parameter layout of the EEPROM as the counter writes it: every slot with
// its address, its default image, another valid image and the value it gives
// in RAM; and the whole default image of a part the counter has set up.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "G431_F1_messung_reg.h"
#include "G431_ee_save_recall.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"
#include "eeprom_board.h"

namespace parameter_layout {

using eeprom_test::Bytes;

inline Bytes le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline Bytes le64(double d) {
  const auto bits = std::bit_cast<uint64_t>(d);
  Bytes bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(bits >> (8 * i)));
  return bytes;
}
inline uint64_t value_of(const Bytes& bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i > 0; --i) v = (v << 8) | bytes[i - 1];
  return v;
}

// One slot of the layout: its default image (the worked contents), another
// valid image, and the firmware's value in RAM as the same bits.
struct Slot {
  const char* setting;
  uint16_t address;
  Bytes defaults;
  Bytes changed;
  std::function<uint64_t()> ram;  // empty: not kept in RAM after start-up
};

inline uint64_t bits(double d) {
  return std::bit_cast<uint64_t>(d);
}

// In the order the first start writes them: F1, F2, then the general group.
inline const std::vector<Slot>& layout() {
  static const std::vector<Slot> slots = {
      {"F1_taktfrequenz", 16, Bytes(8, 0x00), le64(170000000.0), {}},
      {"F1_messzeit", 32, {0xE8, 0x03, 0x00, 0x00}, le32(250), [] { return F1_messzeit; }},
      {"F1_timeout", 36, {0x88, 0x13, 0x00, 0x00}, le32(3000), [] { return F1_timeout; }},
      {"F1_stellen", 40, le32(8), le32(10), [] { return F1_stellen; }},
      {"F1_faktor", 44, le32(1), le32(64), [] { return F1_faktor; }},
      {"F1_upm_divisor", 48, le32(1), le32(2), [] { return F1_upm_divisor; }},
      {"Fintern_offset",
       80,
       {0x00, 0x00, 0x00, 0x00},
       {0xE7, 0xFF, 0xFF, 0xFF},
       [] { return uint32_t(Fintern_offset); }},
      {"Fextern_offset", 84, le32(0), le32(1234), [] { return uint32_t(Fextern_offset); }},
      {"abgleich_zeit_intern", 88, le32(100), le32(30), [] { return abgleich_zeit_intern; }},
      {"abgleich_zeit_extern",
       92,
       {0x58, 0x02, 0x00, 0x00},
       le32(900),
       [] { return abgleich_zeit_extern; }},
      {"F2_taktfrequenz", 24, Bytes(8, 0x00), le64(-1.5), [] { return bits(F2_taktfrequenz); }},
      {"F2_messzeit", 52, le32(666), le32(2000), [] { return F2_messzeit; }},
      {"F2_timeout", 56, le32(5000), le32(7000), [] { return F2_timeout; }},
      {"F2_stellen", 60, le32(8), le32(0), [] { return F2_stellen; }},
      {"F2_faktor", 64, le32(1), le32(99998), [] { return F2_faktor; }},
      {"F2_upm_divisor", 68, le32(1), le32(60), [] { return F2_upm_divisor; }},
      {"lcd_kontrast", 129, {0x14}, {50}, [] { return lcd_kontrast; }},
      {"baudraten_index", 128, {0x04}, {2}, [] { return baudraten_index; }},
      {"led_ein_zeit", 130, {0x64, 0x00}, {0xFA, 0x00}, [] { return led_ein_zeit; }},
      {"lcd_breite", 132, {0x10}, {20}, [] { return lcd_breite; }},
      {"gps_aktiv", 133, {0}, {1}, [] { return gps_aktiv; }},
      {"ser_ausgabe_kanal", 134, {1}, {3}, [] { return ser_ausgabe_kanal; }},
      {"F1_vorteiler_aktiv", 135, {0}, {1}, [] { return F1_vorteiler_aktiv; }},
      {"F2_vorteiler_aktiv", 136, {0}, {1}, [] { return F2_vorteiler_aktiv; }},
      {"anzeige_funktion", 137, {0}, {2}, [] { return anzeige_funktion; }},
      {"anzeige_format", 139, {0}, {2}, [] { return anzeige_format; }},
      {"nur_MHz", 141, {0}, {1}, [] { return nur_MHz; }},
      {"F1_reg_modus", 142, {0x04}, {1}, [] { return F1_reg_modus; }},
  };
  return slots;
}

inline constexpr uint16_t kMarker = 15;
inline constexpr uint8_t kMarkerValue = 0x55;

// A part of `size` bytes after the first start: the marker and every default;
// addresses outside the layout stay erased.
inline Bytes default_image(size_t size) {
  Bytes image(size, 0xFF);
  image[kMarker] = kMarkerValue;
  for (const Slot& slot : layout()) std::ranges::copy(slot.defaults, image.begin() + slot.address);
  return image;
}

}  // namespace parameter_layout

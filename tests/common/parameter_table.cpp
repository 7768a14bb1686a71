/*
 * Builds and reads EEPROM images byte by byte and compares them with the firmware's variables. All
 * of it runs off the table in settings(): the image builders copy each slot's default bytes out of
 * it, and the checks at the end walk it in order and report the first row that disagrees. Numbers
 * travel as uint64_t, so integers, signed offsets and doubles share one comparison. The table is
 * constant, but its ram functions read the firmware's globals at the moment of the call, so the
 * two checks need a start-up to have run first.
 */
#include "parameter_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

#include "G431_F1_messung_reg.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"

namespace parameter_table {
namespace {

// The low byte goes first: le(250, 4) gives FA 00 00 00. A width above 8 would shift by 64 bits or
// more, which is undefined.
Bytes le(uint64_t v, size_t width) {
  Bytes bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  return bytes;
}
Bytes le32(uint32_t v) {
  return le(v, 4);
}
Bytes le64(double d) {
  return le(std::bit_cast<uint64_t>(d), 8);
}
uint64_t bits(double d) {
  return std::bit_cast<uint64_t>(d);
}

}  // namespace

// Both ends of an interval belong to it. With {0, 0} and {5, 12}, 0, 5 and 12 pass and 3 fails.
bool Setting::allows(uint32_t value) const {
  return allowed.empty() || std::any_of(allowed.begin(), allowed.end(), [value](const Interval& i) {
           return value >= i.min && value <= i.max;
         });
}

// clang-format off
const std::vector<Setting>& settings() {
  // Built once, at the first call. The signed offsets go through uint32_t before widening: -25
  // becomes 0xFFFFFFE7, as its four-byte slot reads, whereas direct widening would fill the upper
  // 32 bits with ones and never match.
  static const std::vector<Setting> table = {
      {"F1_taktfrequenz", 0, Slot{16, 8}, {}, Bytes(8, 0x00), le64(170000000.0), nullptr},
      {"F1_messzeit", 'A', Slot{32, 4}, {{0, 25000}}, {0xE8, 0x03, 0x00, 0x00}, le32(250), [] { return uint64_t{F1_messzeit}; }},
      {"F1_timeout", 'C', Slot{36, 4}, {{0, 25000}}, {0x88, 0x13, 0x00, 0x00}, le32(3000), [] { return uint64_t{F1_timeout}; }},
      {"F1_stellen", 'E', Slot{40, 4}, {{0, 0}, {5, 12}}, le32(8), le32(10), [] { return uint64_t{F1_stellen}; }},
      {"F1_faktor", 'I', Slot{44, 4}, {{0, 99999}}, le32(1), le32(64), [] { return uint64_t{F1_faktor}; }},
      {"F1_upm_divisor", 'P', Slot{48, 4}, {{1, 99999}}, le32(1), le32(2), [] { return uint64_t{F1_upm_divisor}; }},
      {"Fintern_offset", 0, Slot{80, 4}, {}, {0x00, 0x00, 0x00, 0x00}, {0xE7, 0xFF, 0xFF, 0xFF}, [] { return uint64_t{uint32_t(Fintern_offset)}; }},
      {"Fextern_offset", 0, Slot{84, 4}, {}, le32(0), le32(1234), [] { return uint64_t{uint32_t(Fextern_offset)}; }},
      {"abgleich_zeit_intern", 'T', Slot{88, 4}, {{10, 1800}}, le32(100), le32(30), [] { return uint64_t{abgleich_zeit_intern}; }},
      {"abgleich_zeit_extern", 'U', Slot{92, 4}, {{10, 1800}}, {0x58, 0x02, 0x00, 0x00}, le32(900), [] { return uint64_t{abgleich_zeit_extern}; }},
      {"F2_taktfrequenz", 0, Slot{24, 8}, {}, Bytes(8, 0x00), le64(-1.5), [] { return bits(F2_taktfrequenz); }},
      {"F2_messzeit", 'B', Slot{52, 4}, {{0, 24999}}, le32(666), le32(2000), [] { return uint64_t{F2_messzeit}; }},
      {"F2_timeout", 'D', Slot{56, 4}, {{0, 24999}}, le32(5000), le32(7000), [] { return uint64_t{F2_timeout}; }},
      {"F2_stellen", 'F', Slot{60, 4}, {{0, 0}, {5, 12}}, le32(8), le32(0), [] { return uint64_t{F2_stellen}; }},
      {"F2_faktor", 'J', Slot{64, 4}, {{0, 99998}}, le32(1), le32(99998), [] { return uint64_t{F2_faktor}; }},
      {"F2_upm_divisor", 'Q', Slot{68, 4}, {{1, 99999}}, le32(1), le32(60), [] { return uint64_t{F2_upm_divisor}; }},
      {"lcd_kontrast", 'K', Slot{129, 1}, {{0, 100}}, {0x14}, {50}, [] { return uint64_t{lcd_kontrast}; }},
      {"baudraten_index", 0, Slot{128, 1}, {{0, 6}}, {0x04}, {2}, [] { return uint64_t{baudraten_index}; }},
      {"led_ein_zeit", 'L', Slot{130, 2}, {{1, 10000}}, {0x64, 0x00}, {0xFA, 0x00}, [] { return uint64_t{led_ein_zeit}; }},
      {"lcd_breite", 'W', Slot{132, 1}, {{16, 16}, {20, 20}}, {0x10}, {20}, [] { return uint64_t{lcd_breite}; }},
      {"gps_aktiv", 'S', Slot{133, 1}, {{0, 1}}, {0}, {1}, [] { return uint64_t{gps_aktiv}; }},
      {"ser_ausgabe_kanal", 'R', Slot{134, 1}, {{0, 5}}, {1}, {3}, [] { return uint64_t{ser_ausgabe_kanal}; }},
      {"F1_vorteiler_aktiv", 'G', Slot{135, 1}, {{0, 1}}, {0}, {1}, [] { return uint64_t{F1_vorteiler_aktiv}; }},
      {"F2_vorteiler_aktiv", 'H', Slot{136, 1}, {{0, 1}}, {0}, {1}, [] { return uint64_t{F2_vorteiler_aktiv}; }},
      {"anzeige_funktion", 0, Slot{137, 1}, {{0, 3}}, {0}, {2}, [] { return uint64_t{anzeige_funktion}; }},
      {"anzeige_format", 'Y', Slot{139, 1}, {{0, 3}}, {0}, {2}, [] { return uint64_t{anzeige_format}; }},
      {"nur_MHz", 0, Slot{141, 1}, {{0, 1}}, {0}, {1}, [] { return uint64_t{nur_MHz}; }},
      {"F1_reg_modus", 'Z', Slot{142, 1}, {{0, 4}}, {0x04}, {1}, [] { return uint64_t{F1_reg_modus}; }},
      // Run-time state that follows the calibration times.
      {"abgleich_zeit", 0, std::nullopt, {{10, 1800}}, {}, {}, [] { return uint64_t{abgleich_zeit}; }},
      {"gps_fil_laenge", 0, std::nullopt, {{10, 1800}}, {}, {}, [] { return uint64_t{gps_fil_laenge}; }},
  };
  return table;
}
// clang-format on

Bytes default_image(size_t size) {
  // The size is not checked: the highest slot is byte 142, so an image needs at least 143 bytes.
  Bytes image(size, 0xFF);
  image[kMarker] = kMarkerValue;
  for (const Setting& s : settings()) {
    // Copies the whole defaults vector, so its length must equal the slot's width or the
    // neighbouring slot is overwritten.
    if (s.slot) std::ranges::copy(s.defaults, image.begin() + s.slot->address);
  }
  return image;
}

Bytes first_start_image(const Bytes& found) {
  Bytes expected = found;
  const Bytes defaults = default_image(found.size());
  for (const Setting& s : settings()) {
    // Run-time state has no slot, hence nothing to copy.
    if (!s.slot) continue;
    std::copy_n(defaults.begin() + s.slot->address, s.slot->width,
                expected.begin() + s.slot->address);
  }
  expected[kMarker] = kMarkerValue;
  return expected;
}

uint64_t stored_value(const Slot& slot, const uint8_t* image) {
  uint64_t value = 0;
  // Goes from the top byte down, so E8 03 00 00 becomes 0x3E8 = 1000. The index is signed so that
  // the loop can end below zero.
  for (int i = slot.width - 1; i >= 0; --i) value = value << 8 | image[slot.address + i];
  return value;
}

uint64_t default_value(const Setting& setting) {
  // The defaults begin with the slot's own first byte, hence address 0. The setting must have a
  // slot.
  return stored_value({0, setting.slot->width}, setting.defaults.data());
}

bool repaired_on_loading(const Setting& setting) {
  // A string_view compares the text; comparing the const char* itself would compare addresses.
  const std::string_view name = setting.name;
  if (name == "anzeige_funktion" || name == "lcd_breite") return true;
  return setting.slot && setting.slot->width > 1 && !setting.allowed.empty();
}

uint64_t loaded_value(const Setting& setting, const uint8_t* image) {
  const uint64_t stored = stored_value(*setting.slot, image);
  // The cast loses nothing: eight-byte settings have no bounds, so they return before it. An
  // F1_messzeit slot of all FF loads as 1000, while an lcd_kontrast of 255 stays 255.
  if (!repaired_on_loading(setting) || setting.allows(static_cast<uint32_t>(stored))) return stored;
  return default_value(setting);
}

std::optional<std::string> first_setting_out_of_bounds() {
  for (const Setting& setting : settings()) {
    // Rows without a slot are still checked here, such as abgleich_zeit.
    if (setting.allowed.empty() || setting.ram == nullptr) continue;
    const uint64_t ram = setting.ram();
    // The range test must come before the cast, which would turn 2^32 + 10 into an acceptable 10.
    if (ram > UINT32_MAX || !setting.allows(static_cast<uint32_t>(ram)))
      return std::string(setting.name) + " = " + std::to_string(ram) + " in RAM";
  }
  return std::nullopt;
}

std::optional<std::string> first_setting_not_as_stored(std::span<const uint8_t> image) {
  for (const Setting& setting : settings()) {
    if (!setting.slot || setting.ram == nullptr) continue;
    // The image must reach past the last slot, as its length is not checked.
    const uint64_t expected = loaded_value(setting, image.data());
    const uint64_t ram = setting.ram();
    // The message names the raw slot value, not the expected one; the two differ where the default
    // replaced a value out of bounds.
    if (ram != expected)
      return std::string(setting.name) + ": RAM " + std::to_string(ram) + ", EEPROM " +
             std::to_string(stored_value(*setting.slot, image.data()));
  }
  return std::nullopt;
}

}  // namespace parameter_table

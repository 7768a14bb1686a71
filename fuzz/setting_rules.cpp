#include "setting_rules.h"

#include <algorithm>

#include "G431_F1_messung_reg.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"

namespace fuzz {
namespace {

bool allowed(const SettingRule& rule, uint32_t value) {
  return std::any_of(rule.allowed.begin(), rule.allowed.end(),
                     [value](const Interval& i) { return value >= i.min && value <= i.max; });
}

uint32_t stored_value(const EepromSlot& slot, std::span<const uint8_t> eeprom) {
  uint32_t value = 0;
  for (int i = slot.width - 1; i >= 0; --i) value = value << 8 | eeprom[slot.address + i];
  return value;
}

bool erased(const EepromSlot& slot, std::span<const uint8_t> eeprom) {
  const auto cells = eeprom.subspan(slot.address, slot.width);
  return std::all_of(cells.begin(), cells.end(), [](uint8_t b) { return b == 0xFF; });
}

std::string describe(const SettingRule& rule, uint32_t value, const char* what) {
  return std::string(rule.name) + " = " + std::to_string(value) + ": " + what;
}

std::optional<std::string> offset_violation() {
  const int32_t active = ex_ref_aktiv != 0 ? Fextern_offset : Fintern_offset;
  if (F1_offset == active) return std::nullopt;
  return "F1_offset = " + std::to_string(F1_offset) + " is not the active reference's offset " +
         std::to_string(active);
}

}  // namespace

// clang-format off
const std::vector<SettingRule>& setting_rules() {
  static const std::vector<SettingRule> rules = {
      {"F1_messzeit", 'A', [] { return uint32_t{F1_messzeit}; }, {{0, 25000}}, EepromSlot{32, 4}},
      {"F1_timeout", 'C', [] { return F1_timeout; }, {{0, 25000}}, EepromSlot{36, 4}},
      {"F1_stellen", 'E', [] { return F1_stellen; }, {{0, 0}, {5, 12}}, EepromSlot{40, 4}},
      {"F1_faktor", 'I', [] { return F1_faktor; }, {{0, 99999}}, EepromSlot{44, 4}},
      {"F1_upm_divisor", 'P', [] { return F1_upm_divisor; }, {{1, 99999}}, EepromSlot{48, 4}},
      {"F1_vorteiler_aktiv", 'G', [] { return uint32_t{F1_vorteiler_aktiv}; }, {{0, 1}}, EepromSlot{135, 1}},
      {"F1_reg_modus", 'Z', [] { return uint32_t{F1_reg_modus}; }, {{0, 4}}, EepromSlot{142, 1}},
      {"anzeige_funktion", 0, [] { return uint32_t{anzeige_funktion}; }, {{0, 3}}, EepromSlot{137, 1}},
      {"F2_messzeit", 'B', [] { return F2_messzeit; }, {{0, 24999}}, EepromSlot{52, 4}},
      {"F2_timeout", 'D', [] { return F2_timeout; }, {{0, 24999}}, EepromSlot{56, 4}},
      {"F2_stellen", 'F', [] { return F2_stellen; }, {{0, 0}, {5, 12}}, EepromSlot{60, 4}},
      {"F2_faktor", 'J', [] { return F2_faktor; }, {{0, 99998}}, EepromSlot{64, 4}},
      {"F2_upm_divisor", 'Q', [] { return F2_upm_divisor; }, {{1, 99999}}, EepromSlot{68, 4}},
      {"F2_vorteiler_aktiv", 'H', [] { return uint32_t{F2_vorteiler_aktiv}; }, {{0, 1}}, EepromSlot{136, 1}},
      {"abgleich_zeit_intern", 'T', [] { return abgleich_zeit_intern; }, {{10, 1800}}, EepromSlot{88, 4}},
      {"abgleich_zeit_extern", 'U', [] { return abgleich_zeit_extern; }, {{10, 1800}}, EepromSlot{92, 4}},
      {"gps_aktiv", 'S', [] { return uint32_t{gps_aktiv}; }, {{0, 1}}, EepromSlot{133, 1}},
      {"baudraten_index", 0, [] { return uint32_t{baudraten_index}; }, {{0, 6}}, EepromSlot{128, 1}},
      {"lcd_kontrast", 'K', [] { return uint32_t{lcd_kontrast}; }, {{0, 100}}, EepromSlot{129, 1}},
      {"led_ein_zeit", 'L', [] { return uint32_t{led_ein_zeit}; }, {{1, 10000}}, EepromSlot{130, 2}},
      {"lcd_breite", 'W', [] { return uint32_t{lcd_breite}; }, {{16, 16}, {20, 20}}, EepromSlot{132, 1}},
      {"ser_ausgabe_kanal", 'R', [] { return uint32_t{ser_ausgabe_kanal}; }, {{0, 5}}, EepromSlot{134, 1}},
      {"anzeige_format", 'Y', [] { return uint32_t{anzeige_format}; }, {{0, 3}}, EepromSlot{139, 1}},
      {"nur_MHz", 0, [] { return uint32_t{nur_MHz}; }, {{0, 1}}, EepromSlot{141, 1}},
      // Run-time state that follows the calibration times.
      {"abgleich_zeit", 0, [] { return abgleich_zeit; }, {{10, 1800}}, std::nullopt},
      {"gps_fil_laenge", 0, [] { return uint32_t{gps_fil_laenge}; }, {{10, 1800}}, std::nullopt},
  };
  return rules;
}
// clang-format on

std::vector<uint32_t> read_settings() {
  std::vector<uint32_t> values;
  for (const SettingRule& rule : setting_rules()) values.push_back(rule.read());
  return values;
}

std::optional<std::string> first_violation(const std::vector<uint32_t>& before,
                                           std::span<const uint8_t> eeprom) {
  const auto& rules = setting_rules();
  for (size_t i = 0; i < rules.size(); ++i) {
    const SettingRule& rule = rules[i];
    const uint32_t value = rule.read();
    if (!allowed(rule, value)) return describe(rule, value, "outside its bounds");
    if (!rule.slot) continue;
    const bool stored = stored_value(*rule.slot, eeprom) == value;
    if (!stored && (value != before[i] || !erased(*rule.slot, eeprom)))
      return describe(rule, value, "not what its EEPROM slot holds");
  }
  return offset_violation();
}

}  // namespace fuzz

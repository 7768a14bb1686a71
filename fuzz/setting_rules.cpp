/*
 * Compares the firmware's settings in RAM with their bounds and EEPROM slots. The rule list is
 * filtered once from the parameter table, and its order ties the steps together: the snapshot
 * taken before a run is matched by index with the values after it. The first breach comes back as
 * text, an empty optional means none.
 */
#include "setting_rules.h"

#include <algorithm>

#include "Quarlo_G431.h"

namespace fuzz {
namespace {

bool erased(const parameter_table::Slot& slot, std::span<const uint8_t> eeprom) {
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

const std::vector<const SettingRule*>& setting_rules() {
  // Built on the first call; the pointers lead into the parameter table, whose entries must stay
  // in place.
  static const std::vector<const SettingRule*> rules = [] {
    std::vector<const SettingRule*> bounded;
    for (const SettingRule& s : parameter_table::settings()) {
      if (!s.allowed.empty()) bounded.push_back(&s);
    }
    return bounded;
  }();
  return rules;
}

std::vector<uint32_t> read_settings() {
  std::vector<uint32_t> values;
  for (const SettingRule* rule : setting_rules())
    values.push_back(static_cast<uint32_t>(rule->ram()));
  return values;
}

std::optional<std::string> first_violation(const std::vector<uint32_t>& before,
                                           std::span<const uint8_t> eeprom) {
  const auto& rules = setting_rules();
  for (size_t i = 0; i < rules.size(); ++i) {
    const SettingRule& rule = *rules[i];
    const auto value = static_cast<uint32_t>(rule.ram());
    if (!rule.allows(value)) return describe(rule, value, "outside its bounds");
    if (!rule.slot) continue;
    const bool stored = parameter_table::stored_value(*rule.slot, eeprom.data()) == value;
    // A mismatch passes only if the value is unchanged and the whole slot still reads 0xFF: 5
    // before and after is fine, 6 after 5 is reported.
    if (!stored && (value != before[i] || !erased(*rule.slot, eeprom)))
      return describe(rule, value, "not what its EEPROM slot holds");
  }
  // Reached only when every rule holds, so an earlier violation hides a wrong offset.
  return offset_violation();
}

}  // namespace fuzz

// What every setting may hold, for checking the firmware from outside: the union
// of the values its serial command and its menu editor accept, and its EEPROM
// slot. The bounds are written down here on their own, not taken from the
// firmware's constants, so that a wrong constant is found too. The calibration
// offsets have no rule: the serial command "O" adds any number, saturating.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

struct Interval {
  uint32_t min;
  uint32_t max;
};

struct EepromSlot {
  uint16_t address;
  uint8_t width;  // bytes, least significant first
};

struct SettingRule {
  const char* name;
  char letter;         // of its serial command; 0 = none
  uint32_t (*read)();  // the firmware global, read only
  std::vector<Interval> allowed;
  std::optional<EepromSlot> slot;  // none for run-time state
};

const std::vector<SettingRule>& setting_rules();

// The value of every rule's setting, in the order of setting_rules().
std::vector<uint32_t> read_settings();

// The first setting outside its bounds, or a stored setting whose slot does not
// hold its value. `before` is read_settings() at the start, when the slots were
// erased: a slot still erased is fine for a setting that kept its value.
std::optional<std::string> first_violation(const std::vector<uint32_t>& before,
                                           std::span<const uint8_t> eeprom);

}  // namespace fuzz

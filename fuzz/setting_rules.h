// What every setting may hold, for checking the firmware from outside: the
// bounded settings of the parameter table (the union of what their serial
// commands and menu editors accept) with their EEPROM slots. The calibration
// offsets have no bound: the serial command "O" adds any number, saturating.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "parameter_table.h"

namespace fuzz {

using SettingRule = parameter_table::Setting;

// The settings with bounds.
const std::vector<const SettingRule*>& setting_rules();

// The value of every rule's setting, in the order of setting_rules().
std::vector<uint32_t> read_settings();

// The first setting outside its bounds, or a stored setting whose slot does not
// hold its value. `before` is read_settings() at the start, when the slots were
// erased: a slot still erased is fine for a setting that kept its value.
std::optional<std::string> first_violation(const std::vector<uint32_t>& before,
                                           std::span<const uint8_t> eeprom);

}  // namespace fuzz

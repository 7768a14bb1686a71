// The counter driven through its settings menu with the keys, from power-on:
// what the display shows, what the settings hold in RAM and what reaches the
// EEPROM. Every test ends with a look at the hardware log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "counter_checks.h"
#include "instrument.h"
#include "parameter_table.h"

namespace menu_system {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

// Settings sent during the splash wait take effect once measuring begins.
constexpr Picoseconds kSplashTime = 1000 * kMillisecond;

// A row of `width` columns with `text` from `column` on (counted from 1).
inline std::string field(int column, std::string_view text, int width = 16) {
  std::string row(static_cast<size_t>(column - 1), ' ');
  row += text;
  row.resize(static_cast<size_t>(width), ' ');
  return row;
}

// The same 16-column row as a 20-column module shows it, centred.
inline std::string centred20(std::string_view row16) {
  return "  " + std::string(row16) + "  ";
}

inline const parameter_table::Setting& setting_named(std::string_view name) {
  const auto& table = parameter_table::settings();
  const auto it = std::ranges::find_if(table, [&](const auto& s) { return s.name == name; });
  if (it == table.end()) throw std::invalid_argument("no setting " + std::string(name));
  return *it;
}

// A value as the setting's slot holds it: `width` bytes of its two's complement.
inline uint64_t slot_bits(int64_t value, int width) {
  return width >= 8 ? uint64_t(value) : uint64_t(value) & ((uint64_t{1} << (8 * width)) - 1);
}

// Changes to the EEPROM image of a part the counter has set up, by address.
using ImagePatch = std::map<uint16_t, std::vector<uint8_t>>;

struct MenuStart {
  std::string commands;  // sent over the serial port during the splash
  ImagePatch eeprom;     // over the defaults (none: a fresh part)
  sim::DisplaySize display = sim::DisplaySize::Size16x2;
};

class MenuCounterTest : public ::testing::Test {
 protected:
  sim::Instrument& power_on(const MenuStart& start, sim::InstrumentConfig config = {}) {
    config.display.size = start.display;
    counter_ = std::make_unique<sim::Instrument>(config);
    if (!start.eeprom.empty()) {
      parameter_table::Bytes image = parameter_table::default_image(counter_->eeprom().size());
      for (const auto& [address, bytes] : start.eeprom)
        std::ranges::copy(bytes, image.begin() + address);
      counter_->eeprom().write_contents(0, image);
    }
    counter_->power_on();
    counter_->run_for(kSplashTime);
    counter_->serial().send(start.commands);
    counter_->run_for(counter_checks::kStartup - kSplashTime);
    return *counter_;
  }

  void press_keys(std::string_view letters) { counter_checks::press_keys(*counter_, letters); }

  // Holds a key down for `duration`, then lets the decoder see it released.
  void hold(char letter, Picoseconds duration) {
    counter_->keypad().press(*sim::key_from_letter(letter), duration);
    counter_->run_for(duration + 200 * kMillisecond);
  }

  const sim::ScreenRows& rows() const { return counter_->display().rows(); }

  uint64_t ram(std::string_view setting) const { return setting_named(setting).ram(); }

  uint64_t stored(std::string_view setting) const {
    return parameter_table::stored_value(*setting_named(setting).slot,
                                         counter_->eeprom().contents().data());
  }

  // Whether a write cycle since `since` touched the setting's slot.
  bool written_since(std::string_view setting, Picoseconds since) const {
    const parameter_table::Slot slot = *setting_named(setting).slot;
    for (const auto& cycle : counter_->eeprom().write_cycles()) {
      if (cycle.start < since) continue;
      for (const auto& byte : cycle.bytes)
        if (byte.address >= slot.address && byte.address < slot.address + slot.width) return true;
    }
    return false;
  }

  void TearDown() override {
    if (counter_) counter_checks::expect_no_hardware_fault(*counter_);
  }

  std::unique_ptr<sim::Instrument> counter_;
};

}  // namespace menu_system

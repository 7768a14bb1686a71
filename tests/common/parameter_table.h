// The counter's settings as the counter's design lays them down, written here on
// their own (not taken from the firmware's constants, so that a wrong constant
// is found too): each setting's EEPROM slot, its serial command, the values its
// command and its menu editor may give it, its default image, another valid
// image, and its value in RAM. Slots come in the order the first start writes
// them: F1, F2, then the general group. The module tests and the fuzz targets
// check the firmware against this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parameter_table {

using Bytes = std::vector<uint8_t>;

struct Interval {
  uint32_t min;
  uint32_t max;
};

struct Slot {
  uint16_t address;
  uint8_t width;  // bytes, least significant first
};

struct Setting {
  const char* name;
  char letter;                    // of its serial command; 0 = none
  std::optional<Slot> slot;       // none for run-time state
  std::vector<Interval> allowed;  // empty: no bound (the calibration offsets add any number)
  Bytes defaults;                 // the slot's image on a part the counter has set up
  Bytes changed;                  // another valid image of the slot
  uint64_t (*ram)();              // the firmware's value as the same bits; null: not kept in RAM

  bool allows(uint32_t value) const;
};

const std::vector<Setting>& settings();

inline constexpr uint16_t kMarker = 15;
inline constexpr uint8_t kMarkerValue = 0x55;

// A part of `size` bytes after the first start: the marker and every default;
// addresses outside the layout stay erased.
Bytes default_image(size_t size);
// The image a first start leaves on a part that held `found` (no marker): the
// marker and every default over it, the other bytes untouched.
Bytes first_start_image(const Bytes& found);
// The number a slot holds in an image, least significant byte first.
uint64_t stored_value(const Slot& slot, const uint8_t* image);
// The number of a stored setting's default image.
uint64_t default_value(const Setting& setting);

// Whether the start-up puts the default in RAM for a value outside the bounds:
// anzeige_funktion and lcd_breite, whose users take them unbounded, and every
// bounded setting of more than one byte, whose slot a write cut by a power loss
// can leave partly old, partly new. The others are loaded as stored.
bool repaired_on_loading(const Setting& setting);
// What RAM holds of a stored setting after the start-up loaded `image`.
uint64_t loaded_value(const Setting& setting, const uint8_t* image);

// The first setting whose value in RAM lies outside its bounds, described;
// nothing when all lie within.
std::optional<std::string> first_setting_out_of_bounds();
// The first stored setting whose value in RAM is not what the start-up makes
// of its slot in `image` (loaded_value), described; nothing when all agree.
std::optional<std::string> first_setting_not_as_stored(std::span<const uint8_t> image);

}  // namespace parameter_table

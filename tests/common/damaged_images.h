// EEPROM images a counter may find at power-on after a fault: every byte 0x00
// or 0xFF, the marker set over random bytes, and each stored setting at the
// limits of its type in an otherwise valid image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parameter_table.h"

namespace parameter_table {

struct DamagedImage {
  std::string name;
  Bytes bytes;
};

// The adversarial images: uniform ones and each setting at its limits.
std::vector<DamagedImage> adversarial_images(size_t size);
// `count` images with the marker set and random bytes elsewhere, from `seed`.
std::vector<DamagedImage> random_images(size_t size, size_t count, uint64_t seed);

}  // namespace parameter_table

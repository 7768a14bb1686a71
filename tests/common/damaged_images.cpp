/*
 * Builds damaged EEPROM contents by overwriting chosen bytes of a uniform, default or random
 * image. adversarial_images walks settings() and puts the limit values of each slot into a valid
 * image, one setting at a time. random_images draws its bytes from a seeded generator, so a
 * failing case can be made again from its name and size.
 */
#include "damaged_images.h"

#include <bit>
#include <limits>
#include <random>

namespace parameter_table {
namespace {

Bytes little_endian(uint64_t value, size_t width) {
  Bytes bytes(width);
  for (size_t i = 0; i < width; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return bytes;
}

// The values at the limits of a slot of `width` bytes: unsigned and signed
// ends for integers, and for a double the values no arithmetic likes.
std::vector<uint64_t> limits_of(size_t width) {
  if (width == 8) {
    using L = std::numeric_limits<double>;
    std::vector<uint64_t> values;
    for (double d : {0.0, -0.0, -1.0, L::quiet_NaN(), L::infinity(), -L::infinity(), L::max(),
                     L::denorm_min(), 1e-300})
      values.push_back(std::bit_cast<uint64_t>(d));
    // All bits set is a NaN as well, the value eight erased bytes give.
    values.push_back(~uint64_t{0});
    return values;
  }
  const uint64_t all = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  // For width 2: 0, 1, 0xFFFF, 0x8000 and 0x7FFF, the last two being -32768 and 32767 when read as
  // signed.
  return {0, 1, all, sign, sign - 1};
}

}  // namespace

std::vector<DamagedImage> adversarial_images(size_t size) {
  std::vector<DamagedImage> images = {{"all-0x00", Bytes(size, 0x00)},
                                      {"all-0xFF", Bytes(size, 0xFF)}};
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    Bytes image(size, fill);
    image[kMarker] = kMarkerValue;
    images.push_back({fill == 0 ? "marker-over-0x00" : "marker-over-0xFF", image});
  }
  for (const Setting& setting : settings()) {
    if (!setting.slot) continue;
    for (uint64_t value : limits_of(setting.slot->width)) {
      // A fresh image per value keeps damage from adding up. The size must be at least 143, since
      // the highest slot is the byte at address 142.
      Bytes image = default_image(size);
      const Bytes bytes = little_endian(value, setting.slot->width);
      std::copy(bytes.begin(), bytes.end(), image.begin() + setting.slot->address);
      char hex[24];
      std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(value));
      images.push_back({std::string(setting.name) + "=0x" + hex, image});
    }
  }
  return images;
}

std::vector<DamagedImage> random_images(size_t size, size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<DamagedImage> images;
  for (size_t n = 0; n < count; ++n) {
    Bytes image(size);
    for (uint8_t& b : image) b = uint8_t(random());
    // Set after the fill, so each image uses exactly `size` draws and image n does not depend on
    // `count`.
    image[kMarker] = kMarkerValue;
    images.push_back({"random-" + std::to_string(seed) + "-" + std::to_string(n), image});
  }
  return images;
}

}  // namespace parameter_table

// The firmware's RAM on the host: its initialised and zero-initialised data,
// gathered by the build into the section fw_ram. The image as it stands before
// the firmware first runs is kept, and every power-on copies it back, as the
// controller's start-up code copies .data and clears .bss.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "firmware_snapshot.h"

namespace sim {

class FirmwareRam {
 public:
  // The live section.
  static std::span<const std::byte> section();
  // Where the firmware's variables lie in it (found in the build).
  static std::span<const RamRange> variables();
  // Offset in the section of a function's static local, by its mangled name.
  static std::optional<std::size_t> static_local(std::string_view symbol);
  // Restores the section to its image from process start.
  static void restore();
  // A copy of the live section, and putting one back: a harness that sets the
  // firmware up once gives every run the same RAM without a power-on. Only the
  // variables are copied back when their places are known.
  static std::vector<std::byte> copy();
  static void restore(std::span<const std::byte> image);
  // The image from process start.
  static const std::vector<std::byte>& initial_image();
  // Whether the live section equals that image, byte for byte (red zones included).
  static bool equals_initial_image();
};

}  // namespace sim

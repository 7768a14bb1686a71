// The firmware's RAM on the host: its initialised and zero-initialised data,
// gathered by the build into the section fw_ram, and its large, rarely written
// variables in whole pages of their own, fw_ram_guarded, which the skips guard
// against writes instead of comparing. The image as both stand before the
// firmware first runs is kept, and every power-on copies it back, as the
// controller's start-up code copies .data and clears .bss.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "firmware_snapshot.h"
#include "write_guard.h"

namespace sim {

class FirmwareRam {
 public:
  // The live section fw_ram.
  static std::span<const std::byte> section();
  // Where the firmware's variables lie in it (found in the build).
  static std::span<const RamRange> variables();
  // The live section fw_ram_guarded, and the guard on its pages.
  static std::span<const std::byte> guarded_section();
  static WriteGuard& write_guard();
  // Offset in the section of a function's static local, by its mangled name.
  static std::optional<std::size_t> static_local(std::string_view symbol);
  // Restores both sections to their image from process start.
  static void restore();
  // A copy of the live sections (fw_ram, then fw_ram_guarded), and putting one
  // back: a harness that sets the firmware up once gives every run the same
  // RAM without a power-on. Of fw_ram only the variables are copied back when
  // their places are known.
  static std::vector<std::byte> copy();
  static void restore(std::span<const std::byte> image);
  // The image from process start.
  static const std::vector<std::byte>& initial_image();
  // Whether the live sections equal that image, byte for byte (red zones included).
  static bool equals_initial_image();
};

}  // namespace sim

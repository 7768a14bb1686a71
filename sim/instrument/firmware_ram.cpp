#include "firmware_ram.h"

#include <stdexcept>

#include "raw_bytes.h"  // the section holds the sanitizer's red zones between the variables

extern "C" {
extern std::byte __start_fw_ram[];
extern std::byte __stop_fw_ram[];
extern std::byte __start_fw_ram_guarded[];
extern std::byte __stop_fw_ram_guarded[];
}

namespace sim {
namespace {

std::span<std::byte> live_section() {
  return {__start_fw_ram, static_cast<size_t>(__stop_fw_ram - __start_fw_ram)};
}

std::span<std::byte> live_guarded_section() {
  return {__start_fw_ram_guarded,
          static_cast<size_t>(__stop_fw_ram_guarded - __start_fw_ram_guarded)};
}

std::vector<std::byte> take_snapshot() {
  const auto ram = live_section();
  const auto guarded = live_guarded_section();
  std::vector<std::byte> image(ram.size() + guarded.size());
  copy_bytes(image.data(), ram.data(), ram.size());
  copy_bytes(image.data() + ram.size(), guarded.data(), guarded.size());
  return image;
}

// Byte by byte, red zones included: the sanitizer must not check these reads.
__attribute__((no_sanitize("address"))) bool equals_kept(std::span<const std::byte> live,
                                                         const std::byte* kept) {
  const auto* bytes = reinterpret_cast<const volatile unsigned char*>(live.data());
  const auto* copy = reinterpret_cast<const unsigned char*>(kept);
  for (size_t i = 0; i < live.size(); ++i) {
    if (bytes[i] != copy[i]) return false;
  }
  return true;
}

void restore_guarded(std::span<const std::byte> image) {
  const auto guarded = live_guarded_section();
  copy_bytes(guarded.data(), image.data() + live_section().size(), guarded.size());
}

}  // namespace

std::span<const std::byte> FirmwareRam::section() {
  return live_section();
}

std::span<const RamRange> firmware_variables();  // from the build's look at the image

std::span<const RamRange> FirmwareRam::variables() {
  return firmware_variables();
}

std::span<const std::byte> FirmwareRam::guarded_section() {
  return live_guarded_section();
}

WriteGuard& FirmwareRam::write_guard() {
  static WriteGuard guard(live_guarded_section());
  return guard;
}

// From the build's look at the image.
std::optional<std::size_t> firmware_static_offset(std::string_view symbol);

std::optional<std::size_t> FirmwareRam::static_local(std::string_view symbol) {
  return firmware_static_offset(symbol);
}

const std::vector<std::byte>& FirmwareRam::initial_image() {
  // Filled on the first call and kept from then on, so a later call cannot capture values the
  // firmware has changed.
  static const std::vector<std::byte> image = take_snapshot();
  return image;
}

bool FirmwareRam::equals_initial_image() {
  const auto& image = initial_image();
  const auto ram = live_section();
  return equals_kept(ram, image.data()) &&
         equals_kept(live_guarded_section(), image.data() + ram.size());
}

void FirmwareRam::restore() {
  const auto& image = initial_image();
  copy_bytes(__start_fw_ram, image.data(), live_section().size());
  restore_guarded(image);
}

std::vector<std::byte> FirmwareRam::copy() {
  return take_snapshot();
}

void FirmwareRam::restore(std::span<const std::byte> image) {
  if (image.size() != section().size() + guarded_section().size())
    throw std::invalid_argument("a RAM image of another size than the firmware's sections");
  const auto ranges = variables();
  if (ranges.empty()) {
    copy_bytes(__start_fw_ram, image.data(), section().size());
  } else {
    for (const RamRange& r : ranges)
      copy_bytes(__start_fw_ram + r.offset, image.data() + r.offset, r.size);
  }
  restore_guarded(image);
}

// Take the snapshot while the process starts, before any firmware code runs.
[[maybe_unused]] static const bool snapshot_taken = (FirmwareRam::initial_image(), true);

}  // namespace sim

/*
 * Keeps a copy of the linker section fw_ram and writes it back over the live bytes, so that the
 * firmware's statics begin again from the same values. The first call of initial_image() takes
 * that copy, and the static initialiser at the end of the file makes the call early. The build
 * supplies where the variables lie inside the section.
 */
#include "firmware_ram.h"

#include <stdexcept>

#include "raw_bytes.h"  // the section holds the sanitizer's red zones between the variables

extern "C" {
extern std::byte __start_fw_ram[];
extern std::byte __stop_fw_ram[];
}

namespace sim {
namespace {

std::vector<std::byte> take_snapshot() {
  std::vector<std::byte> image(static_cast<size_t>(__stop_fw_ram - __start_fw_ram));
  copy_bytes(image.data(), __start_fw_ram, image.size());
  return image;
}

}  // namespace

std::span<const std::byte> FirmwareRam::section() {
  return {__start_fw_ram, static_cast<size_t>(__stop_fw_ram - __start_fw_ram)};
}

std::span<const RamRange> firmware_variables();  // from the build's look at the image

std::span<const RamRange> FirmwareRam::variables() {
  return firmware_variables();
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

// The loop also reads the red zones, which the address sanitizer would report; the volatile reads
// keep it from becoming a memcmp call.
__attribute__((no_sanitize("address"))) bool FirmwareRam::equals_initial_image() {
  const auto& image = initial_image();
  const auto* live = reinterpret_cast<const volatile unsigned char*>(__start_fw_ram);
  const auto* kept = reinterpret_cast<const unsigned char*>(image.data());
  for (size_t i = 0; i < image.size(); ++i) {
    if (live[i] != kept[i]) return false;
  }
  return true;
}

void FirmwareRam::restore() {
  const auto& image = initial_image();
  copy_bytes(__start_fw_ram, image.data(), image.size());
}

std::vector<std::byte> FirmwareRam::copy() {
  return take_snapshot();
}

void FirmwareRam::restore(std::span<const std::byte> image) {
  if (image.size() != section().size())
    throw std::invalid_argument("a RAM image of another size than the firmware's section");
  const auto ranges = variables();
  // Without known ranges the whole section is written; otherwise a range with offset 32 and size 4
  // restores bytes 32 to 35 and leaves the gaps alone.
  if (ranges.empty()) {
    copy_bytes(__start_fw_ram, image.data(), image.size());
    return;
  }
  for (const RamRange& r : ranges)
    copy_bytes(__start_fw_ram + r.offset, image.data() + r.offset, r.size);
}

// Take the snapshot while the process starts, before any firmware code runs.
[[maybe_unused]] static const bool snapshot_taken = (FirmwareRam::initial_image(), true);

}  // namespace sim

// The image core of a build without the emulator: it cannot be made.
#include <stdexcept>

#include "image_core.h"

namespace sim {

// Lets a caller find out before constructing, since the constructor below has no other result than
// an exception.
bool ImageCore::available() {
  return false;
}

ImageCore::ImageCore(Stm32g431& controller, ElfImage image, ImageCoreConfig config)
    : controller_(controller),
      image_(std::move(image)),
      config_(config),
      writes_(ram_),
      skip_context_{controller_, writes_, ram_},
      idle_skip_(skip_context_, 0),
      polling_skip_(skip_context_) {
  throw std::runtime_error(
      "this build has no Cortex-M4 emulator: install libunicorn-dev and configure again");
}

ImageCore::~ImageCore() = default;
void ImageCore::reset() {}
void ImageCore::run_until(Picoseconds) {}
bool ImageCore::read_memory(uint32_t, void*, size_t) const {
  return false;
}

bool ImageCore::write_memory(uint32_t, const void*, size_t) {
  return false;
}
bool ImageCore::program_flash(uint32_t, const void*, size_t) {
  return false;
}
void ImageCore::watch_entry(uint32_t, EntryWatch) {}
void ImageCore::watch_data(uint32_t, uint32_t, DataWatch) {}
void ImageCore::clear_load() {}
SkipCounts ImageCore::skip_counts() const {
  return {};
}
uint32_t ImageCore::deepest_stack() const {
  return 0;
}
uint32_t ImageCore::core_register(unsigned) const {
  return 0;
}
void ImageCore::set_core_register(unsigned, uint32_t) {}
uint64_t ImageCore::run_instructions(uint64_t) {
  return 0;
}

}  // namespace sim

// What the image tests share: the image the stm32g431 preset built, skipped
// with the reason when it or the emulator is missing, and the screens a run
// settled on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "display_history.h"
#include "instrument.h"
#include "serial_lines.h"

namespace image_tests {

// Skips the calling test when the image cannot run here.
#define SKIP_WITHOUT_IMAGE()                                                            \
  do {                                                                                  \
    if (!sim::ImageCore::available())                                                   \
      GTEST_SKIP() << "skipped: this build has no Cortex-M4 emulator (libunicorn-dev)"; \
    if (!std::filesystem::exists(QUARLO_IMAGE))                                         \
      GTEST_SKIP() << "skipped: no firmware image at " QUARLO_IMAGE                     \
                      " (build the stm32g431 preset first)";                            \
  } while (false)

inline sim::InstrumentConfig on_image(sim::InstrumentConfig config = {}) {
  config.image = QUARLO_IMAGE;
  return config;
}

inline std::vector<sim::ScreenSnapshot> settled_screens(sim::Instrument& counter) {
  return display_history::settled_screens(counter.display(), counter.now());
}

}  // namespace image_tests

// What tests of the whole counter share: how long the start-up takes and the
// look at the hardware log, which must stay free of faults.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "instrument.h"

namespace counter_checks {

// Power-on to the measuring phase: 100 ms wait, 2 s splash, the reference
// search and the 1 s reference screen, with margin.
inline constexpr sim::Picoseconds kStartup = 3500 * sim::kMillisecond;

// A failure for every fault in the hardware log, with its time and text.
inline void expect_no_hardware_fault(sim::Instrument& counter) {
  for (const auto& f : counter.hardware_faults())
    ADD_FAILURE() << "hardware fault at " << sim::ps_to_seconds(f.time) << " s, " << f.code << ": "
                  << f.detail;
}

// Presses the keys one after the other, 100 ms each, 100 ms apart.
inline void press_keys(sim::Instrument& counter, std::string_view letters) {
  for (char letter : letters) {
    counter.keypad().press(*sim::key_from_letter(letter), 100 * sim::kMillisecond);
    counter.run_for(200 * sim::kMillisecond);
  }
}

}  // namespace counter_checks

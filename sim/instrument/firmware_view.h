// Read-only look at firmware state that the report of a run shows and that no
// pin tells: the reference frequency the firmware found and which reference it
// selected. Read only while the firmware thread is parked.
#pragma once

#include <cstdint>

namespace sim {

struct FirmwareView {
  static uint32_t hse_value();
  static uint8_t ex_ref_aktiv();
};

}  // namespace sim

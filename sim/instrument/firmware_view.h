// Read-only look at firmware state that the report of a run shows and that no
// pin tells: the reference frequency the firmware found, which reference it
// selected, the time base and offset in use, the state of the 1-PPS
// calibration and the persistent settings. Read only while the firmware thread
// is parked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct FirmwareView {
  static uint32_t hse_value();
  static uint8_t ex_ref_aktiv();
  // The calibrated time base in Hz, and the active offset in units of 1e-11.
  static double time_base_hz();
  static int32_t offset();
  // Samples in the calibration filter, and its state: "off" (evaluation off or
  // the last interval not a 1-PPS one), "dead-time", "filling" or "full".
  static uint16_t pps_samples();
  static const char* pps_state();

  // A persistent setting by the name of its firmware variable, its value as
  // text: integers in decimal (the offsets with their sign), doubles "%.6f".
  struct Setting {
    std::string name;
    std::string text;
  };
  // Every persistent setting, always in the same order (the report's).
  static std::vector<Setting> settings();
};

}  // namespace sim

// Read-only look at firmware state that the report of a run shows and that no
// pin tells: the reference frequency the firmware found, which reference it
// selected, the time base and offset in use, the state of the 1-PPS
// calibration and the persistent settings. It reads the firmware's variables
// where the instrument's core keeps them: the host-compiled firmware's own, or
// the image's RAM through its symbols. Read only while the firmware is parked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ImageCore;
class Instrument;

class FirmwareView {
 public:
  explicit FirmwareView(Instrument& instrument);

  uint32_t hse_value() const;
  uint8_t ex_ref_aktiv() const;
  // The calibrated time base in Hz, and the active offset in units of 1e-11.
  double time_base_hz() const;
  int32_t offset() const;
  // Samples in the calibration filter, and its state: "off" (evaluation off or
  // the last interval not a 1-PPS one), "dead-time", "filling" or "full".
  uint16_t pps_samples() const;
  // The filter's length L (gps_fil_laenge): "full" once pps_samples() reaches it.
  uint16_t pps_filter_length() const;
  // What the value lines show of F1 (0 frequency and period, 1 frequency, 2
  // period, 3 speed), and the resolution mode (0 two-point, 1-4 regression).
  uint8_t display_function() const;
  uint8_t resolution_mode() const;
  // What the serial line sends of each result: 1 to 3 F1's frequency, period
  // or speed, 4 F2's frequency, else nothing.
  uint8_t serial_channel() const;
  const char* pps_state() const;

  // A persistent setting by the name of its firmware variable, its value as
  // text: integers in decimal (the offsets with their sign), doubles "%.6f".
  struct Setting {
    std::string name;
    std::string text;
  };
  // Every persistent setting, always in the same order (the report's).
  std::vector<Setting> settings() const;

 private:
  // The variable `name` of the firmware; `host` is the host-compiled one.
  template <typename T>
  T value(const volatile T& host, const char* name) const;
  bool pps_running() const;

  const ImageCore* image_;
};

}  // namespace sim

// What the controller model records about the firmware's use of the hardware:
// faults (what cannot work on the real chip; tests assert there are none) and
// notes (operation past the datasheet that the counter uses on purpose). A note
// is kept once per code and detail; faults are all kept, up to a limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim_time.h"

namespace sim {

// A register value in a record's detail, "0x1F".
inline std::string hex_text(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

struct HardwareRecord {
  Picoseconds time;
  std::string code;
  std::string detail;
};

class HardwareLog {
 public:
  void fault(Picoseconds time, std::string code, std::string detail);
  void note(Picoseconds time, std::string code, std::string detail);
  const std::vector<HardwareRecord>& faults() const { return faults_; }
  const std::vector<HardwareRecord>& notes() const { return notes_; }
  void clear();

 private:
  static constexpr size_t kMaxFaults = 1000;
  std::vector<HardwareRecord> faults_;
  std::vector<HardwareRecord> notes_;
};

}  // namespace sim

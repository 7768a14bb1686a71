#include "hardware_log.h"

#include <algorithm>

namespace sim {

void HardwareLog::fault(Picoseconds time, std::string code, std::string detail) {
  if (faults_.size() < kMaxFaults) faults_.push_back({time, std::move(code), std::move(detail)});
}

void HardwareLog::note(Picoseconds time, std::string code, std::string detail) {
  const bool known = std::any_of(notes_.begin(), notes_.end(), [&](const HardwareRecord& r) {
    return r.code == code && r.detail == detail;
  });
  if (!known) notes_.push_back({time, std::move(code), std::move(detail)});
}

void HardwareLog::clear() {
  faults_.clear();
  notes_.clear();
}

}  // namespace sim

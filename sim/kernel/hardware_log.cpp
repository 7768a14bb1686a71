/*
 * Collects faults up to a fixed limit and notes without repeats, with a summary for each note code
 * that outlives dropped entries.
 */
#include "hardware_log.h"

#include <algorithm>

namespace sim {

void HardwareLog::fault(Picoseconds time, std::string code, std::string detail) {
  if (faults_.size() < kMaxFaults) faults_.push_back({time, std::move(code), std::move(detail)});
}

void HardwareLog::note(Picoseconds time, std::string code, std::string detail) {
  // Done before the search for repeats, so that a repeat also updates `last`, and before `code` is
  // moved from below.
  NoteSummary& summary = summary_of(code, time);
  summary.last = time;
  const auto& kept = notes_.entries();
  const bool known = std::any_of(kept.begin(), kept.end(), [&](const HardwareRecord& r) {
    return r.code == code && r.detail == detail;
  });
  if (known) return;
  ++summary.taken;
  notes_.push({time, std::move(code), std::move(detail)});
}

NoteSummary& HardwareLog::summary_of(const std::string& code, Picoseconds time) {
  const auto it =
      std::ranges::find_if(note_codes_, [&](const NoteSummary& s) { return s.code == code; });
  if (it != note_codes_.end()) return *it;
  // The reference holds only until the next code is added, which may move the entries.
  return note_codes_.emplace_back(NoteSummary{code, 0, time, time});
}

void HardwareLog::clear() {
  faults_.clear();
  notes_.clear();
  note_codes_.clear();
}

}  // namespace sim

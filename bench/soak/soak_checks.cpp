/*
 * Passive observers for the soak run: the caller feeds them times, and they keep running maxima
 * and counts. The gap and cadence classes each remember the previous event, and forgetting it
 * starts a new stretch without clearing the totals. The two free functions read the current state
 * on demand.
 */
#include "soak_checks.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "parameter_table.h"

namespace soak {

void IdleGapMonitor::gap(sim::Picoseconds length, sim::Picoseconds at) {
  if (length <= longest_) return;
  longest_ = length;
  longest_at_ = at;
}

void IdleGapMonitor::entry(sim::Picoseconds entry, uint64_t charged_passes,
                           sim::Picoseconds resumed) {
  if (last_) gap(entry - *last_, entry);
  passes_ += 1 + charged_passes;
  if (charged_passes > 0) {
    // Charged passes share the skipped time evenly: 50 passes over 10 ms count as gaps of 0.2 ms,
    // not one of 10 ms.
    gap((resumed - entry) / static_cast<sim::Picoseconds>(charged_passes), resumed);
    last_ = resumed;
  } else {
    last_ = entry;
  }
}

void ResultCadence::steady_from(sim::Picoseconds from, sim::Picoseconds gate) {
  steady_from_ = from;
  gate_ = gate;
  // Without this, the first steady result would be measured against one from before the change.
  last_ = std::nullopt;
}

void ResultCadence::result(sim::Picoseconds at) {
  ++results_;
  if (at < steady_from_) return;
  ++steady_results_;
  if (last_) {
    const sim::Picoseconds gap = at - *last_;
    longest_gap_ = std::max(longest_gap_, gap);
    if (gap > gate_ + kMargin) {
      if (lost_ == 0) {
        std::ostringstream text;
        text << "no result for " << sim::ps_to_seconds(gap) << " s before "
             << sim::ps_to_seconds(at) << " s at a gate time of " << sim::ps_to_seconds(gate_)
             << " s";
        first_loss_ = text.str();
      }
      // The results that fit the gap at the gate's cadence, at least the one missed.
      const auto missing = static_cast<uint64_t>((gap + gate_ / 2) / gate_) - 1;
      // At a 1 s gate, a gap of 3.1 s loses 2 results; one of 1.4 s rounds to 0 and is raised to
      // 1.
      lost_ += std::max<uint64_t>(missing, 1);
    }
  }
  last_ = at;
}

std::optional<std::string> first_setting_mismatch(std::span<const uint8_t> eeprom) {
  for (const parameter_table::Setting& setting : parameter_table::settings()) {
    // Settings lacking a slot, bounds or a RAM reader are not compared.
    if (!setting.slot || setting.allowed.empty() || setting.ram == nullptr) continue;
    const uint64_t stored = parameter_table::stored_value(*setting.slot, eeprom.data());
    const uint64_t ram = setting.ram();
    if (stored != ram) {
      return std::string(setting.name) + ": RAM " + std::to_string(ram) + ", EEPROM " +
             std::to_string(stored);
    }
  }
  return std::nullopt;
}

uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    uint64_t kib = 0;
    fields >> kib;
    return kib;
  }
  return 0;
}

}  // namespace soak

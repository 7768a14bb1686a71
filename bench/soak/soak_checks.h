// What a soak run watches on the virtual counter, one observer each: the gaps
// between passes of the firmware's idle step, the cadence of F1 results while
// the input is steady, the settings in RAM against their EEPROM slots, and the
// host process's resident memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim_time.h"

namespace soak {

// The longest time between two passes of the idle step. Passes the exact skips
// charge at once count as the whole passes they are.
class IdleGapMonitor {
 public:
  void entry(sim::Picoseconds entry, uint64_t charged_passes, sim::Picoseconds resumed);
  // Forgets the last pass (after a power-on, whose start-up is no gap).
  void restart() { last_ = std::nullopt; }
  sim::Picoseconds longest() const { return longest_; }
  sim::Picoseconds longest_at() const { return longest_at_; }
  uint64_t passes() const { return passes_; }

 private:
  void gap(sim::Picoseconds length, sim::Picoseconds at);

  std::optional<sim::Picoseconds> last_;
  sim::Picoseconds longest_ = 0;
  sim::Picoseconds longest_at_ = 0;
  uint64_t passes_ = 0;
};

// F1 results while nothing changes: from `steady_from` on, a result must follow
// the one before within the gate time plus a margin, else one was lost.
class ResultCadence {
 public:
  static constexpr sim::Picoseconds kMargin = 300 * sim::kMillisecond;

  // Something changed: results count again from `from` (kNever: not until told
  // again), at this gate time.
  void steady_from(sim::Picoseconds from, sim::Picoseconds gate);
  void result(sim::Picoseconds at);
  uint64_t results() const { return results_; }
  uint64_t steady_results() const { return steady_results_; }
  uint64_t lost() const { return lost_; }
  sim::Picoseconds longest_steady_gap() const { return longest_gap_; }
  const std::string& first_loss() const { return first_loss_; }

 private:
  sim::Picoseconds steady_from_ = sim::kNever;
  sim::Picoseconds gate_ = sim::kSecond;
  std::optional<sim::Picoseconds> last_;
  uint64_t results_ = 0;
  uint64_t steady_results_ = 0;
  uint64_t lost_ = 0;
  sim::Picoseconds longest_gap_ = 0;
  std::string first_loss_;
};

// The first stored, bounded setting whose EEPROM slot does not hold its value
// in the firmware's RAM, described; nothing when all agree.
std::optional<std::string> first_setting_mismatch(std::span<const uint8_t> eeprom);

// The resident memory of this process in KiB (VmRSS of /proc/self/status), 0
// where it cannot be read.
uint64_t resident_kib();

}  // namespace soak

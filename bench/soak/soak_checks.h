// What a soak run watches on the virtual counter, one observer each: the gaps
// between passes of the firmware's idle step, the cadence of F1 results while
// the input is steady, the settings in RAM against what the start-up makes of
// their EEPROM slots, and the host process's resident memory; and the book of
// checks that keeps each check's first failure with its time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim_time.h"

namespace soak {

// The checks of a run by name: each holds until its first failure, which is
// kept with its time (and later ones only counted).
class CheckBook {
 public:
  struct Check {
    std::string name;
    uint64_t failures = 0;
    sim::Picoseconds first_at = 0;
    std::string first;
  };

  explicit CheckBook(const std::vector<std::string>& names);
  // Throws std::invalid_argument for a name not in the book.
  void fail(std::string_view name, sim::Picoseconds at, std::string what);
  bool all_held() const;
  const std::vector<Check>& checks() const { return checks_; }
  // The earliest first failure, described with its check and time.
  std::optional<std::string> first_failure() const;

 private:
  std::vector<Check> checks_;
};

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
// the one before (the first one `steady_from` itself) within the gate time plus
// a margin, else one was lost. A gap still open counts when it is looked at.
class ResultCadence {
 public:
  static constexpr sim::Picoseconds kMargin = 300 * sim::kMillisecond;

  // Something changed: results count again from `from` (kNever: not until told
  // again), at this gate time.
  void steady_from(sim::Picoseconds from, sim::Picoseconds gate);
  void result(sim::Picoseconds at);
  // No result has come up to `now`: a gap already too long is one result lost.
  void look(sim::Picoseconds now);
  uint64_t results() const { return results_; }
  uint64_t steady_results() const { return steady_results_; }
  uint64_t lost() const { return lost_; }
  sim::Picoseconds longest_steady_gap() const { return longest_gap_; }
  const std::string& first_loss() const { return first_loss_; }
  sim::Picoseconds first_loss_at() const { return first_loss_at_; }

 private:
  sim::Picoseconds steady_from_ = sim::kNever;
  sim::Picoseconds gate_ = sim::kSecond;
  std::optional<sim::Picoseconds> last_;
  uint64_t results_ = 0;
  uint64_t steady_results_ = 0;
  uint64_t lost_ = 0;
  sim::Picoseconds longest_gap_ = 0;
  void lose(sim::Picoseconds gap, sim::Picoseconds at, uint64_t missing);

  std::string first_loss_;
  sim::Picoseconds first_loss_at_ = 0;
  bool open_gap_counted_ = false;  // look() counted the gap before the next result
};

// RAM against the EEPROM, which disagree for a moment while a setting is
// stored: a disagreement counts once it is seen again `kPersists` later.
class SettingsWatch {
 public:
  static constexpr sim::Picoseconds kPersists = sim::kSecond;

  // Looks now; `disagreement` is what the look found (nothing: all agree).
  // Returns a disagreement that has lasted kPersists, once.
  std::optional<std::string> look(sim::Picoseconds now, std::optional<std::string> disagreement);
  // Whether a disagreement waits to be seen again.
  bool pending() const { return since_.has_value(); }
  // Forgets a pending one (a power cut: RAM is loaded anew).
  void forget() { since_ = std::nullopt; }

 private:
  std::optional<sim::Picoseconds> since_;
};

// The value of the firmware's variable `name` from the parameter table, as its
// bits; 0 for a name the table does not hold.
uint64_t firmware_setting(std::string_view name);

// The resident memory of this process in KiB (VmRSS of /proc/self/status), 0
// where it cannot be read.
uint64_t resident_kib();

}  // namespace soak

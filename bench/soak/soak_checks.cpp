/*
 * Turns the instants a soak run reports into figures and lasting failures. The check book counts
 * failures by name, while the observers of idle gaps, results and settings keep their own state
 * and never write to the book, so their caller has to carry findings over. Times given to an
 * observer must not run backwards, as gaps are plain differences from the last instant stored.
 */
#include "soak_checks.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "parameter_table.h"

namespace soak {

CheckBook::CheckBook(const std::vector<std::string>& names) {
  for (const std::string& name : names) checks_.push_back({.name = name, .first = {}});
}

void CheckBook::fail(std::string_view name, sim::Picoseconds at, std::string what) {
  const auto check = std::ranges::find_if(checks_, [&](const Check& c) { return c.name == name; });
  if (check == checks_.end()) throw std::invalid_argument("no check " + std::string(name));
  // The failure is counted before the test, so later ones still add to the count while their texts
  // are dropped.
  if (check->failures++ > 0) return;
  check->first_at = at;
  check->first = std::move(what);
}

bool CheckBook::all_held() const {
  return std::ranges::all_of(checks_, [](const Check& c) { return c.failures == 0; });
}

std::optional<std::string> CheckBook::first_failure() const {
  const Check* first = nullptr;
  for (const Check& c : checks_) {
    // The strict comparison leaves a tie with the check listed earlier in the book.
    if (c.failures > 0 && (first == nullptr || c.first_at < first->first_at)) first = &c;
  }
  if (first == nullptr) return std::nullopt;
  std::ostringstream text;
  text << first->name << " at " << sim::ps_to_seconds(first->first_at) << " s: " << first->first;
  return text.str();
}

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
    // With 4 passes charged from 10 ms to 18 ms the gap is 2 ms, not 8, and passes_ has grown by
    // 5: this entry and the 4.
    gap((resumed - entry) / static_cast<sim::Picoseconds>(charged_passes), resumed);
    last_ = resumed;
  } else {
    last_ = entry;
  }
}

void ResultCadence::steady_from(sim::Picoseconds from, sim::Picoseconds gate) {
  steady_from_ = from;
  gate_ = gate;
  last_ = std::nullopt;
  open_gap_counted_ = false;
}

void ResultCadence::lose(sim::Picoseconds gap, sim::Picoseconds at, uint64_t missing) {
  if (lost_ == 0) {
    std::ostringstream text;
    text << "no result for " << sim::ps_to_seconds(gap) << " s before " << sim::ps_to_seconds(at)
         << " s at a gate time of " << sim::ps_to_seconds(gate_) << " s";
    first_loss_ = text.str();
    first_loss_at_ = at;
  }
  lost_ += missing;
}

void ResultCadence::result(sim::Picoseconds at) {
  ++results_;
  if (at < steady_from_) return;
  ++steady_results_;
  const sim::Picoseconds gap = at - last_.value_or(steady_from_);
  // The first gap starts at steady_from_ and not at a result, so it can count as a loss but stays
  // out of the longest gap.
  if (last_) longest_gap_ = std::max(longest_gap_, gap);
  // At a gate of 1 s, a gap of 3.1 s gives (3.1 + 0.5) / 1 = 3, so 2 results are missing, or 1
  // more if look() has counted one. A gap of 1.4 s gives 1, which the minimum of 2 turns into one
  // loss.
  if (gap > gate_ + kMargin) {
    // The results that fit the gap at the gate's cadence, at least the one missed.
    const auto missing = std::max<uint64_t>((gap + gate_ / 2) / gate_, 2) - 1;
    const uint64_t counted = open_gap_counted_ ? 1 : 0;
    if (missing > counted) lose(gap, at, missing - counted);
  }
  open_gap_counted_ = false;
  last_ = at;
}

void ResultCadence::look(sim::Picoseconds now) {
  if (now < steady_from_ || open_gap_counted_) return;
  const sim::Picoseconds gap = now - last_.value_or(steady_from_);
  if (gap <= gate_ + kMargin) return;
  lose(gap, now, 1);
  // Further looks at this gap return early until result() or steady_from() clears the flag.
  open_gap_counted_ = true;
}

std::optional<std::string> SettingsWatch::look(sim::Picoseconds now,
                                               std::optional<std::string> disagreement) {
  if (!disagreement) {
    since_ = std::nullopt;
    return std::nullopt;
  }
  // The time runs from the first disagreeing look even if the text changes later, and an agreeing
  // look clears it. A report clears it too, so a disagreement that stays is returned again after
  // another kPersists.
  if (!since_) since_ = now;
  if (now - *since_ < kPersists) return std::nullopt;
  since_ = std::nullopt;
  return disagreement;
}

uint64_t firmware_setting(std::string_view name) {
  for (const parameter_table::Setting& setting : parameter_table::settings()) {
    // An entry without a RAM reader is passed over, so 0 may mean that, an unknown name or a
    // variable that is zero.
    if (setting.name == name && setting.ram != nullptr) return setting.ram();
  }
  return 0;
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

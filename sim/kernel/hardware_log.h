// What the controller model records about the firmware's use of the hardware:
// faults (what cannot work on the real chip; tests assert there are none) and
// notes (operation past the datasheet that the counter uses on purpose). A note
// is kept once per code and detail; faults are all kept, up to a limit.
//
// Notes carry values in their details (a clock rate, an input's rate), so a
// long run may bring ever new ones. With a note limit the log keeps at least
// the latest `limit` of them (bounded_history.h) and, per code, how many were
// taken and when the first and the last came; a note whose entry was dropped
// is taken again when it comes again. Without a limit every note is kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bounded_history.h"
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

// The notes of one code, those dropped by a limit included. `taken` counts the
// notes taken as new, `last` is the time of the latest note, repeats included.
struct NoteSummary {
  std::string code;
  uint64_t taken = 0;
  Picoseconds first = 0;
  Picoseconds last = 0;
};

class HardwareLog {
 public:
  void fault(Picoseconds time, std::string code, std::string detail);
  void note(Picoseconds time, std::string code, std::string detail);
  const std::vector<HardwareRecord>& faults() const { return faults_; }
  const std::vector<HardwareRecord>& notes() const { return notes_.entries(); }
  // Notes taken since the last clear(), those a limit dropped included.
  uint64_t notes_taken() const { return notes_.total(); }
  // One entry per code, in the order the codes first came.
  const std::vector<NoteSummary>& note_codes() const { return note_codes_; }
  // Keeps at least the last `limit` notes (long runs).
  void set_note_limit(size_t limit) { notes_.set_limit(limit); }
  void clear();

 private:
  NoteSummary& summary_of(const std::string& code, Picoseconds time);

  static constexpr size_t kMaxFaults = 1000;
  std::vector<HardwareRecord> faults_;
  BoundedHistory<HardwareRecord> notes_;
  std::vector<NoteSummary> note_codes_;  // few: the codes are the models' own
};

}  // namespace sim

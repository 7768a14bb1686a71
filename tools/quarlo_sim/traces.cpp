/*
 * Both traces hang a callback on the instrument and print and flush a record inside it, which
 * keeps their output in order with the other records.
 */
#include "quarlo_sim/traces.h"

#include <string>

#include "quarlo_sim/actions.h"
#include "quarlo_sim/serial_records.h"

namespace quarlo_sim {

DisplayTrace::DisplayTrace(sim::Instrument& instrument, std::FILE* records)
    : display_(instrument.display()), records_(records) {
  display_.on_change([this](const sim::ScreenSnapshot& snapshot) { take(snapshot); });
}

// The callback captures `this`, so it is cleared before the object goes.
DisplayTrace::~DisplayTrace() {
  display_.on_change(nullptr);
}

void DisplayTrace::take(const sim::ScreenSnapshot& snapshot) {
  print_rows(snapshot.rows, records_, timed_key("display", snapshot.time));
  std::fflush(records_);
}

KeyTrace::KeyTrace(sim::Instrument& instrument, std::FILE* records)
    : instrument_(instrument), records_(records) {
  instrument_.on_key_taken([this](uint8_t code) { take(code); });
}

KeyTrace::~KeyTrace() {
  instrument_.on_key_taken(nullptr);
}

// The callback brings only the code, so the time is read from the instrument. Unprintable codes
// are escaped: 0x0D prints as \x0D.
void KeyTrace::take(uint8_t code) {
  const std::string key = timed_key("key", instrument_.now());
  std::fprintf(records_, "%s=%s\n", key.c_str(), escape_line(std::string(1, char(code))).c_str());
  std::fflush(records_);
}

}  // namespace quarlo_sim

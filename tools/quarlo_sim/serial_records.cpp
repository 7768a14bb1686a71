/*
 * Bytes arrive through the listener in take(), which copies each to the raw file, notes its time
 * and feeds the splitter; a line the splitter completes is escaped and printed as one record.
 */
#include "quarlo_sim/serial_records.h"

namespace quarlo_sim {

// The loop variable is unsigned so that bytes from 0x80 up stay positive: 0xB5 gives \xB5, with
// exactly two digits.
std::string escape_line(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c <= 0x7E) {
      text += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

SerialRecords::SerialRecords(sim::Instrument& instrument, std::FILE* records, std::FILE* raw)
    : host_(instrument.serial()),
      records_(records),
      raw_(raw),
      listener_(host_.add_listener([this](const sim::ReceivedByte& byte) { take(byte); })) {}

// The listener's lambda holds `this`, so it must go before the object does.
SerialRecords::~SerialRecords() {
  host_.remove_listener(listener_);
}

void SerialRecords::print_unfinished_line() {
  if (!lines_.unfinished().empty()) print(last_byte_time_, lines_.unfinished(), " unfinished");
}

void SerialRecords::take(const sim::ReceivedByte& byte) {
  if (raw_ != nullptr) std::fputc(byte.value, raw_);
  last_byte_time_ = byte.time;
  const auto line = lines_.take(byte);
  if (line) print(line->time, line->text, "");
}

void SerialRecords::print(sim::Picoseconds time, const std::string& bytes, const char* suffix) {
  std::fprintf(records_, "serial@%.6f=|%s|%s\n", sim::ps_to_seconds(time),
               escape_line(bytes).c_str(), suffix);
  std::fflush(records_);
}

}  // namespace quarlo_sim

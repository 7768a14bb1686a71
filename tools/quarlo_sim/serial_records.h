// The counter's serial output as the virtual counter prints it: every line the
// counter sends becomes a record `serial@T=|text|` (CR LF removed, other bytes
// below 0x20 or above 0x7E written as \xNN), and every byte can also go raw to
// a file. A line still being sent when the run ends is printed by
// print_unfinished_line() as `serial@T=|text| unfinished`, T its last byte's.
#pragma once

#include <cstdio>
#include <string>

#include "instrument.h"
#include "serial_lines.h"

namespace quarlo_sim {

// The record text of one line's bytes.
std::string escape_line(const std::string& bytes);

class SerialRecords {
 public:
  // Listens on the instrument's serial host; `raw` may be null.
  SerialRecords(sim::Instrument& instrument, std::FILE* records, std::FILE* raw);
  ~SerialRecords();
  SerialRecords(const SerialRecords&) = delete;
  SerialRecords& operator=(const SerialRecords&) = delete;

  // The bytes of the line begun but not ended, as a record; nothing if none.
  void print_unfinished_line();

 private:
  void take(const sim::ReceivedByte& byte);
  void print(sim::Picoseconds time, const std::string& bytes, const char* suffix);

  sim::SerialHost& host_;
  std::FILE* records_;
  std::FILE* raw_;
  size_t listener_;
  sim::SerialLineSplitter lines_;
  sim::Picoseconds last_byte_time_ = 0;
};

}  // namespace quarlo_sim

#include "quarlo_sim/serial_records.h"

namespace quarlo_sim {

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

SerialRecords::~SerialRecords() {
  host_.remove_listener(listener_);
}

void SerialRecords::take(const sim::ReceivedByte& byte) {
  if (raw_ != nullptr) std::fputc(byte.value, raw_);
  const auto line = lines_.take(byte);
  if (!line) return;
  std::fprintf(records_, "serial@%.6f=|%s|\n", sim::ps_to_seconds(line->time),
               escape_line(line->text).c_str());
  std::fflush(records_);
}

}  // namespace quarlo_sim

/*
 * Writes a CSV row for each measured value the firmware hands to the display. The constructor
 * opens the file and registers take as the instrument's value callback; take parses the text, adds
 * the clock state and the input's true frequency from the simulation, and flushes. The destructor
 * removes the callback before closing the file, so the instrument must outlive the log.
 */
#include "quarlo_sim/result_log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "firmware_view.h"
#include "shown_value.h"

namespace quarlo_sim {
namespace {

constexpr uint8_t kFrequencyAndPeriod = 0;
constexpr uint8_t kPeriodOnly = 2;
constexpr uint8_t kSpeedOnly = 3;

// What a value line shows, by its row and the display function.
sim::Quantity quantity_of(int row, uint8_t function) {
  // Only row 2 changes its meaning with the display function; other rows hold frequencies.
  if (row != 2) return sim::Quantity::Frequency;
  if (function == kSpeedOnly) return sim::Quantity::Speed;
  if (function == kFrequencyAndPeriod || function == kPeriodOnly) return sim::Quantity::Period;
  return sim::Quantity::Frequency;
}

// 17 significant digits let a reader get back exactly the same double.
std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::string csv_field(std::string_view text) {
  // Besides commas, quotes and outer blanks, line breaks also force quoting. A text with a decimal
  // comma such as 10,5 Hz therefore becomes "10,5 Hz" and stays one field.
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

ResultLog::ResultLog(sim::Instrument& instrument, const std::string& path)
    : instrument_(instrument), file_(std::fopen(path.c_str(), "w")) {
  // Thrown before the callback is registered, so a failed open leaves nothing behind in the
  // instrument.
  if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), path);
  std::fprintf(file_, "%s\n", kHeader);
  std::fflush(file_);
  instrument_.on_value_shown([this](int row, std::string_view text) { take(row, text); });
}

ResultLog::~ResultLog() {
  // The callback captures this and writes to file_, so it goes first.
  instrument_.on_value_shown(nullptr);
  std::fclose(file_);
}

std::optional<double> ResultLog::true_hz(bool f2) const {
  if (!f2) {
    const auto& signal = instrument_.f1_input().signal();
    return signal ? std::optional(signal->true_hz()) : std::nullopt;
  }
  sim::F2Input& input = instrument_.f2_input();
  // A square wave on F2 takes precedence over the receiver.
  if (input.signal()) return input.signal()->true_hz();
  const sim::PpsReceiver& receiver = input.receiver();
  if (!receiver.connected()) return std::nullopt;
  // A locked receiver has no free-running offset and counts as exactly 1 Hz; one running free at 2
  // ppm gives 1.000002 Hz.
  return 1.0 + receiver.free_running_ppm().value_or(0.0) * 1e-6;
}

// A value text as wide as the line that ends in no unit was cut by the
// display's width: the reading cannot be told from it.
void ResultLog::tell_once_if_cut(std::string_view text) {
  // A reading starts with a digit, and a text not cut ends in a blank or was parsed already. Words
  // such as «Ueberlauf» start with a letter and pass without a message.
  const bool cut = !text.empty() && text.back() != ' ' &&
                   text.find(' ') != std::string_view::npos &&
                   std::isdigit(static_cast<unsigned char>(text.front()));
  if (!cut || told_cut_) return;
  told_cut_ = true;
  std::fprintf(stderr,
               "quarlo-sim: --log: \"%.*s\" is cut by the display's width and not logged; fewer "
               "digits or the 20-column width (.20W) keep the results whole\n",
               int(text.size()), text.data());
}

void ResultLog::take(int row, std::string_view text) {
  const sim::FirmwareView firmware(instrument_);
  const uint8_t function = firmware.display_function();
  if (row == 2 && function == kFrequencyAndPeriod) return;  // the period of the row-1 result
  std::string with_point(text);                             // the decimal comma of format 2 and 3
  // Only the copy for parsing gets the point; the logged text keeps the comma as shown.
  std::replace(with_point.begin(), with_point.end(), ',', '.');
  const auto value = sim::read_shown_value(with_point, quantity_of(row, function));
  if (!value) {
    tell_once_if_cut(text);
    return;
  }
  const std::string_view shown = sim::trimmed(text);
  // The unit begins at the first blank or E: "10.5 MHz" gives "MHz", and an exponent stays with
  // the unit.
  const size_t unit_at = shown.find_first_of(" E");
  const std::string_view unit = sim::trimmed(shown.substr(unit_at));
  const bool f2 = row == 4;
  const auto truth = true_hz(f2);
  // The last field stays empty when the input has no signal.
  std::fprintf(file_, "%.9f,%s,%s,%s,%s,%u,%s,%s,%s\n", sim::ps_to_seconds(instrument_.now()),
               f2 ? "F2" : "F1", number(value->value).c_str(), csv_field(unit).c_str(),
               csv_field(shown).c_str(), unsigned(firmware.resolution_mode()),
               firmware.ex_ref_aktiv() != 0 ? "ext" : "int",
               number(firmware.time_base_hz()).c_str(), truth ? number(*truth).c_str() : "");
  std::fflush(file_);
}

}  // namespace quarlo_sim

#include "quarlo_sim/result_log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "firmware_view.h"

namespace quarlo_sim {
namespace {

constexpr uint8_t kFrequencyAndPeriod = 0;
constexpr uint8_t kPeriodOnly = 2;
constexpr uint8_t kSpeedOnly = 3;
constexpr uint8_t kSendsF2 = 4;  // the serial channel of F2's frequency

// Results of one row waiting for their lines at once: more means the lines are
// not coming (garbled at another baud rate), and the oldest is given up.
constexpr size_t kMostWaiting = 64;

// What a value line shows, by its row and the display function.
sim::Quantity quantity_of(int row, uint8_t function) {
  if (row != 2) return sim::Quantity::Frequency;
  if (function == kSpeedOnly) return sim::Quantity::Speed;
  if (function == kFrequencyAndPeriod || function == kPeriodOnly) return sim::Quantity::Period;
  return sim::Quantity::Frequency;
}

// A text that begins as a value does but cannot be read: the end is cut off.
bool begins_as_a_value(std::string_view text) {
  return !text.empty() &&
         (std::isdigit(static_cast<unsigned char>(text.front())) != 0 || text.front() == '.');
}

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::string csv_field(std::string_view text) {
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

std::optional<sim::ShownValue> read_result_text(std::string_view text, sim::Quantity quantity) {
  std::string with_point(sim::trimmed(text));  // the decimal comma of format 2 and 3
  std::replace(with_point.begin(), with_point.end(), ',', '.');
  if (with_point.starts_with('.')) with_point.insert(0, "0");
  return sim::read_shown_value(with_point, quantity);
}

ResultLog::ResultLog(sim::Instrument& instrument, const std::string& path)
    : instrument_(instrument), file_(std::fopen(path.c_str(), "w")) {
  if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), path);
  std::fprintf(file_, "%s\n", kHeader);
  std::fflush(file_);
  instrument_.on_value_shown([this](int row, std::string_view text) { take(row, text); });
  listener_ = instrument_.serial().add_listener([this](const sim::ReceivedByte& byte) {
    if (const auto line = lines_.take(byte)) take_line(*line);
  });
}

ResultLog::~ResultLog() {
  instrument_.on_value_shown(nullptr);
  instrument_.serial().remove_listener(listener_);
  for (const Result& result : results_) {
    if (result.value)
      write(result);
    else
      give_up(result);
  }
  std::fclose(file_);
}

std::optional<double> ResultLog::true_hz(bool f2) const {
  if (!f2) {
    const auto& signal = instrument_.f1_input().signal();
    return signal ? std::optional(signal->true_hz()) : std::nullopt;
  }
  sim::F2Input& input = instrument_.f2_input();
  if (input.signal()) return input.signal()->true_hz();
  const sim::PpsReceiver& receiver = input.receiver();
  if (!receiver.connected()) return std::nullopt;
  return 1.0 + receiver.free_running_ppm().value_or(0.0) * 1e-6;
}

ResultLog::Result ResultLog::result_now(int row, sim::Quantity quantity) const {
  const sim::FirmwareView firmware(instrument_);
  Result result;
  result.time = instrument_.now();
  result.row = row;
  result.quantity = quantity;
  result.mode = firmware.resolution_mode();
  result.external = firmware.ex_ref_aktiv() != 0;
  result.clock_hz = firmware.time_base_hz();
  result.true_hz = true_hz(row == 4);
  return result;
}

// The F1 line is sent before its result goes to the display, F2's after it:
// a line that ended since the last result may be this one's.
void ResultLog::take(int row, std::string_view text) {
  const uint8_t function = sim::FirmwareView(instrument_).display_function();
  if (row == 2 && function == kFrequencyAndPeriod) return;  // the period of the row-1 result
  const auto line_before = std::exchange(line_since_last_result_, std::nullopt);
  Result result = result_now(row, quantity_of(row, function));
  result.text = sim::trimmed(text);
  result.value = read_result_text(result.text, result.quantity);
  if (!result.value) {
    if (!begins_as_a_value(result.text)) return;  // «Ueberlauf», «Signal F1?»
    if (!serial_line_carries(result)) {
      give_up(result);
      return;
    }
    if (line_before) complete(result, *line_before);
  }
  const auto waiting = std::count_if(results_.begin(), results_.end(),
                                     [&](const Result& r) { return r.row == row && !r.value; });
  if (waiting >= static_cast<long>(kMostWaiting)) {
    const auto oldest = std::find_if(results_.begin(), results_.end(),
                                     [&](const Result& r) { return r.row == row && !r.value; });
    give_up(*oldest);
    results_.erase(oldest);
  }
  results_.push_back(std::move(result));
  write_ready();
}

// A line completes the oldest result it fits; the results of that row waiting
// before it lost their lines.
void ResultLog::take_line(const sim::SerialLine& line) {
  if (line.framing_error) return;
  for (auto it = results_.begin(); it != results_.end(); ++it) {
    if (it->value || !complete(*it, line.text)) continue;
    const int row = it->row;
    for (auto before = results_.begin(); before != it;) {
      if (before->row == row && !before->value) {
        give_up(*before);
        before = results_.erase(before);
      } else {
        ++before;
      }
    }
    write_ready();
    return;
  }
  line_since_last_result_ = line.text;
}

bool ResultLog::serial_line_carries(const Result& result) const {
  const uint8_t channel = sim::FirmwareView(instrument_).serial_channel();
  if (result.row == 4) return channel == kSendsF2;
  switch (result.quantity) {
    case sim::Quantity::Frequency:
      return channel == 1;
    case sim::Quantity::Period:
      return channel == 2;
    case sim::Quantity::Speed:
      return channel == 3;
  }
  return false;
}

// The line sends the same text with every digit: the display's is its start.
bool ResultLog::complete(Result& result, std::string_view line) {
  const std::string_view whole = sim::trimmed(line);
  if (whole.size() <= result.text.size() || !whole.starts_with(result.text)) return false;
  const auto value = read_result_text(whole, result.quantity);
  if (!value) return false;
  if (!told_completed_) {
    told_completed_ = true;
    std::fprintf(stderr,
                 "quarlo-sim: --log: the display's width cut \"%s\"; the log takes the whole "
                 "value from the serial line, \"%.*s\" (fewer digits or the 20-column width, "
                 ".20W, show it whole)\n",
                 result.text.c_str(), int(whole.size()), whole.data());
  }
  result.text = whole;
  result.value = value;
  return true;
}

void ResultLog::give_up(const Result& result) {
  if (told_left_out_) return;
  told_left_out_ = true;
  std::fprintf(stderr,
               "quarlo-sim: --log: the display's width cut \"%s\" and no serial line carried it "
               "whole, so it is not logged; the serial output of that value (.1R to .4R), fewer "
               "digits or the 20-column width (.20W) keep it\n",
               result.text.c_str());
}

void ResultLog::write_ready() {
  while (!results_.empty() && results_.front().value) {
    write(results_.front());
    results_.pop_front();
  }
}

void ResultLog::write(const Result& result) {
  const std::string_view text = result.text;
  const std::string_view unit = sim::trimmed(text.substr(text.find_first_of(" E")));
  std::fprintf(file_, "%.9f,%s,%s,%s,%s,%u,%s,%s,%s\n", sim::ps_to_seconds(result.time),
               result.row == 4 ? "F2" : "F1", number(result.value->value).c_str(),
               csv_field(unit).c_str(), csv_field(result.text).c_str(), result.mode,
               result.external ? "ext" : "int", number(result.clock_hz).c_str(),
               result.true_hz ? number(*result.true_hz).c_str() : "");
  std::fflush(file_);
}

}  // namespace quarlo_sim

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

// What a value line shows, by its row and the display function.
sim::Quantity quantity_of(int row, uint8_t function) {
  // Only row 2 changes its meaning with the display function; other rows hold frequencies.
  if (row != 2) return sim::Quantity::Frequency;
  if (function == kSpeedOnly) return sim::Quantity::Speed;
  if (function == kFrequencyAndPeriod || function == kPeriodOnly) return sim::Quantity::Period;
  return sim::Quantity::Frequency;
}

// What the serial line sends of each result (.1R to .4R); none for no output.
std::optional<sim::Quantity> quantity_sent(uint8_t channel) {
  switch (channel) {
    case 1:
    case kSendsF2:
      return sim::Quantity::Frequency;
    case 2:
      return sim::Quantity::Period;
    case 3:
      return sim::Quantity::Speed;
    default:
      return std::nullopt;
  }
}

// A text that begins as a value does but cannot be read: the end is cut off.
bool begins_as_a_value(std::string_view text) {
  return !text.empty() &&
         (std::isdigit(static_cast<unsigned char>(text.front())) != 0 || text.front() == '.');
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
  instrument_.on_value_shown([this](int row, std::string_view text) { take_shown(row, text); });
  instrument_.on_text_sent([this](std::string_view text) { take_sent(text); });
}

ResultLog::~ResultLog() {
  instrument_.on_value_shown(nullptr);
  instrument_.on_text_sent(nullptr);
  write_waiting();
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

ResultLog::Result ResultLog::result_now(bool f2, sim::Quantity quantity,
                                        std::string_view text) const {
  const sim::FirmwareView firmware(instrument_);
  Result result;
  result.time = instrument_.now();
  result.f2 = f2;
  result.quantity = quantity;
  result.text = sim::trimmed(text);
  result.value = read_result_text(result.text, quantity);
  result.mode = firmware.resolution_mode();
  result.external = firmware.ex_ref_aktiv() != 0;
  result.clock_hz = firmware.time_base_hz();
  result.true_hz = true_hz(f2);
  return result;
}

// F1's text is sent just before its result is shown: it waits for the display.
// F2's is sent just after: it completes a cut result that waits for it.
void ResultLog::take_sent(std::string_view text) {
  const uint8_t channel = sim::FirmwareView(instrument_).serial_channel();
  const auto quantity = quantity_sent(channel);
  if (!quantity) return;
  if (channel == kSendsF2) {
    if (!waiting_ || !waiting_->f2) return;  // the text of a result shown whole
    complete_or_leave_out(*waiting_, std::string(sim::trimmed(text)));
    if (waiting_->value) write(*waiting_);
    waiting_.reset();
    return;
  }
  write_waiting();
  Result sent = result_now(false, *quantity, text);
  if (sent.value) waiting_ = std::move(sent);  // no reply to a command, no «Ueberlauf»
}

void ResultLog::take_shown(int row, std::string_view text) {
  const uint8_t function = sim::FirmwareView(instrument_).display_function();
  if (row == 2 && function == kFrequencyAndPeriod) return;  // the period of the row-1 result
  const bool f2 = row == 4;
  Result shown = result_now(f2, quantity_of(row, function), text);
  std::optional<std::string> sent;
  if (!f2 && waiting_ && !waiting_->f2) {
    sent = waiting_->text;  // this result's own
    waiting_.reset();
  }
  write_waiting();
  if (shown.value) {
    write(shown);
    return;
  }
  if (!begins_as_a_value(shown.text)) return;  // «Ueberlauf», «Signal F1?»
  if (f2 && sim::FirmwareView(instrument_).serial_channel() == kSendsF2) {
    waiting_ = std::move(shown);
    return;
  }
  complete_or_leave_out(shown, sent);
  if (shown.value) write(shown);
}

// The text sent has every digit: the display's is its start.
void ResultLog::complete_or_leave_out(Result& result, const std::optional<std::string>& sent) {
  const auto value = sent && sent->size() > result.text.size() && sent->starts_with(result.text)
                         ? read_result_text(*sent, result.quantity)
                         : std::nullopt;
  if (!value) {
    if (told_left_out_) return;
    told_left_out_ = true;
    std::fprintf(stderr,
                 "quarlo-sim: --log: the display's width cut \"%s\" and the serial line sent no "
                 "text of it, so it is not logged; the serial output of that value (.1R to .4R), "
                 "fewer digits or the 20-column width (.20W) keep it\n",
                 result.text.c_str());
    return;
  }
  if (!told_completed_) {
    told_completed_ = true;
    std::fprintf(stderr,
                 "quarlo-sim: --log: the display's width cut \"%s\"; the log takes the whole "
                 "value from the text sent on the serial line, \"%s\" (fewer digits or the "
                 "20-column width, .20W, show it whole)\n",
                 result.text.c_str(), sent->c_str());
  }
  result.text = *sent;
  result.value = value;
}

// What waits is due once anything else comes: F1's text sent but not shown
// (the menu holds the display) is a row of its own; F2's cut result whose text
// was not sent is left out.
void ResultLog::write_waiting() {
  if (!waiting_) return;
  if (waiting_->value)
    write(*waiting_);
  else
    complete_or_leave_out(*waiting_, std::nullopt);
  waiting_.reset();
}

void ResultLog::write(const Result& result) {
  const std::string_view text = result.text;
  const std::string_view unit = sim::trimmed(text.substr(text.find_first_of(" E")));
  std::fprintf(file_, "%.9f,%s,%s,%s,%s,%u,%s,%s,%s\n", sim::ps_to_seconds(result.time),
               result.f2 ? "F2" : "F1", number(result.value->value).c_str(),
               csv_field(unit).c_str(), csv_field(result.text).c_str(), result.mode,
               result.external ? "ext" : "int", number(result.clock_hz).c_str(),
               result.true_hz ? number(*result.true_hz).c_str() : "");
  std::fflush(file_);
}

}  // namespace quarlo_sim

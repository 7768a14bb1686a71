#include "mode_samples.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "frequency_line.h"

namespace resolution_bench {
namespace {

// A result belongs to the window since the line before it. That window ran on
// the clock seen at the line before (a clock change comes just before a line
// is sent), and it directly followed the window before when the clock did not
// change at that line either; otherwise the firmware put a discarded short
// window in between.
class WindowTracker {
 public:
  // The window that ends with the next line ran whole on a clock that did not change.
  bool next_window_settled() const {
    return before_last_ && last_ && before_last_->clock_hz == last_->clock_hz;
  }
  const SerialLine& last() const { return *last_; }
  void advance(const SerialLine& line) {
    before_last_ = std::move(last_);
    last_ = line;
  }

 private:
  std::optional<SerialLine> before_last_;
  std::optional<SerialLine> last_;
};

void clear(ModeSamples& samples) {
  samples.hz.clear();
  samples.window_s.clear();
  samples.captures.clear();
  samples.step_hz.clear();
}

void add(ModeSamples& samples, const ShownFrequency& shown, const SerialLine& line,
         const SerialLine& before) {
  if (samples.hz.empty()) samples.clock_hz = before.clock_hz;
  samples.hz.push_back(shown.hz);
  samples.window_s.push_back(sim::ps_to_seconds(line.time - before.time));
  samples.captures.push_back(static_cast<double>(line.strobes - before.strobes));
  samples.step_hz.push_back(shown.step_hz);
}

}  // namespace

ModeSamples measure_mode(BenchCounter& counter, int mode, const SampleCounts& counts) {
  counter.send("." + std::to_string(mode) + "Z");
  const sim::Picoseconds line_limit = 3 * sim::kMillisecond * counts.gate_ms;
  const int most_lines = counts.skipped + 3 * counts.results + 6;
  ModeSamples samples;
  samples.mode = mode;
  WindowTracker windows;
  for (int seen = 0; seen < most_lines; ++seen) {
    const SerialLine line = counter.next_line(line_limit);
    const ShownFrequency shown = parse_frequency_line(line.text);
    if (seen >= counts.skipped && windows.next_window_settled()) {
      if (shown.digits != counts.digits)
        throw std::runtime_error("result '" + line.text + "' does not carry " +
                                 std::to_string(counts.digits) + " digits");
      // The clock moved after the first kept results: start over on the new one.
      if (!samples.hz.empty() && windows.last().clock_hz != samples.clock_hz) clear(samples);
      add(samples, shown, line, windows.last());
      if (static_cast<int>(samples.hz.size()) == counts.results) return samples;
    }
    windows.advance(line);
  }
  throw std::runtime_error("mode " + std::to_string(mode) + ": no " +
                           std::to_string(counts.results) + " results on a settled clock in " +
                           std::to_string(most_lines) + " lines");
}

}  // namespace resolution_bench

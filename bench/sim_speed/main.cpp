// sim_speed: how fast the virtual board runs the counter, with the exact skips
// of repeated firmware execution on and off: the boot to the first shown result,
// and measuring at 1 kHz, 10 MHz and 50 MHz. For each it prints the simulated
// seconds per wall second both ways and their ratio, and how much the skips
// charged without running. It asserts nothing about speed.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "instrument.h"
#include "serial_lines.h"

namespace {

using Wall = std::chrono::steady_clock;

struct Timing {
  double simulated_s = 0.0;
  double wall_s = 0.0;
  double per_wall() const { return wall_s > 0.0 ? simulated_s / wall_s : 0.0; }
};

struct RunFigures {
  Timing boot;                // power-on to the first result line
  Timing measuring;           // the stretch after it
  double passes_per_s = 0.0;  // idle passes charged without running, per simulated second
  double polls_per_s = 0.0;
};

// The counter from power-on with an input on F1; the figures of its boot and of
// `measuring_s` simulated seconds of measuring after the first result.
class SpeedRun {
 public:
  SpeedRun(double input_hz, bool skips) : instrument_(config(input_hz, skips)) {
    instrument_.serial().add_listener([this](const sim::ReceivedByte& byte) {
      if (lines_.take(byte)) ++results_;
    });
  }

  RunFigures run(double measuring_s) {
    RunFigures figures;
    const auto start = Wall::now();
    instrument_.power_on();
    if (!instrument_.run_until([this] { return results_ > 0; }, 20 * sim::kSecond, kStep))
      throw std::runtime_error("no result within 20 simulated s");
    figures.boot = {sim::ps_to_seconds(instrument_.now()), seconds_since(start)};
    const sim::SkipCounts before = instrument_.skip_counts();
    const sim::Picoseconds from = instrument_.now();
    const auto measuring = Wall::now();
    for (const sim::Picoseconds end = from + sim::seconds_to_ps(measuring_s);
         instrument_.now() < end;)
      instrument_.run_to(std::min(instrument_.now() + kStep, end));
    figures.measuring = {sim::ps_to_seconds(instrument_.now() - from), seconds_since(measuring)};
    const sim::SkipCounts& after = instrument_.skip_counts();
    figures.passes_per_s = (after.passes - before.passes) / figures.measuring.simulated_s;
    figures.polls_per_s = (after.polls - before.polls) / figures.measuring.simulated_s;
    if (!instrument_.hardware_faults().empty())
      throw std::runtime_error("hardware fault " + instrument_.hardware_faults().front().code);
    return figures;
  }

 private:
  static constexpr sim::Picoseconds kStep = 10 * sim::kMillisecond;

  static sim::InstrumentConfig config(double input_hz, bool skips) {
    sim::InstrumentConfig config;
    config.f1 = sim::F1Signal{input_hz, -0.3217, 20e-12};
    config.controller.skips = {skips, skips};
    return config;
  }
  static double seconds_since(Wall::time_point start) {
    return std::chrono::duration<double>(Wall::now() - start).count();
  }

  sim::Instrument instrument_;
  sim::SerialLineSplitter lines_;
  int results_ = 0;
};

void print_row(const std::string& stretch, const Timing& on, const std::optional<Timing>& off) {
  std::printf("| %-34s | %8.2f | %6.2f |", stretch.c_str(), on.per_wall(), on.wall_s);
  if (off) {
    std::printf(" %8.2f | %6.2f | %5.1fx |\n", off->per_wall(), off->wall_s,
                on.per_wall() / off->per_wall());
  } else {
    std::printf("        - |      - |     - |\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Speed of the virtual board with the exact skips on and off"};
  double measuring_s = 5.0;
  bool skips_on_only = false;
  app.add_option("--seconds", measuring_s, "simulated seconds of measuring per input")
      ->check(CLI::PositiveNumber);
  app.add_flag("--skips-on-only", skips_on_only, "leave out the runs without the skips");
  CLI11_PARSE(app, argc, argv);

  try {
    std::printf("Simulated seconds per wall second; wall seconds of each stretch.\n\n");
    std::printf("| %-34s | %8s | %6s | %8s | %6s | %6s |\n", "stretch", "skips on", "wall s", "off",
                "wall s", "ratio");
    std::printf("|%s|---------:|-------:|---------:|-------:|-------:|\n",
                std::string(36, '-').c_str());
    std::vector<std::string> counts;
    bool boot_printed = false;
    for (const double hz : {1e3, 10e6, 50e6}) {
      const RunFigures on = SpeedRun(hz, true).run(measuring_s);
      std::optional<RunFigures> off;
      if (!skips_on_only) off = SpeedRun(hz, false).run(measuring_s);
      if (!boot_printed) {
        char stretch[64];
        std::snprintf(stretch, sizeof stretch, "boot to the first result (%.2f s)",
                      on.boot.simulated_s);
        print_row(stretch, on.boot, off ? std::optional(off->boot) : std::nullopt);
        boot_printed = true;
      }
      const std::string name = hz < 1e6 ? std::to_string(int(hz / 1e3)) + " kHz"
                                        : std::to_string(int(hz / 1e6)) + " MHz";
      print_row("measuring at " + name, on.measuring,
                off ? std::optional(off->measuring) : std::nullopt);
      char text[128];
      std::snprintf(text, sizeof text, "at %s: %.3g idle passes and %.3g polls skipped per s",
                    name.c_str(), on.passes_per_s, on.polls_per_s);
      counts.push_back(text);
    }
    std::printf("\n");
    for (const std::string& line : counts) std::printf("%s\n", line.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sim_speed: %s\n", e.what());
    return 1;
  }
  return 0;
}

// sim_speed: how fast the virtual board runs the counter, with the exact skips
// of repeated firmware execution on and off, on both cores (the firmware
// compiled for the host, and the ARM image on the emulated Cortex-M4): the boot
// to the first shown result, and measuring at a few inputs, one of them with the
// 1-PPS calibration running. For each it prints the simulated seconds per wall
// second and the CPU seconds both ways, their ratio, and how much the skips
// charged without running. It asserts nothing about speed.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instrument.h"
#include "serial_lines.h"

namespace {

using Wall = std::chrono::steady_clock;

// Wall and CPU time of the whole process (the firmware's thread included).
class Stopwatch {
 public:
  Stopwatch() : wall_(Wall::now()), cpu_(cpu_seconds()) {}
  double wall_s() const { return std::chrono::duration<double>(Wall::now() - wall_).count(); }
  double cpu_s() const { return cpu_seconds() - cpu_; }

 private:
  static double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  Wall::time_point wall_;
  double cpu_;
};

struct Timing {
  double simulated_s = 0.0;
  double wall_s = 0.0;
  double cpu_s = 0.0;
  double per_wall() const { return wall_s > 0.0 ? simulated_s / wall_s : 0.0; }
};

struct RunFigures {
  Timing boot;                // power-on to the first result line
  Timing measuring;           // the stretch after it
  double passes_per_s = 0.0;  // idle passes charged without running, per simulated second
  double polls_per_s = 0.0;
};

// One stretch of measuring: the input on F1, and whether a locked GPS receiver
// on F2 runs the 1-PPS calibration.
struct Input {
  double f1_hz;
  bool pps;
  std::string name() const {
    std::string text = f1_hz < 1e6 ? std::to_string(int(f1_hz / 1e3)) + " kHz"
                                   : std::to_string(int(f1_hz / 1e6)) + " MHz";
    return pps ? text + ", 1-PPS calibration" : text;
  }
};

// The counter from power-on with an input on F1 (the EEPROM fresh); the figures
// of its boot and of `measuring_s` simulated seconds of measuring after the
// first result.
class SpeedRun {
 public:
  SpeedRun(const Input& input, bool skips, const std::filesystem::path& image)
      : instrument_(config(input, skips, image)), pps_(input.pps) {
    instrument_.serial().add_listener([this](const sim::ReceivedByte& byte) {
      if (lines_.take(byte)) ++results_;
    });
  }

  RunFigures run(double measuring_s) {
    RunFigures figures;
    const Stopwatch boot;
    instrument_.power_on();
    if (!instrument_.run_until([this] { return results_ > 0; }, 20 * sim::kSecond, kStep))
      throw std::runtime_error("no result within 20 simulated s");
    figures.boot = {sim::ps_to_seconds(instrument_.now()), boot.wall_s(), boot.cpu_s()};
    // The calibration on, with its shortest filter: it fills and runs within the stretch.
    if (pps_) instrument_.serial().send(".10T.1S");
    const sim::SkipCounts before = instrument_.skip_counts();
    const sim::Picoseconds from = instrument_.now();
    const Stopwatch measuring;
    for (const sim::Picoseconds end = from + sim::seconds_to_ps(measuring_s);
         instrument_.now() < end;)
      instrument_.run_to(std::min(instrument_.now() + kStep, end));
    figures.measuring = {sim::ps_to_seconds(instrument_.now() - from), measuring.wall_s(),
                         measuring.cpu_s()};
    const sim::SkipCounts& after = instrument_.skip_counts();
    figures.passes_per_s = (after.passes - before.passes) / figures.measuring.simulated_s;
    figures.polls_per_s = (after.polls - before.polls) / figures.measuring.simulated_s;
    if (!instrument_.hardware_faults().empty())
      throw std::runtime_error("hardware fault " + instrument_.hardware_faults().front().code);
    return figures;
  }

 private:
  static constexpr sim::Picoseconds kStep = 10 * sim::kMillisecond;

  static sim::InstrumentConfig config(const Input& input, bool skips,
                                      const std::filesystem::path& image) {
    sim::InstrumentConfig config;
    config.f1 = sim::F1Signal{input.f1_hz, -0.3217, 20e-12};
    if (input.pps) config.pps = sim::PpsConfig{};
    config.controller.skips = {skips, skips};
    config.image = image;
    return config;
  }

  sim::Instrument instrument_;
  bool pps_;
  sim::SerialLineSplitter lines_;
  int results_ = 0;
};

void print_header() {
  std::printf("| %-44s | %8s | %6s | %6s | %8s | %6s | %6s | %6s |\n", "stretch", "skips on",
              "wall s", "CPU s", "off", "wall s", "CPU s", "ratio");
  std::printf("|%s|---------:|-------:|-------:|---------:|-------:|-------:|-------:|\n",
              std::string(46, '-').c_str());
}

void print_row(const std::string& stretch, const Timing& on, const std::optional<Timing>& off) {
  std::printf("| %-44s | %8.2f | %6.2f | %6.2f |", stretch.c_str(), on.per_wall(), on.wall_s,
              on.cpu_s);
  if (off) {
    std::printf(" %8.2f | %6.2f | %6.2f | %5.1fx |\n", off->per_wall(), off->wall_s, off->cpu_s,
                on.per_wall() / off->per_wall());
  } else {
    std::printf("        - |      - |      - |      - |\n");
  }
}

// The rows of one core: its boot (from the first input's run), then each input.
void bench_core(const std::string& core, const std::vector<Input>& inputs,
                const std::filesystem::path& image, double measuring_s, bool skips_on_only,
                std::vector<std::string>& counts) {
  bool boot_printed = false;
  for (const Input& input : inputs) {
    const RunFigures on = SpeedRun(input, true, image).run(measuring_s);
    std::optional<RunFigures> off;
    if (!skips_on_only) off = SpeedRun(input, false, image).run(measuring_s);
    if (!boot_printed) {
      char stretch[64];
      std::snprintf(stretch, sizeof stretch, "%s: boot to the first result (%.2f s)", core.c_str(),
                    on.boot.simulated_s);
      print_row(stretch, on.boot, off ? std::optional(off->boot) : std::nullopt);
      boot_printed = true;
    }
    print_row(core + ": measuring at " + input.name(), on.measuring,
              off ? std::optional(off->measuring) : std::nullopt);
    char text[160];
    std::snprintf(text, sizeof text, "%s at %s: %.3g idle passes and %.3g polls skipped per s",
                  core.c_str(), input.name().c_str(), on.passes_per_s, on.polls_per_s);
    counts.push_back(text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Speed of the virtual board with the exact skips on and off"};
  double measuring_s = 5.0;
  bool skips_on_only = false;
  std::filesystem::path image;
  std::string cores = "both";
  app.add_option("--seconds", measuring_s, "simulated seconds of measuring per input")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_flag("--skips-on-only", skips_on_only, "leave out the runs without the skips");
  app.add_option("--image", image, "firmware image (.elf) for the emulated core")
      ->check(CLI::ExistingFile);
  app.add_option("--cores", cores, "host, image or both (image and both need --image)")
      ->check(CLI::IsMember({"host", "image", "both"}))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  const bool host = cores != "image";
  const bool emulated = cores != "host" && !image.empty();
  if (cores == "image" && image.empty()) {
    std::fprintf(stderr, "sim_speed: --cores image needs --image\n");
    return 2;
  }

  try {
    std::printf("Simulated seconds per wall second; wall and CPU seconds of each stretch.\n\n");
    print_header();
    std::vector<std::string> counts;
    if (host)
      bench_core("host", {{1e3, false}, {10e6, false}, {50e6, false}, {10e6, true}}, {},
                 measuring_s, skips_on_only, counts);
    if (emulated)
      bench_core("image", {{1e3, false}, {1e6, false}}, image, measuring_s, skips_on_only, counts);
    std::printf("\n");
    for (const std::string& line : counts) std::printf("%s\n", line.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sim_speed: %s\n", e.what());
    return 1;
  }
  return 0;
}

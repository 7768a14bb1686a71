// image_load: the shipped image on the emulated Cortex-M4, measuring an input
// on F1 in each resolution mode. For each run it prints, per interrupt handler,
// its entries per second and its mean and largest instructions per entry, the
// share of all instructions the handlers ran, the deepest stack and the speed
// of the emulation. It asserts nothing; the goals are in the README.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "g431_vector_list.h"
#include "instrument.h"

namespace {

using Wall = std::chrono::steady_clock;

// Handler names by exception number, from the one vector list.
const std::map<int, std::string>& handler_names() {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> n;
#define CORE(slot, name, kind) n[slot] = #name;
#define IRQ(slot, name, kind) n[16 + slot] = #name;
    G431_CORE_VECTORS(CORE)
    G431_IRQ_VECTORS(IRQ)
#undef CORE
#undef IRQ
    return n;
  }();
  return names;
}

struct Options {
  std::string image;
  std::vector<double> inputs{1e3, 1e5, 1e6, 1e7, 5e7};
  std::vector<int> modes{0, 1, 2, 3, 4};
  double settle_s = 1.0;
  double measure_s = 2.0;
};

void run_point(const Options& options, double input_hz, int mode) {
  sim::InstrumentConfig config;
  config.image = options.image;
  config.f1 = sim::F1Signal{input_hz};
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(1 * sim::kSecond);
  counter.serial().send("." + std::to_string(mode) + "Z");
  counter.run_for(sim::seconds_to_ps(2.5 + options.settle_s));
  sim::ImageCore& core = *counter.image_core();
  core.clear_load();
  const auto wall_start = Wall::now();
  counter.run_for(sim::seconds_to_ps(options.measure_s));
  const double wall_s = std::chrono::duration<double>(Wall::now() - wall_start).count();

  uint64_t in_handlers = 0;
  for (const sim::HandlerLoad& load : core.handler_load()) in_handlers += load.instructions;
  const uint64_t all = core.instructions_counted();
  std::printf(
      "input %.0f Hz, mode %d: handlers %.1f %% of %llu instructions, deepest stack %u B, "
      "%.2f M instructions per wall second (%.3fx real time), faults %zu\n",
      input_hz, mode, all ? 100.0 * double(in_handlers) / double(all) : 0.0,
      static_cast<unsigned long long>(all), core.deepest_stack(), double(all) / wall_s / 1e6,
      options.measure_s / wall_s, counter.hardware_faults().size());
  const auto& loads = core.handler_load();
  for (size_t exception = 0; exception < loads.size(); ++exception) {
    const sim::HandlerLoad& load = loads[exception];
    if (load.entries == 0) continue;
    const auto name = handler_names().find(static_cast<int>(exception));
    std::printf("  %-32s %10.0f /s  mean %7.1f  most %6llu instructions\n",
                name != handler_names().end() ? name->second.c_str() : "?",
                double(load.entries) / options.measure_s,
                double(load.instructions) / double(load.entries),
                static_cast<unsigned long long>(load.most_instructions));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"image_load: interrupt load and stack depth of the firmware image"};
  Options options;
  app.add_option("--image", options.image, "the firmware image (.elf)")->required();
  app.add_option("--inputs", options.inputs, "F1 input frequencies in Hz");
  app.add_option("--modes", options.modes, "resolution modes 0-4");
  app.add_option("--seconds", options.measure_s, "simulated seconds measured per point");
  CLI11_PARSE(app, argc, argv);
  if (!sim::ImageCore::available()) {
    std::fputs("image_load: this build has no Cortex-M4 emulator (libunicorn-dev)\n", stderr);
    return 1;
  }
  for (double input : options.inputs)
    for (int mode : options.modes) run_point(options, input, mode);
  return 0;
}

// The exact skips of the emulated core change nothing: each scenario run on
// the image with the skips on and off sends the same bytes at the same
// instants, shows the same screens at the same times, lights the LEDs alike,
// records the same notes, ends on the same clock and time, and leaves the core
// with the same instruction count, handler loads, deepest stack and RAM. And
// the skips do engage: the start-up's waits are polling reads, the measuring
// phase at 1 kHz passes of the idle step.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "image_test_support.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

struct Step {
  double at_s;
  std::function<void(sim::Instrument&)> act;
};

struct Scenario {
  const char* name;
  sim::InstrumentConfig config;
  std::vector<Step> steps;
  double seconds;
  // Passes of the idle step are skipped: not at 1 MHz, where the capture
  // interrupt changes the RAM every 5 us and no pass is worth a look.
  bool passes_skipped = true;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

std::string records(const std::vector<sim::HardwareRecord>& log) {
  std::string text;
  for (const sim::HardwareRecord& r : log)
    text += std::to_string(r.time) + " " + r.code + " " + r.detail + "\n";
  return text;
}

// Everything the two runs must agree on.
struct Observed {
  std::vector<std::tuple<uint8_t, Picoseconds, bool>> bytes;
  std::vector<std::pair<Picoseconds, sim::ScreenRows>> screens;
  std::vector<sim::LitInterval> led_pb4, led_pf1;
  std::string notes, faults;
  std::tuple<double, std::string, uint32_t> clock;
  Picoseconds end = 0;
  uint64_t instructions = 0;
  std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> handler_load;
  uint32_t deepest_stack = 0;
  std::vector<uint8_t> ram;
  std::vector<uint64_t> ram_at_steps;
};

uint64_t ram_digest(const sim::ImageCore& core) {
  std::vector<uint8_t> ram(sim::ImageCore::kRamSize);
  EXPECT_TRUE(core.read_memory(sim::ImageCore::kRamBase, ram.data(), ram.size()));
  uint64_t digest = 1469598103934665603u;  // FNV-1a
  for (uint8_t byte : ram) digest = (digest ^ byte) * 1099511628211u;
  return digest;
}

struct ImageRun {
  Observed observed;
  sim::SkipCounts skips;
};

ImageRun run(const Scenario& scenario, bool skips) {
  sim::InstrumentConfig config = on_image(scenario.config);
  config.controller.skips = {skips, skips};
  sim::Instrument counter(config);
  counter.power_on();
  for (const Step& step : scenario.steps) {
    counter.run_to(sim::seconds_to_ps(step.at_s));
    step.act(counter);
  }
  ImageRun result;
  Observed& o = result.observed;
  // The last stretch in odd steps, the RAM looked at after each: a step may end
  // right after a skip, before the next pass writes what the skip left.
  const Picoseconds end = sim::seconds_to_ps(scenario.seconds);
  counter.run_to(end - 100 * kMillisecond);
  while (counter.now() < end) {
    counter.run_to(std::min(end, counter.now() + 997 * sim::kMicrosecond));
    o.ram_at_steps.push_back(ram_digest(*counter.image_core()));
  }
  for (const sim::ReceivedByte& b : counter.serial().received_bytes())
    o.bytes.emplace_back(b.value, b.time, b.framing_error);
  for (const sim::ScreenSnapshot& s : counter.display().history())
    o.screens.emplace_back(s.time, s.rows);
  o.led_pb4 = counter.led_measurement().intervals();
  o.led_pf1 = counter.led_pps().intervals();
  o.notes = records(counter.notes());
  o.faults = records(counter.hardware_faults());
  const sim::ClockState clock = counter.clock_state();
  o.clock = {clock.sysclk_hz, clock.source, clock.pll_n};
  o.end = counter.now();
  const sim::ImageCore& core = *counter.image_core();
  o.instructions = core.instructions();
  for (const sim::HandlerLoad& load : core.handler_load())
    o.handler_load.emplace_back(load.entries, load.instructions, load.most_instructions);
  o.deepest_stack = core.deepest_stack();
  o.ram.resize(sim::ImageCore::kRamSize);
  EXPECT_TRUE(core.read_memory(sim::ImageCore::kRamBase, o.ram.data(), o.ram.size()));
  result.skips = counter.skip_counts();
  return result;
}

sim::InstrumentConfig with_f1(double hz) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{hz, -0.3217, 20e-12};
  return config;
}

Step send(double at_s, std::string text) {
  return {at_s, [text](sim::Instrument& c) { c.serial().send(text); }};
}

std::vector<Step> key_walk() {
  // Into the general ring, through its editors, one up and on, and back.
  std::vector<Step> steps;
  double t = 4.5;
  for (char key : std::string("DADDDBDDADCC")) {
    steps.push_back({t, [key](sim::Instrument& c) {
                       c.keypad().press(*sim::key_from_letter(key), 100 * kMillisecond);
                     }});
    t += 0.25;
  }
  return steps;
}

sim::InstrumentConfig with_pps() {
  sim::InstrumentConfig config = with_f1(1e3);
  config.internal_reference = sim::ReferenceSource{10e6, 1.0};
  config.pps = sim::PpsConfig{.phase_s = 0.5};
  return config;
}

const std::vector<Scenario> kScenarios = {
    {"Boot", with_f1(1e6), {}, 5.0, false},
    {"MeasuringOneKilohertz", with_f1(1e3), {}, 7.0},
    {"MeasuringOneMegahertz", with_f1(1e6), {}, 6.0, false},
    {"Menu", with_f1(1e3), key_walk(), 8.0},
    {"SerialCommands",
     with_f1(1e3),
     {send(4.5, ".500A.1000C.3Z"), send(5.5, ".E.A"), send(6.5, ".V.A.Z")},
     7.5},
    // The internal reference fails (the clock security's NMI, the fallback to
    // HSI16) and comes back.
    {"ReferenceFailure",
     with_f1(1e3),
     {{5.0, [](sim::Instrument& c) { c.references().set_internal(std::nullopt); }},
      {6.5, [](sim::Instrument& c) { c.references().set_internal(sim::ReferenceSource{}); }}},
     9.0},
    {"PpsCalibration", with_pps(), {send(1.0, ".10T.1S")}, 16.0},
};

class ImageSkips : public ::testing::TestWithParam<Scenario> {};

TEST_P(ImageSkips, ChangeNothing) {
  SKIP_WITHOUT_IMAGE();
  const ImageRun on = run(GetParam(), true);
  const ImageRun off = run(GetParam(), false);
  const Observed& with = on.observed;
  const Observed& without = off.observed;
  EXPECT_EQ(with.bytes, without.bytes);
  EXPECT_EQ(with.screens, without.screens);
  EXPECT_EQ(with.led_pb4, without.led_pb4);
  EXPECT_EQ(with.led_pf1, without.led_pf1);
  EXPECT_EQ(with.notes, without.notes);
  EXPECT_EQ(with.faults, without.faults);
  EXPECT_EQ(with.clock, without.clock);
  EXPECT_EQ(with.end, without.end);
  EXPECT_EQ(with.instructions, without.instructions);
  EXPECT_EQ(with.handler_load, without.handler_load);
  EXPECT_EQ(with.deepest_stack, without.deepest_stack);
  EXPECT_TRUE(with.ram == without.ram) << "the image's RAM differs";
  EXPECT_EQ(with.ram_at_steps, without.ram_at_steps);
  // The scenario did what it is for, and the skips took part in it.
  EXPECT_FALSE(with.bytes.empty()) << "the counter sent nothing";
  EXPECT_GT(with.screens.size(), 5u);
  EXPECT_EQ(without.faults, "");
  EXPECT_GT(on.skips.polls, 0u) << "no polling read skipped";
  EXPECT_EQ(on.skips.passes > 0, GetParam().passes_skipped) << on.skips.passes << " passes skipped";
  EXPECT_EQ(off.skips.polls + off.skips.passes, 0u) << "skips off charged without running";
}

// A watch on the idle step's entry is set off by every pass: with it the
// passes are not skipped, and the watch sees each of them.
TEST(ImageSkipsWatched, AWatchOnTheIdleStepSeesEveryPass) {
  SKIP_WITHOUT_IMAGE();
  const auto entries = [](bool skips) {
    sim::InstrumentConfig config = on_image(with_f1(1e3));
    config.controller.skips = {skips, skips};
    sim::Instrument counter(config);
    sim::ImageCore& core = *counter.image_core();
    uint64_t seen = 0;
    core.watch_entry(core.image().symbol("_Z12lese_taste_xv")->address, [&] { ++seen; });
    counter.power_on();
    counter.run_to(5 * kSecond);
    EXPECT_EQ(counter.skip_counts().passes, 0u);
    return seen;
  };
  const uint64_t with = entries(true);
  EXPECT_GT(with, 100000u);
  EXPECT_EQ(with, entries(false));
}

INSTANTIATE_TEST_SUITE_P(Image, ImageSkips, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests

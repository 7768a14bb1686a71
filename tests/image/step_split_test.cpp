// A run of the instrument in one call ends exactly where the same stretch run
// in many steps ends, on both cores: the same time, the same serial bytes at
// the same instants, the same firmware state, and on the image the same
// instruction count and RAM. A step must neither wake the core from its WFI
// nor move on by what the last step ran past its end. On the image the same
// holds where the emulator's own runs end after every few instructions.
#include <algorithm>
#include <string>
#include <vector>

#include "firmware_view.h"
#include "image_test_support.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

struct Ending {
  Picoseconds now = 0;
  std::vector<std::pair<uint8_t, Picoseconds>> serial;
  uint16_t pps_samples = 0;
  int32_t offset = 0;
  uint64_t instructions = 0;
  std::vector<uint8_t> ram;
  bool operator==(const Ending&) const = default;
};

struct Split {
  const char* name;
  bool image;
  Picoseconds step;          // 0: each stretch in one call
  uint64_t longest_run = 0;  // the emulator's runs end after at most this many instructions
};

void PrintTo(const Split& s, std::ostream* os) {
  *os << s.name;
}

// 1 MHz on F1 and 1-PPS pulses on F2 with the reference 2 ppm high; at 1 s
// the calibration is switched on, at 4 s the counter is asked for its version
// and value. The steps divide each stretch.
Ending run(const Split& split) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  config.internal_reference = sim::ReferenceSource{10e6, 2.0};
  config.pps = sim::PpsConfig{};
  if (split.image) config = on_image(config);
  config.image_core.longest_run = split.longest_run;
  sim::Instrument counter(config);
  counter.power_on();
  const auto stretch = [&](Picoseconds length) {
    if (split.step == 0) return counter.run_for(length);
    for (Picoseconds done = 0; done < length; done += split.step)
      counter.run_for(std::min(split.step, length - done));
  };
  stretch(kSecond);
  counter.serial().send(".10T.1S");
  stretch(3 * kSecond);
  counter.serial().send(".V.A");
  stretch(kSecond + 250 * kMillisecond);
  Ending ending;
  ending.now = counter.now();
  for (const sim::ReceivedByte& byte : counter.serial().received_bytes())
    ending.serial.emplace_back(byte.value, byte.time);
  const sim::FirmwareView firmware(counter);
  ending.pps_samples = firmware.pps_samples();
  ending.offset = firmware.offset();
  if (sim::ImageCore* core = counter.image_core()) {
    ending.instructions = core->instructions();
    ending.ram.resize(sim::ImageCore::kRamSize);
    EXPECT_TRUE(core->read_memory(sim::ImageCore::kRamBase, ending.ram.data(), ending.ram.size()));
  }
  return ending;
}

class StepSplit : public ::testing::TestWithParam<Split> {};

TEST_P(StepSplit, EndsAsOneRunOfTheSameStretch) {
  if (GetParam().image) SKIP_WITHOUT_IMAGE();
  const Ending whole = run({"whole", GetParam().image, 0});
  const Ending stepped = run(GetParam());
  EXPECT_GE(whole.now, 5 * kSecond + 250 * kMillisecond);
  EXPECT_FALSE(whole.serial.empty()) << "the counter answered nothing";
  EXPECT_EQ(stepped.now, whole.now);
  EXPECT_EQ(stepped.serial, whole.serial);
  EXPECT_EQ(stepped.pps_samples, whole.pps_samples);
  EXPECT_EQ(stepped.offset, whole.offset);
  EXPECT_EQ(stepped.instructions, whole.instructions);
  EXPECT_TRUE(stepped.ram == whole.ram) << "the image's RAM differs";
}

const Split kSplits[] = {
    // The image: interrupts are taken at their instants wherever a run stops.
    {"ImageInSteps250ms", true, 250 * kMillisecond},
    {"ImageInSteps1ms", true, kMillisecond},
    {"ImageInSteps50us", true, 50 * sim::kMicrosecond},
    // Runs of the emulator cut anew after a few instructions: nowhere inside an
    // IT block (its condition would be lost), and the skipped places of a block
    // count wherever the run ends.
    {"ImageInRunsOf30Instructions", true, 0, 30},
    {"ImageInRunsOf7Instructions", true, 0, 7},
    // The host-compiled firmware.
    {"HostInSteps1ms", false, kMillisecond},
    {"HostInSteps50us", false, 50 * sim::kMicrosecond},
};

INSTANTIATE_TEST_SUITE_P(Instrument, StepSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests

// The same scenarios on both cores, the host-compiled firmware and the shipped
// image on the emulated Cortex-M4: they must show the same screens in the same
// order, send the same serial lines and leave the same EEPROM bytes. A measured
// value may differ in its last digit and a calibrated offset in its size: the
// image's instructions take time, so a window may close at a neighbouring
// capture.
#include <functional>
#include <string>
#include <vector>

#include "G431_ee_adressen.h"
#include "counter_checks.h"
#include "firmware_view.h"
#include "image_test_support.h"
#include "shown_value.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;

struct Step {
  double at_s;
  std::function<void(sim::Instrument&)> act;
};

struct Scenario {
  const char* name;
  sim::InstrumentConfig config;
  std::vector<Step> steps;
  double seconds;
  bool calibrates = false;  // the stored offset of the internal reference may differ
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

// A text with the last digit of a measured value (default format) left out.
std::string to_last_digit(const std::string& text) {
  const auto value = sim::read_shown_value(text);
  const size_t last = text.find_last_of("0123456789");
  if (!value || last == std::string::npos) return text;
  std::string canonical = text;
  canonical[last] = '#';
  return canonical;
}

// What a user sees of a run: the screens that stood (one of each run of screens
// equal but for last digits), the serial lines, the EEPROM.
struct Observed {
  std::vector<sim::ScreenRows> screens;
  std::vector<std::string> lines;
  std::vector<uint8_t> eeprom;
};

Observed run(const Scenario& scenario, sim::InstrumentConfig config) {
  sim::Instrument counter(config);
  counter.power_on();
  for (const Step& step : scenario.steps) {
    counter.run_to(sim::seconds_to_ps(step.at_s));
    step.act(counter);
  }
  counter.run_to(sim::seconds_to_ps(scenario.seconds));
  counter_checks::expect_no_hardware_fault(counter);
  Observed observed;
  for (const auto& screen : settled_screens(counter)) {
    sim::ScreenRows rows;
    for (const std::string& row : screen.rows) rows.push_back(to_last_digit(row));
    if (observed.screens.empty() || observed.screens.back() != rows)
      observed.screens.push_back(rows);
  }
  for (const auto& line : sim::serial_lines(counter.serial().received_bytes()))
    observed.lines.push_back(to_last_digit(line.text));
  observed.eeprom = counter.eeprom().contents();
  if (scenario.calibrates)
    std::fill_n(observed.eeprom.begin() + EE_ADR_FINTERN_OFFSET, sizeof(int32_t), 0);
  return observed;
}

sim::InstrumentConfig with_f1(double hz) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{hz};
  return config;
}

Step send(double at_s, std::string text) {
  return {at_s, [text](sim::Instrument& c) { c.serial().send(text); }};
}

Step press(double at_s, char key) {
  return {at_s, [key](sim::Instrument& c) {
            c.keypad().press(*sim::key_from_letter(key), 100 * kMillisecond);
          }};
}

// The reference 1 ppm high, calibrated from 1-PPS pulses with a filter of 10 s.
// Not 2 ppm: 1 MHz then reads 999998 Hz, where the automatic clock choice sits
// on the edge between N - 2 and N + 1 (distance figures 166 and 167 part at
// one part in 1e9 of the result). The choice then follows the last digits of
// each result, which hang on the instants the cores take their interrupts, and
// every change throws away an F2 interval, so the calibration fills later.
// The pulses fall mid-second: a receiver's seconds bear no relation to the
// instant the counter was switched on.
sim::InstrumentConfig with_pps() {
  sim::InstrumentConfig config = with_f1(1e6);
  config.internal_reference = sim::ReferenceSource{10e6, 1.0};
  config.pps = sim::PpsConfig{.phase_s = 0.5};
  return config;
}

Step expect_calibrated(double at_s) {
  return {at_s, [](sim::Instrument& c) {
            const sim::FirmwareView firmware(c);
            EXPECT_STREQ(firmware.pps_state(), "full");
            EXPECT_NEAR(firmware.offset(), 100000, 1000) << "1 ppm in units of 1e-11";
          }};
}

std::vector<Step> menu_walk() {
  // Into the general ring, through it to the contrast editor, one up, and on.
  std::vector<Step> steps;
  double t = 4.0;
  for (char key : std::string("DADDDDDDDDDADDD")) {
    steps.push_back(press(t, key));
    t += 0.2;
  }
  return steps;
}

const std::vector<Scenario> kScenarios = {
    {"ReferencePluggedAndPulled",
     {},
     {{5.0,
       [](sim::Instrument& c) {
         c.references().set_external(sim::ReferenceSource{10e6, 1.0});
       }},
      {9.0, [](sim::Instrument& c) { c.references().set_external(std::nullopt); }}},
     13.0},
    {"OneMegahertzMode0", with_f1(1e6), {send(1.0, ".0Z")}, 8.0},
    {"OneMegahertzMode4", with_f1(1e6), {}, 8.0},
    {"TwelveKilohertzMode0", with_f1(12345), {send(1.0, ".0Z")}, 8.0},
    {"TwelveKilohertzMode4", with_f1(12345), {}, 8.0},
    {"SettingKeptAcrossAPowerCycle",
     {},
     {send(4.0, ".250A.40K"),
      {5.0,
       [](sim::Instrument& c) {
         c.power_off();
         c.power_on();
       }},
      send(9.5, ".A.K")},
     10.0},
    {"MenuWalk", {}, menu_walk(), 8.0},
    {"PpsCalibration", with_pps(), {send(1.0, ".10T.1S"), expect_calibrated(22.0)}, 22.0, true},
};

// "address: image host" for each EEPROM byte that differs.
std::string differences(const std::vector<uint8_t>& image, const std::vector<uint8_t>& host) {
  std::string text;
  for (size_t i = 0; i < std::min(image.size(), host.size()); ++i)
    if (image[i] != host[i])
      text += std::to_string(i) + ": " + std::to_string(image[i]) + " " + std::to_string(host[i]) +
              "; ";
  return text;
}

class BothCores : public ::testing::TestWithParam<Scenario> {};

TEST_P(BothCores, ShowSendAndStoreTheSame) {
  SKIP_WITHOUT_IMAGE();
  const Scenario& scenario = GetParam();
  const Observed host = run(scenario, scenario.config);
  const Observed image = run(scenario, on_image(scenario.config));
  EXPECT_EQ(image.screens, host.screens);
  EXPECT_EQ(image.lines, host.lines);
  EXPECT_EQ(image.eeprom.size(), host.eeprom.size());
  EXPECT_EQ(differences(image.eeprom, host.eeprom), "");
}

INSTANTIATE_TEST_SUITE_P(Image, BothCores, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests

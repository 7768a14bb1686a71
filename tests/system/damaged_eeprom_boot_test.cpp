// A counter that finds a damaged EEPROM at power-on: every byte 0x00 or 0xFF,
// the marker over random bytes, each setting at the limits of its type. It must
// come up to a measured value or to the screen it shows while it waits for one,
// with its main loop running, no hardware fault and nothing but printable text;
// it writes the image only when the marker is missing, and then exactly the
// defaults. Under the sanitizer preset an index outside a table fails too.
// QUARLO_RANDOM_IMAGES=N and QUARLO_IMAGE_SEED=S run N random images from S.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "counter_checks.h"
#include "damaged_images.h"
#include "instrument.h"
#include "shown_value.h"

namespace parameter_table {
void PrintTo(const DamagedImage& image, std::ostream* os) {
  *os << image.name;
}
}  // namespace parameter_table

namespace {

using parameter_table::Bytes;
using parameter_table::DamagedImage;

constexpr size_t kSize = 256;  // a 24C02

// What rows 1 and 2 show while the counter waits for its first result, for
// each display function, centred in the firmware's width.
const std::set<std::string> kWaiting = {"Signal F1?", "Signal P1?",  "Frequenz F1",
                                        "Periode F1", "Drehzahl F1", "Signal?"};

size_t from_environment(const char* name, size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

std::vector<DamagedImage> all_images() {
  auto images = parameter_table::adversarial_images(kSize);
  const auto random =
      parameter_table::random_images(kSize, from_environment("QUARLO_RANDOM_IMAGES", 12),
                                     from_environment("QUARLO_IMAGE_SEED", 1));
  images.insert(images.end(), random.begin(), random.end());
  return images;
}

bool printable(const std::string& row) {
  return std::all_of(row.begin(), row.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A value, maybe cut at the display's edge, or the wait for one.
bool value_or_waiting(const std::string& row) {
  if (sim::read_shown_value(row)) return true;
  const size_t first = row.find_first_not_of(' ');
  const bool cut_value = first != std::string::npos && row[first] >= '0' && row[first] <= '9';
  return cut_value || kWaiting.contains(std::string(sim::trimmed(row)));
}

// Rows 1 and 2 as a value or the wait for one, at some moment: with a time-out
// of 0 the counter redraws its waiting screen in every pass.
bool defined(const sim::ScreenRows& rows) {
  return rows.size() >= 2 && value_or_waiting(rows[0]) && value_or_waiting(rows[1]);
}

class DamagedEepromBoot : public ::testing::TestWithParam<DamagedImage> {};

TEST_P(DamagedEepromBoot, ComesUpToAValueOrItsWaitingScreen) {
  const DamagedImage& image = GetParam();
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  sim::Instrument counter(config);
  counter.eeprom().write_contents(0, image.bytes);
  counter.power_on();
  counter.run_for(5 * sim::kSecond);
  // The last second: every screen printable, one of them defined.
  bool shown = defined(counter.display().rows());
  std::vector<std::string> garbled;
  counter.display().on_change([&](const sim::ScreenSnapshot& snapshot) {
    shown = shown || defined(snapshot.rows);
    for (const std::string& row : snapshot.rows)
      if (!printable(row)) garbled.push_back(row);
  });
  const uint64_t steps_before = counter.skip_counts().idle_steps;
  counter.run_for(1 * sim::kSecond);
  counter.display().on_change(nullptr);
  EXPECT_GT(counter.skip_counts().idle_steps, steps_before) << "the main loop runs its idle step";
  counter_checks::expect_no_hardware_fault(counter);
  EXPECT_TRUE(garbled.empty()) << "«" << garbled.front() << "»";
  EXPECT_TRUE(shown) << "«" << counter.display().rows()[0] << "» «" << counter.display().rows()[1]
                     << "»";
  const bool marked = image.bytes[parameter_table::kMarker] == parameter_table::kMarkerValue;
  EXPECT_EQ(counter.eeprom().contents(),
            marked ? image.bytes : parameter_table::first_start_image(image.bytes));
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedEepromBoot, ::testing::ValuesIn(all_images()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

}  // namespace

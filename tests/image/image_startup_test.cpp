// The image users flash, on the same board as the host-compiled firmware:
// the same screens in the same order at nearly the same times, a measured
// input, a serial query, and a reference failure taken through the NMI.
#include <optional>
#include <string>

#include "counter_checks.h"
#include "image_test_support.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;

std::vector<sim::ScreenSnapshot> startup_of(const sim::InstrumentConfig& config) {
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(counter_checks::kStartup + 500 * kMillisecond);
  counter_checks::expect_no_hardware_fault(counter);
  return settled_screens(counter);
}

TEST(ImageStartup, ShowsTheScreensOfTheHostCompiledFirmwareAtTheirTimes) {
  SKIP_WITHOUT_IMAGE();
  const auto host = startup_of({});
  const auto image = startup_of(on_image());
  ASSERT_EQ(image.size(), host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    EXPECT_EQ(image[i].rows, host[i].rows) << "screen " << i;
    // The image's instructions take time that native code does not.
    EXPECT_NEAR(sim::ps_to_seconds(image[i].time), sim::ps_to_seconds(host[i].time), 0.005)
        << "screen " << i;
  }
}

class ImageCounter : public ::testing::Test {
 protected:
  void TearDown() override {
    if (counter_) counter_checks::expect_no_hardware_fault(*counter_);
  }
  std::optional<sim::Instrument> counter_;
};

TEST_F(ImageCounter, MeasuresOneMegahertzAndAnswersAQuery) {
  SKIP_WITHOUT_IMAGE();
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  counter_.emplace(on_image(config));
  counter_->power_on();
  counter_->run_for(7 * kSecond);
  EXPECT_EQ(counter_->display().rows(), (sim::ScreenRows{" 1.0000000 MHz  ", " 1.0000000 us   "}));
  counter_->serial().take_received();
  counter_->serial().send(".V.A");
  counter_->run_for(200 * kMillisecond);
  const std::string received = counter_->serial().take_received();
  EXPECT_NE(received.find("QUARLO-G431 V1.4\r\n"), std::string::npos) << received;
  EXPECT_NE(received.find("A1000\r\n"), std::string::npos) << received;
}

TEST_F(ImageCounter, AReferenceFailureStopsAndTheReturnMeasuresAgain) {
  SKIP_WITHOUT_IMAGE();
  counter_.emplace(on_image());
  counter_->power_on();
  counter_->run_for(counter_checks::kStartup);
  counter_->references().set_internal(std::nullopt);
  counter_->run_for(500 * kMillisecond);
  EXPECT_EQ(counter_->display().rows(), (sim::ScreenRows{"      STOPP!    ", "  Referenz fehlt"}));
  EXPECT_STRNE(counter_->clock_state().source, "pll-hse");
  counter_->references().set_internal(sim::ReferenceSource{});
  counter_->run_for(3 * kSecond);
  EXPECT_STREQ(counter_->clock_state().source, "pll-hse");
  EXPECT_EQ(counter_->display().rows()[0], "   Signal F1?   ");
}

}  // namespace
}  // namespace image_tests

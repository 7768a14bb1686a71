// The image calibrating its reference from a GPS receiver's 1-PPS pulses, read
// back through the image's symbols.
#include "counter_checks.h"
#include "firmware_view.h"
#include "image_test_support.h"

namespace image_tests {
namespace {

using sim::kSecond;

TEST(ImageCalibration, CalibratesTheReferenceFromTheReceiversPulses) {
  SKIP_WITHOUT_IMAGE();
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  config.internal_reference = sim::ReferenceSource{10e6, 2.0};
  config.pps = sim::PpsConfig{};
  sim::Instrument counter(on_image(config));
  counter.power_on();
  counter.run_for(1 * kSecond);
  counter.serial().send(".10T.1S");  // a filter of 10 s, the evaluation on
  counter.run_for(7 * kSecond);
  EXPECT_EQ(counter.display().rows()[0], " 999.99800 kHz  ") << "the reference reads 2 ppm high";
  counter.run_for(18 * kSecond);
  const sim::FirmwareView firmware(counter);
  EXPECT_STREQ(firmware.pps_state(), "full");
  EXPECT_NEAR(firmware.offset(), 200000, 1000) << "2 ppm in units of 1e-11";
  EXPECT_EQ(counter.display().rows()[0], " 1.0000000 MHz  ");
  counter_checks::expect_no_hardware_fault(counter);
}

}  // namespace
}  // namespace image_tests

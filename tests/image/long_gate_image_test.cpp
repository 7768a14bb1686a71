// Long gate times on the shipped image: the cases of tests/system/long_gate.h
// that run within a couple of minutes on the emulated core. The others (a 20 s
// F2 interval run three times, 1 MHz on F1, the settings around half the
// time-out) take the same code paths and run on the host-compiled firmware.
#include <string>

#include "image_test_support.h"
#include "long_gate.h"

namespace long_gate {
namespace {

class ImageF2PastThirtyTwoBits : public ::testing::TestWithParam<WrapCase> {};

TEST_P(ImageF2PastThirtyTwoBits, OneHertzReadsOneHertz) {
  SKIP_WITHOUT_IMAGE();
  expect_one_hertz_past_32_bits(GetParam(), image_tests::on_image());
}

INSTANTIATE_TEST_SUITE_P(Image, ImageF2PastThirtyTwoBits,
                         ::testing::ValuesIn(image_cases(kWrapCases)),
                         [](const auto& info) { return std::string(info.param.name); });

class ImageGateNearTheTimeout : public ::testing::TestWithParam<GateCase> {};

TEST_P(ImageGateNearTheTimeout, ShowsThePresentSignalAndMissesOneThatStops) {
  SKIP_WITHOUT_IMAGE();
  expect_value_then_absence(GetParam(), image_tests::on_image());
}

INSTANTIATE_TEST_SUITE_P(Image, ImageGateNearTheTimeout,
                         ::testing::ValuesIn(image_cases(kGateCases)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace long_gate

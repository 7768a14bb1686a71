// Long gate times on the host-compiled firmware; tests/image runs the shorter
// cases on the image as well.
#include "long_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace long_gate {
namespace {

class F2PastThirtyTwoBits : public ::testing::TestWithParam<WrapCase> {};

TEST_P(F2PastThirtyTwoBits, OneHertzReadsOneHertz) {
  expect_one_hertz_past_32_bits(GetParam(), {});
}

INSTANTIATE_TEST_SUITE_P(Host, F2PastThirtyTwoBits, ::testing::ValuesIn(kWrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

class GateNearTheTimeout : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateNearTheTimeout, ShowsThePresentSignalAndMissesOneThatStops) {
  expect_value_then_absence(GetParam(), {});
}

INSTANTIATE_TEST_SUITE_P(Host, GateNearTheTimeout, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace long_gate

// Faults at any time: for each fault of the models, a few seeded runs of the
// counter with the fault switched on at a random instant, held for a random
// time and switched off (fault_scenario.h; the faults and what each may leave
// behind in fault_cases.h). QUARLO_FAULT_SEEDS sets the number of seeds per
// fault (3 without it), QUARLO_FAULT_FIRST_SEED the first one (1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fault_cases.h"

namespace fault_runs {
namespace {

uint64_t from_environment(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  return std::stoull(text);
}

class FaultsAtAnyTime : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultsAtAnyTime, TheCounterMeasuresAgainWithNoFaultLoggedAndItsSettingsKept) {
  const uint64_t first = from_environment("QUARLO_FAULT_FIRST_SEED", 1);
  const uint64_t count = from_environment("QUARLO_FAULT_SEEDS", 3);
  for (uint64_t seed = first; seed < first + count; ++seed) {
    for (const std::string& failure : FaultScenario(GetParam(), seed).run())
      ADD_FAILURE() << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultsAtAnyTime, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fault_runs

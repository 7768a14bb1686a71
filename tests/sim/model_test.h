// What a controller model needs around it in a test (the event queue, the
// hardware log, the interrupt controller) and, at the end of each test, a
// failure for every fault recorded unless the test expects faults.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_queue.h"
#include "hardware_log.h"
#include "nvic.h"
#include "sim_context.h"

namespace sim {

class ModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (faults_expected) return;
    for (const HardwareRecord& f : log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }
  std::vector<std::string> fault_codes() const {
    std::vector<std::string> codes;
    for (const HardwareRecord& f : log.faults()) codes.push_back(f.code);
    return codes;
  }

  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  bool faults_expected = false;
};

}  // namespace sim

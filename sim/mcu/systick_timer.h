// The core's SysTick timer as a peripheral on the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clock_signal.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

// The core's SysTick: 24-bit down-counter from HCLK (CLKSOURCE = 1) or HCLK / 8,
// COUNTFLAG (cleared by reading CTRL or writing VAL), reload, and its exception
// when the count goes from 1 to 0. CALIB is read-only.
class SysTickTimer : public Peripheral {
 public:
  SysTickTimer(const SimContext& context, ClockSignal& hclk);
  ~SysTickTimer() override;
  std::string name() const override { return "SysTick"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

 private:
  struct State;
  const SimContext& context_;
  ClockSignal& clock_;
  std::unique_ptr<State> state_;
};

}  // namespace sim

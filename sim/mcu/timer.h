// One timer model for all timers of the counter (TIM2, TIM4, TIM6, TIM7, TIM8,
// TIM15, TIM17): prescaler, auto-reload with optional preload, up-counting from
// the timer clock or, in external clock mode 1, from the rising edges of TI1 or
// TI2; update, capture and compare flags with their interrupts; input capture
// on rising or falling edges with the input prescaler; over-capture flags; the
// TIM17 option that takes TI1 from the HSE divided by 32.
//
// The counter is computed lazily from the edge count of its clock; only the
// next update (wrap) and the next capture from a clock-driven input are
// scheduled. A capture latches the count of timer-clock edges that occurred up
// to the strobe instant. Flags are set whether or not their interrupt is
// enabled; the interrupt line is pended when flag and enable are both set.
// Status flags are cleared by writing 0 (SR takes SR & written).
//
// Not modelled: down/centre-aligned counting, one-pulse mode, output compare
// on pins, slave modes other than external clock 1, input filters (stored),
// the resynchronisation delay of inputs, DMA, repetition counter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clock_signal.h"
#include "event_queue.h"
#include "gpio.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

struct TimerSpec {
  std::string name;
  unsigned counter_bits = 16;  // 16 or 32
  unsigned channels = 0;       // capture/compare channels (0 for basic timers)
  int update_irq = -1;         // IRQ numbers; the same number when shared
  int capture_irq = -1;
  bool hse32_input = false;    // TI1 may be HSE / 32 (TIM17)
};

class Timer : public Peripheral {
 public:
  Timer(const SimContext& context, TimerSpec spec, ClockSignal& timer_clock);
  ~Timer() override;

  std::string name() const override { return spec_.name; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

  // Channel input `channel` (1..4) from a pin in alternate function `af`.
  void connect_pin(unsigned channel, GpioPort& port, int pin, uint32_t af);
  // TI1 from the oscillator input divided by 32, when TISEL and OR1 select it.
  void connect_hse32(ClockSignal& hse);

  // For tests and the instrument.
  uint32_t counter_now() const;
  bool running() const;

 private:
  struct State;
  const SimContext& context_;
  TimerSpec spec_;
  ClockSignal& clock_;
  std::unique_ptr<State> state_;  // keeps the header free of model details
};

// The core's SysTick: 24-bit down-counter from HCLK (CLKSOURCE = 1) or HCLK / 8,
// COUNTFLAG, reload, and its exception.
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

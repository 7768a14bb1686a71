// One timer model for all timers of the counter (TIM2, TIM4, TIM6, TIM7, TIM8,
// TIM15, TIM17): prescaler, auto-reload with optional preload, up-counting from
// the timer clock or, in external clock mode 1, from the edges of TI1FP1 or
// TI2FP2; update, capture and compare flags with their interrupts; input capture
// on rising, falling or both edges with the input prescaler; over-capture flags;
// the TIM17 option that takes TI1 from the HSE divided by 32.
//
// The counter is computed lazily from the edge count of its source; only the
// counter's next step (update, roll-over or compare match) and the next capture
// from a clock-derived input are scheduled, and rescheduled when a clock's rate
// changes. A capture latches the count of timer-clock edges that occurred up to
// and including the strobe instant. Flags are set whether or not their interrupt
// is enabled; the interrupt line is pended when a flag rises with its enable set,
// or the enable is set while the flag is. Status flags are cleared by writing 0
// (SR takes SR & written). Pin inputs count only while the pin is in the
// connected alternate function.
//
// Where the manual leaves room: a counter above ARR (ARR lowered without
// preload) runs on to its full range and rolls over to 0 without an update
// event; a compare matches when the counter reaches CCRx (CCRx = 0 at every
// wrap), not when the counter is started or written there; CCxS written while
// CCxE is set keeps its old value (fault "locked-field"); the HSE / 32 divider
// starts at the write that sets OR1.HSE32EN; reading CCRx clears CCxIF only in
// capture mode; ARR = 0 blocks the counter.
//
// Faults: "unmodelled-register" for offsets the timer lacks (those the chip
// fact table does not list for it; TIM15 as the reference manual has it),
// "read-only-register" for CCRx written in capture mode, "unmodelled-feature"
// for what is not modelled: down/centre-aligned counting, one-pulse mode, UIF
// remapping, dithering, output compare modes other than frozen and CCR preload,
// slave modes other than external clock 1, the TRC input, TI1 XOR, DMA requests,
// the repetition counter, other TISEL inputs. Input filters are stored only;
// the resynchronisation delay of inputs is not modelled.
//
// A pin that a device drives with a signal computed from time (a fast clock,
// EdgeSignal) is counted from the signal, not edge by edge. Its resynchroniser
// needs about three timer-clock periods per edge: when one kind of edge comes
// faster than that, only every k-th counts, k = ceil(3 x edge rate / timer
// clock), and the note "timer-input-too-fast" is recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clock_signal.h"
#include "event_queue.h"
#include "gpio_port.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

// A timer by its name in the chip fact table, which gives its registers, the
// counter's width (ARR's reset value), its channels and the HSE / 32 input.
struct TimerSpec {
  std::string name;
  int update_irq = -1;  // IRQ numbers; the same number when shared
  int capture_irq = -1;
};

class Timer : public Peripheral {
 public:
  Timer(const SimContext& context, TimerSpec spec, ClockSignal& timer_clock);
  ~Timer() override;

  std::string name() const override { return spec_.name; }
  uint32_t read(uint32_t offset, unsigned width) override;
  Picoseconds stable_until(uint32_t offset, unsigned width, uint32_t value) const override;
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

}  // namespace sim

// The simulated STM32G431: the models of the peripherals the counter uses, put
// on one bus at their controller addresses, with the core that charges every
// board call its cycles and takes interrupts. An access to a peripheral whose
// clock is off is a hardware fault (reads 0, writes are lost), as is an access
// outside every model.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "board_port.h"
#include "clock_signal.h"
#include "cpu.h"
#include "dac.h"
#include "event_queue.h"
#include "flash_power.h"
#include "gpio_port.h"
#include "hardware_log.h"
#include "nvic.h"
#include "nvic_registers.h"
#include "rcc.h"
#include "sim_context.h"
#include "systick_timer.h"
#include "timer.h"
#include "usart.h"

namespace sim {

struct ControllerConfig {
  double hsi16_error_ppm = 0.0;
  uint64_t seed = 1;  // start phase of the oscillator input
  CpuCosts costs;
  ClockTimings timings;
};

enum class TimerId : uint8_t { Tim2, Tim4, Tim6, Tim7, Tim8, Tim15, Tim17 };

class Stm32g431 final : public BoardPort {
 public:
  explicit Stm32g431(ControllerConfig config = {});
  ~Stm32g431() override;
  Stm32g431(const Stm32g431&) = delete;
  Stm32g431& operator=(const Stm32g431&) = delete;

  // Power-on reset of every model; simulated time starts again at 0.
  void power_on();
  void set_hsi16_error_ppm(double ppm);
  void set_seed(uint64_t seed) { config_.seed = seed; }
  void set_vector(int exception, Cpu::Handler handler) { cpu_.set_vector(exception, handler); }

  Picoseconds now() const { return cpu_.now(); }
  EventQueue& events() { return events_; }
  HardwareLog& log() { return log_; }
  const SimContext& context() const { return context_; }
  // What the devices of the board get: time and the log, no way into the controller.
  const DeviceContext& device_context() const { return device_context_; }
  Nvic& nvic() { return nvic_; }
  Cpu& cpu() { return cpu_; }
  Rcc& rcc() { return rcc_; }
  FlashInterface& flash() { return flash_; }
  GpioPort& gpioa() { return gpioa_; }
  GpioPort& gpiob() { return gpiob_; }
  GpioPort& gpiof() { return gpiof_; }
  Dac& dac() { return dac_; }
  Usart& usart2() { return usart2_; }
  Timer& timer(TimerId id) { return *timers_[static_cast<size_t>(id)]; }
  // PF0 in HSE bypass mode: the reference clock the board feeds in.
  ClockSignal& oscillator_input() { return oscillator_input_; }

  // Maps a further model (devices of later peripherals) with its clock gate.
  void map(uint32_t base, uint32_t size, Peripheral& peripheral, ClockGate gate);

  // BoardPort: the firmware's register cells and intrinsics.
  uint32_t read(uint32_t address, unsigned width) override;
  void write(uint32_t address, uint32_t value, unsigned width) override;
  void intrinsic(Intrinsic which) override;
  uint32_t primask() override { return cpu_.primask() ? 1u : 0u; }
  void set_primask(uint32_t value) override;

  // Name of the register at an address, for messages ("TIM17+0x10").
  std::string describe(uint32_t address) const;

 private:
  struct Gated {
    uint32_t base;
    uint32_t size;
    Peripheral* peripheral;
    ClockGate gate;
  };
  const Gated* gated(uint32_t address) const;
  // An access outside every mapped peripheral: a fault, and a read gives 0.
  void unmapped(uint32_t address, bool write);
  bool clock_on(const Gated& gated);
  void build_timers();

  ControllerConfig config_;
  EventQueue events_;
  HardwareLog log_;
  Nvic nvic_;
  SimContext context_;
  DeviceContext device_context_;
  ClockSignal oscillator_input_;
  FlashInterface flash_;
  PowerControl power_;
  Rcc rcc_;
  Cpu cpu_;
  NvicRegisters nvic_registers_;
  ScbRegisters scb_registers_;
  SysTickTimer systick_;
  GpioPort gpioa_;
  GpioPort gpiob_;
  GpioPort gpiof_;
  Dac dac_;
  Usart usart2_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<Gated> gates_;
  mutable const Gated* last_gate_ = nullptr;  // the register polled last
};

}  // namespace sim

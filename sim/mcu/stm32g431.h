// The simulated STM32G431: the models of the peripherals the counter uses, put
// on one bus at their controller addresses, with the core that charges every
// board call its cycles and takes interrupts. An access to a peripheral whose
// clock is off is a hardware fault (reads 0, writes are lost), as is an access
// outside every model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_window.h"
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
#include "skip_monitor.h"
#include "systick_timer.h"
#include "timer.h"
#include "usart.h"

namespace sim {

struct ControllerConfig {
  double hsi16_error_ppm = 0.0;
  SkipSettings skips;
  uint64_t seed = 1;  // start phase of the oscillator input
  CpuCosts costs;
  ClockTimings timings;
};

enum class TimerId : uint8_t { Tim2, Tim4, Tim6, Tim7, Tim8, Tim15, Tim17 };

class Stm32g431 final {
 public:
  explicit Stm32g431(ControllerConfig config = {});
  ~Stm32g431();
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

  // The bus by controller address (tests, other cores) and by the firmware's
  // register cells (the host's board layer); both charge a board call.
  uint32_t read(uint32_t address, unsigned width);
  void write(uint32_t address, uint32_t value, unsigned width);
  // `frame`: the firmware's state at the read (its entry frame), or null.
  uint32_t read_cell(const void* cell, unsigned width, const void* frame = nullptr);
  void write_cell(void* cell, uint32_t value, unsigned width);
  void intrinsic(Intrinsic which);
  // Until when (exclusive) a read at `address` goes on returning `value`: the
  // claim of the model there (Peripheral::stable_until), 0 where no clocked
  // model answers. For cores that keep their own log of what they read.
  Picoseconds stable_until(uint32_t address, unsigned width, uint32_t value) const;
  uint32_t primask() const { return cpu_.primask() ? 1u : 0u; }
  void set_primask(uint32_t value);
  // An entry of the firmware's idle step, with the firmware's state there. The
  // listener is told of the entry's time and of the passes the exact skips
  // charged right after it (each a whole pass, together reaching now()).
  void idle_step(const void* frame) {
    const Picoseconds entry = now();
    const uint64_t passes = skips_.counts().passes;
    skips_.at_idle_step(frame);
    if (idle_listener_) idle_listener_(entry, skips_.counts().passes - passes);
  }
  // One listener; an empty one stops the telling. It stays across power-on.
  using IdleStepListener = std::function<void(Picoseconds entry, uint64_t charged_passes)>;
  void on_idle_step(IdleStepListener listener) { idle_listener_ = std::move(listener); }
  // A key code (not 0) that the firmware's idle step took from its key decoder.
  // One listener; an empty one stops the telling. It stays across power-on.
  using KeyListener = std::function<void(uint8_t code)>;
  void on_key_taken(KeyListener listener) { key_listener_ = std::move(listener); }
  void key_taken(uint8_t code) const {
    if (key_listener_) key_listener_(code);
  }

  // A value text the firmware hands to a value line of the display (row 1, 2
  // or 4), told as the call begins. One listener, as for the keys.
  using ValueListener = std::function<void(int row, std::string_view text)>;
  void on_value_shown(ValueListener listener) { value_listener_ = std::move(listener); }
  void value_shown(int row, std::string_view text) const {
    if (value_listener_) value_listener_(row, text);
  }

  // A text the firmware's measurements hand to the serial line (sende_str),
  // told as the call begins, before the first byte goes out. One listener.
  using SentListener = std::function<void(std::string_view text)>;
  void on_text_sent(SentListener listener) { sent_listener_ = std::move(listener); }
  void text_sent(std::string_view text) const {
    if (sent_listener_) sent_listener_(text);
  }

  // The firmware's typed EEPROM accesses (ee_read_* and ee_write_* as its other
  // modules call them, host-compiled firmware only), when a harness takes them
  // past the bit-banged bus: each gets the byte address and the value's bytes,
  // least significant first, and says whether the part answered. Unset by
  // default: the firmware's own accessors drive the bus. It stays across
  // power-on.
  struct EepromShortcut {
    std::function<bool(uint16_t address, std::span<uint8_t> bytes)> read;
    std::function<bool(uint16_t address, std::span<const uint8_t> bytes)> write;
  };
  void take_eeprom_accesses(EepromShortcut shortcut) { eeprom_shortcut_ = std::move(shortcut); }
  const EepromShortcut* eeprom_shortcut() const {
    return eeprom_shortcut_.read ? &eeprom_shortcut_ : nullptr;
  }

  // The firmware's delay_us (as its other modules call it, host-compiled
  // firmware only) as a busy wait of the core without TIM4, when a harness
  // takes it so: each waits exactly as long as asked. Off by default: the
  // firmware polls TIM4. It stays across power-on.
  void take_delays(bool past_the_timer) { delays_past_the_timer_ = past_the_timer; }
  bool delays_past_the_timer() const { return delays_past_the_timer_; }

  // The exact skips of repeated firmware execution.
  SkipMonitor& skips() { return skips_; }

  // Name of the register at an address, for messages ("TIM17+0x10").
  std::string describe(uint32_t address) const;

 private:
  // A model on the bus: where it lies and the RCC enable bit that clocks it.
  struct Mapped {
    uint32_t base;
    uint32_t size;
    uint32_t window_offset;
    Peripheral* peripheral;
    const uint32_t* enable_register;  // null: always clocked
    uint32_t enable_bit;
  };
  // The bus is looked up by window offset in slots of 256 bytes.
  static constexpr uint32_t kSlotShift = 8;
  static constexpr uint8_t kNoModel = 0, kSharedSlot = 0xFF;
  const Mapped* mapped_at(uint32_t window_offset) const {
    const uint8_t owner = slot_owner_[window_offset >> kSlotShift];
    if (owner == kNoModel) return nullptr;
    if (owner == kSharedSlot) return search(window_offset);
    const Mapped& m = mapped_[owner - 1];
    return window_offset - m.window_offset < m.size ? &m : nullptr;
  }
  const Mapped* search(uint32_t window_offset) const;
  uint32_t access_read(uint32_t window_offset, unsigned width, const void* frame);
  void access_write(uint32_t window_offset, uint32_t value, unsigned width);
  // An access outside every mapped peripheral: a fault, and a read gives 0.
  void unmapped(uint32_t window_offset, bool write);
  static bool clocked(const Mapped& m) {
    return m.enable_register == nullptr || (*m.enable_register & m.enable_bit) == m.enable_bit;
  }
  bool clock_on(const Mapped& m) {
    if (clocked(m)) return true;
    clock_off(m);
    return false;
  }
  void clock_off(const Mapped& m);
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
  SkipMonitor skips_;
  NvicRegisters nvic_registers_;
  ScbRegisters scb_registers_;
  SysTickTimer systick_;
  GpioPort gpioa_;
  GpioPort gpiob_;
  GpioPort gpiof_;
  Dac dac_;
  Usart usart2_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<Mapped> mapped_;
  KeyListener key_listener_;
  IdleStepListener idle_listener_;
  ValueListener value_listener_;
  SentListener sent_listener_;
  EepromShortcut eeprom_shortcut_;
  bool delays_past_the_timer_ = false;
  // Per slot: the index + 1 of the one model in it, kNoModel, or kSharedSlot.
  std::array<uint8_t, (AddressWindow::kSize >> kSlotShift)> slot_owner_{};
};

}  // namespace sim

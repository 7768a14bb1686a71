/*
 * Puts the peripheral models on one bus and carries the firmware's accesses to them. The
 * constructor maps each model with its clock gate, map() enters it in the slot table that lookups
 * use, and power_on() then brings every model to its reset state. An access by address or by
 * register cell is turned into a window offset and goes through access_read() or access_write(),
 * which charge the core before they touch the model. An access that finds no model, or one with
 * its clock off, ends in a logged fault. Reads that come with a frame are also shown to the skip
 * monitor, which may charge repeats of them.
 */
#include "stm32g431.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "g431_facts.h"
#include "g431_register.h"
#include "noise.h"

namespace sim {
namespace {

using Bus_ = ClockGate::Bus;

// Reset values of the GPIO mode, pull and speed registers (PA13/PA14/PA15 and
// PB3/PB4 carry the debug port after reset).
struct GpioResets {
  uint32_t moder, pupdr, ospeedr;
};
constexpr GpioResets gpio_resets(const char* port) {
  return {chip_facts::reg(port, "MODER").reset, chip_facts::reg(port, "PUPDR").reset,
          chip_facts::reg(port, "OSPEEDR").reset};
}
constexpr GpioResets kGpioa = gpio_resets("GPIOA"), kGpiob = gpio_resets("GPIOB"),
                     kGpiof = gpio_resets("GPIOF");

// What build_timers() needs for one timer: `gate` is the enable bit that map() ties to its
// accesses, `reset` the RCC bit that calls its reset(). The spec names two interrupts, which
// differ only for TIM8.
struct TimerPlace {
  TimerId id;
  TimerSpec spec;
  uint32_t base;
  ClockGate gate;
  ClockGate reset;
};

// The order must follow TimerId, because timer() uses the enum value as an index into timers_:
// TimerId::Tim8 is 4 and must be the fifth entry.
std::vector<TimerPlace> timer_places() {
  return {
      {TimerId::Tim2,
       {"TIM2", TIM2_IRQn, TIM2_IRQn},
       TIM2_BASE,
       {Bus_::Apb1r1, RCC_APB1ENR1_TIM2EN},
       {Bus_::Apb1r1, RCC_APB1RSTR1_TIM2RST}},
      {TimerId::Tim4,
       {"TIM4", TIM4_IRQn, TIM4_IRQn},
       TIM4_BASE,
       {Bus_::Apb1r1, RCC_APB1ENR1_TIM4EN},
       {Bus_::Apb1r1, RCC_APB1RSTR1_TIM4RST}},
      {TimerId::Tim6,
       {"TIM6", TIM6_DAC_IRQn, TIM6_DAC_IRQn},
       TIM6_BASE,
       {Bus_::Apb1r1, RCC_APB1ENR1_TIM6EN},
       {Bus_::Apb1r1, RCC_APB1RSTR1_TIM6RST}},
      {TimerId::Tim7,
       {"TIM7", TIM7_IRQn, TIM7_IRQn},
       TIM7_BASE,
       {Bus_::Apb1r1, RCC_APB1ENR1_TIM7EN},
       {Bus_::Apb1r1, RCC_APB1RSTR1_TIM7RST}},
      {TimerId::Tim8,
       {"TIM8", TIM8_UP_IRQn, TIM8_CC_IRQn},
       TIM8_BASE,
       {Bus_::Apb2, RCC_APB2ENR_TIM8EN},
       {Bus_::Apb2, RCC_APB2RSTR_TIM8RST}},
      {TimerId::Tim15,
       {"TIM15", TIM1_BRK_TIM15_IRQn, TIM1_BRK_TIM15_IRQn},
       TIM15_BASE,
       {Bus_::Apb2, RCC_APB2ENR_TIM15EN},
       {Bus_::Apb2, RCC_APB2RSTR_TIM15RST}},
      {TimerId::Tim17,
       {"TIM17", TIM1_TRG_COM_TIM17_IRQn, TIM1_TRG_COM_TIM17_IRQn},
       TIM17_BASE,
       {Bus_::Apb2, RCC_APB2ENR_TIM17EN},
       {Bus_::Apb2, RCC_APB2RSTR_TIM17RST}},
  };
}

// Window offset of a register cell; a cell elsewhere is a broken build.
uint32_t cell_offset(const void* cell) {
  const uint32_t offset = AddressWindow::offset_of(cell);
  if (offset == AddressWindow::kOutside) {
    std::fputs("register cell outside the peripheral window\n", stderr);
    std::abort();
  }
  return offset;
}

}  // namespace

// Members are built in the order of their declaration, and some need earlier ones: rcc_ takes
// flash_ and power_, and cpu_, systick_ and usart2_ take the clock from rcc_.hclk(). Moving a
// declaration in the class can hand out a reference to a member not yet built.
Stm32g431::Stm32g431(ControllerConfig config)
    : config_(config),
      context_{{events_, log_}, nvic_},
      device_context_{events_, log_},
      flash_(context_),
      power_(context_),
      rcc_(context_, oscillator_input_, flash_, power_, config.timings),
      cpu_(events_, nvic_, rcc_.hclk(), log_),
      skips_(cpu_, nvic_, events_),
      nvic_registers_(nvic_, context_),
      scb_registers_(nvic_, context_),
      systick_(context_, rcc_.hclk()),
      gpioa_(context_, 'A', kGpioa.moder, kGpioa.pupdr, kGpioa.ospeedr),
      gpiob_(context_, 'B', kGpiob.moder, kGpiob.pupdr, kGpiob.ospeedr),
      gpiof_(context_, 'F', kGpiof.moder, kGpiof.pupdr, kGpiof.ospeedr),
      dac_(context_),
      usart2_(context_, rcc_.hclk(), gpioa_) {
  cpu_.set_costs(config.costs);
  skips_.configure(config.skips);
  // A change in the flash or power settings can alter which clock is allowed, so both make the
  // clock controller check its limits again.
  flash_.on_change([this] { rcc_.check_limits(); });
  power_.on_change([this] { rcc_.check_limits(); });
  // The empty gate marks a model without an enable bit, which clocked() lets through at any time.
  map(RCC_BASE, 0x400, rcc_, {});
  map(FLASH_R_BASE, 0x400, flash_, {Bus_::Ahb1, RCC_AHB1ENR_FLASHEN});
  map(PWR_BASE, 0x400, power_, {Bus_::Apb1r1, RCC_APB1ENR1_PWREN});
  map(GPIOA_BASE, 0x400, gpioa_, {Bus_::Ahb2, RCC_AHB2ENR_GPIOAEN});
  map(GPIOB_BASE, 0x400, gpiob_, {Bus_::Ahb2, RCC_AHB2ENR_GPIOBEN});
  map(GPIOF_BASE, 0x400, gpiof_, {Bus_::Ahb2, RCC_AHB2ENR_GPIOFEN});
  map(DAC1_BASE, 0x400, dac_, {Bus_::Ahb2, RCC_AHB2ENR_DAC1EN});
  map(USART2_BASE, 0x400, usart2_, {Bus_::Apb1r1, RCC_APB1ENR1_USART2EN});
  rcc_.on_peripheral_reset(Bus_::Apb1r1, RCC_APB1RSTR1_USART2RST, [this] { usart2_.reset(); });
  map(SysTick_BASE, 0x10, systick_, {});
  map(NVIC_BASE, 0x400, nvic_registers_, {});
  map(SCB_BASE, 0x90, scb_registers_, {});
  build_timers();
  set_hsi16_error_ppm(config.hsi16_error_ppm);
  // Must follow all mapping, since it resets the models it finds in mapped_, the timers included.
  power_on();
}

Stm32g431::~Stm32g431() {
  // Unbinds only itself: another controller bound in the meantime stays bound.
  if (BoardPort::bound() == this) BoardPort::bind(nullptr);
}

void Stm32g431::build_timers() {
  for (const TimerPlace& place : timer_places()) {
    auto timer = std::make_unique<Timer>(context_, place.spec, rcc_.hclk());
    // The bus and the reset callback keep this plain pointer. It stays valid when timers_ grows,
    // because the vector moves the owning pointers and not the timers.
    Timer* raw = timer.get();
    map(place.base, 0x400, *raw, place.gate);
    rcc_.on_peripheral_reset(place.reset.bus, place.reset.bit, [raw] { raw->reset(); });
    timers_.push_back(std::move(timer));
  }
  // timer() indexes timers_, so pins can be connected only after the loop has filled it.
  timer(TimerId::Tim2).connect_pin(1, gpioa_, 0, 1);
  timer(TimerId::Tim2).connect_pin(2, gpioa_, 1, 1);
  timer(TimerId::Tim17).connect_pin(1, gpiob_, 5, 10);
  timer(TimerId::Tim17).connect_hse32(oscillator_input_);
  timer(TimerId::Tim8).connect_pin(1, gpioa_, 15, 2);
}

void Stm32g431::map(uint32_t base, uint32_t size, Peripheral& peripheral, ClockGate gate) {
  const uint32_t offset = AddressWindow::window_offset(base);
  // Both ends are checked, so a model that starts inside the window but runs past its end is
  // refused too.
  if (offset == AddressWindow::kOutside ||
      AddressWindow::window_offset(base + size - 1) != offset + size - 1)
    throw std::logic_error(peripheral.name() + " lies outside the peripheral window");
  // The address of the enable register is kept, not its value, so each access sees the clock bit
  // as it is then.
  mapped_.push_back({base, size, offset, &peripheral, rcc_.enable_register(gate.bus), gate.bit});
  // Index plus one, because 0 means an empty slot; 0xFF is taken by kSharedSlot, which leaves room
  // for 254 models.
  const auto owner = static_cast<uint8_t>(mapped_.size());
  if (owner == kSharedSlot) throw std::logic_error("too many models on the bus");
  // A model of 0x400 bytes at window offset 0x1000 fills slots 0x10 to 0x13. A second model in a
  // slot turns it into kSharedSlot, and lookups there go through search().
  for (uint32_t slot = offset >> kSlotShift; slot <= (offset + size - 1) >> kSlotShift; ++slot)
    slot_owner_[slot] = slot_owner_[slot] == kNoModel ? owner : kSharedSlot;
}

void Stm32g431::set_hsi16_error_ppm(double ppm) {
  config_.hsi16_error_ppm = ppm;
  rcc_.set_hsi16_error_ppm(ppm);
}

void Stm32g431::power_on() {
  // Cleared before the models are reset, so that no event of the previous run survives and
  // anything a model schedules in its reset() stays queued.
  events_.clear();
  log_.clear();
  nvic_.reset();
  // The reference's phase against the controller's own clocks follows the seed.
  oscillator_input_.restart(0, Rate(), noise_bits(config_.seed, 1) % kPhasePerCycle);
  // Also reaches models added later through map().
  for (const Mapped& m : mapped_) m.peripheral->reset();
  cpu_.reset();
  skips_.reset();
}

const Stm32g431::Mapped* Stm32g431::search(uint32_t window_offset) const {
  for (const Mapped& m : mapped_) {
    // The unsigned difference tests both bounds at once: offset 0xF0 against a model at 0x100
    // wraps to 0xFFFFFFF0, which is not below its size.
    if (window_offset - m.window_offset < m.size) return &m;
  }
  return nullptr;
}

void Stm32g431::unmapped(uint32_t address, bool write) {
  char text[64];
  std::snprintf(text, sizeof text, "%s at 0x%08X", write ? "write" : "read", address);
  context_.fault("unmodelled-register", text);
}

void Stm32g431::clock_off(const Mapped& m) {
  context_.fault("clock-off", m.peripheral->name() + " accessed with its clock disabled");
}

uint32_t Stm32g431::access_read(uint32_t window_offset, unsigned width, const void* frame) {
  const Mapped* m = mapped_at(window_offset);
  const uint32_t address = m ? m->base + (window_offset - m->window_offset)
                             : AddressWindow::device_address_at(window_offset);
  cpu_.note_access(address, false);
  // Charged before the model is asked, so the value belongs to the time at the end of the access.
  cpu_.board_call(Cost::RegisterAccess);
  if (m == nullptr) {
    unmapped(address, false);
    return 0;
  }
  if (!clock_on(*m)) return 0;
  const uint32_t offset = window_offset - m->window_offset;
  const uint32_t value = m->peripheral->read(offset, width);
  // Runs after the value is taken, as it may move time on by charging further polls; these end
  // before the model's claim on this value does.
  if (frame != nullptr)
    skips_.after_read(*m->peripheral, offset, width, value, window_offset, frame);
  return value;
}

void Stm32g431::access_write(uint32_t window_offset, uint32_t value, unsigned width) {
  const Mapped* m = mapped_at(window_offset);
  const uint32_t address = m ? m->base + (window_offset - m->window_offset)
                             : AddressWindow::device_address_at(window_offset);
  cpu_.note_access(address, true);
  cpu_.board_call(Cost::RegisterAccess);
  // Ends a run of polling reads, because after_read() compares the effect count. It counts even
  // where no clocked model takes the write.
  cpu_.note_effect();
  if (m == nullptr) return unmapped(address, true);
  if (clock_on(*m)) m->peripheral->write(window_offset - m->window_offset, value, width);
}

uint32_t Stm32g431::read(uint32_t address, unsigned width) {
  const uint32_t offset = AddressWindow::window_offset(address);
  // Without a frame there is no state to compare, so these reads stay out of the skip monitor.
  if (offset != AddressWindow::kOutside) return access_read(offset, width, nullptr);
  cpu_.note_access(address, false);
  cpu_.board_call(Cost::RegisterAccess);
  unmapped(address, false);
  return 0;
}

void Stm32g431::write(uint32_t address, uint32_t value, unsigned width) {
  const uint32_t offset = AddressWindow::window_offset(address);
  if (offset != AddressWindow::kOutside) return access_write(offset, value, width);
  cpu_.note_access(address, true);
  cpu_.board_call(Cost::RegisterAccess);
  cpu_.note_effect();
  unmapped(address, true);
}

uint32_t Stm32g431::read_cell(const void* cell, unsigned width, const void* frame) {
  return access_read(cell_offset(cell), width, frame);
}

void Stm32g431::write_cell(void* cell, uint32_t value, unsigned width) {
  access_write(cell_offset(cell), value, width);
}

Picoseconds Stm32g431::stable_until(uint32_t address, unsigned width, uint32_t value) const {
  const uint32_t offset = AddressWindow::window_offset(address);
  const Mapped* m = offset == AddressWindow::kOutside ? nullptr : mapped_at(offset);
  // Uses clocked() and not clock_on(), since a mere question must not log a fault.
  if (m == nullptr || !clocked(*m)) return 0;
  return m->peripheral->stable_until(offset - m->window_offset, width, value);
}

void Stm32g431::intrinsic(Intrinsic which) {
  switch (which) {
    case Intrinsic::EnableIrq:
      // The mask changes before the charge below, so that board call already runs under the new
      // mask.
      cpu_.set_primask(false);
      break;
    case Intrinsic::DisableIrq:
      cpu_.set_primask(true);
      break;
    case Intrinsic::Wfi:
      cpu_.wait_for_interrupt();
      // Leaves without the common charge; the time of the wait is the business of
      // wait_for_interrupt().
      return;
    default:
      break;
  }
  cpu_.board_call(Cost::Intrinsic);
}

void Stm32g431::set_primask(uint32_t value) {
  // Only bit 0 counts: 1 masks interrupts, 0xFE unmasks them.
  cpu_.set_primask(value & 1u);
  cpu_.board_call(Cost::Intrinsic);
}

std::string Stm32g431::describe(uint32_t address) const {
  char text[64];
  const uint32_t offset = AddressWindow::window_offset(address);
  // Looks the model up without charging a call or testing its clock, so messages can also name a
  // register whose clock is off.
  const Mapped* m = offset == AddressWindow::kOutside ? nullptr : mapped_at(offset);
  if (m == nullptr) {
    std::snprintf(text, sizeof text, "0x%08X", address);
  } else {
    std::snprintf(text, sizeof text, "%s+0x%02X", m->peripheral->name().c_str(), address - m->base);
  }
  return text;
}

}  // namespace sim

// The clock controller's registers, its power-on state and the peripheral clock
// gates and resets. The oscillators and the clock tree are in rcc_clocks.cpp.
#include "rcc.h"

#include <cstddef>
#include <optional>

#include "g431_register.h"
#include "rcc_fields.h"

namespace sim {
namespace {

using namespace rcc_fields;

// ---------------------------------------------------------------- register map
constexpr uint32_t kCr = offsetof(RCC_TypeDef, CR), kIcscr = offsetof(RCC_TypeDef, ICSCR),
                   kCfgr = offsetof(RCC_TypeDef, CFGR), kPllcfgr = offsetof(RCC_TypeDef, PLLCFGR),
                   kCier = offsetof(RCC_TypeDef, CIER), kCifr = offsetof(RCC_TypeDef, CIFR),
                   kCicr = offsetof(RCC_TypeDef, CICR), kCcipr = offsetof(RCC_TypeDef, CCIPR),
                   kBdcr = offsetof(RCC_TypeDef, BDCR), kCsr = offsetof(RCC_TypeDef, CSR),
                   kCrrcr = offsetof(RCC_TypeDef, CRRCR), kCcipr2 = offsetof(RCC_TypeDef, CCIPR2);

// Per bus, in the order AHB1, AHB2, AHB3, APB1 (1), APB1 (2), APB2.
constexpr std::array<uint32_t, 6> kResetOffsets = {
    offsetof(RCC_TypeDef, AHB1RSTR),  offsetof(RCC_TypeDef, AHB2RSTR),
    offsetof(RCC_TypeDef, AHB3RSTR),  offsetof(RCC_TypeDef, APB1RSTR1),
    offsetof(RCC_TypeDef, APB1RSTR2), offsetof(RCC_TypeDef, APB2RSTR)};
// A position in these tables is also the index into the stored register arrays, the result of
// bus_index() and the bus of a reset hook, so all of them must keep the same bus order.
constexpr std::array<uint32_t, 6> kEnableOffsets = {
    offsetof(RCC_TypeDef, AHB1ENR),  offsetof(RCC_TypeDef, AHB2ENR),
    offsetof(RCC_TypeDef, AHB3ENR),  offsetof(RCC_TypeDef, APB1ENR1),
    offsetof(RCC_TypeDef, APB1ENR2), offsetof(RCC_TypeDef, APB2ENR)};
constexpr std::array<uint32_t, 6> kSleepEnableOffsets = {
    offsetof(RCC_TypeDef, AHB1SMENR),  offsetof(RCC_TypeDef, AHB2SMENR),
    offsetof(RCC_TypeDef, AHB3SMENR),  offsetof(RCC_TypeDef, APB1SMENR1),
    offsetof(RCC_TypeDef, APB1SMENR2), offsetof(RCC_TypeDef, APB2SMENR)};

constexpr uint32_t kHsiTrimDefault =
    (chip_facts::reg("RCC", "ICSCR").reset & RCC_ICSCR_HSITRIM) >> RCC_ICSCR_HSITRIM_Pos;
constexpr uint32_t kHsiCal = 0x40;  // HSICAL: this part's factory calibration
constexpr uint32_t kCfgrMco = chip_facts::field("RCC", "CFGR", "MCOSEL").mask() |
                              chip_facts::field("RCC", "CFGR", "MCOPRE").mask();
// SW and SWS are left out on purpose: read_cfgr() adds them from requested_ and active_, and a
// stored copy would be ORed into the result and spoil it.
constexpr uint32_t kCfgrStored = RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2 | kCfgrMco;
// The top bit of each APB prescaler field: set, the bus runs divided.
constexpr uint32_t kCfgrApbDivides =
    chip_facts::field("RCC", "CFGR", "PPRE1")
        .place(chip_facts::selection("RCC", "CFGR", "PPRE1", "DIV2")) |
    chip_facts::field("RCC", "CFGR", "PPRE2")
        .place(chip_facts::selection("RCC", "CFGR", "PPRE2", "DIV2"));
constexpr uint32_t kPllcfgrPdiv = chip_facts::field("RCC", "PLLCFGR", "PLLPDIV").mask();
// Source and dividers cannot change while the PLL runs; the output enables can.
constexpr uint32_t kPllcfgrLocked = RCC_PLLCFGR_PLLSRC | RCC_PLLCFGR_PLLM | RCC_PLLCFGR_PLLN |
                                    RCC_PLLCFGR_PLLP | RCC_PLLCFGR_PLLQ | RCC_PLLCFGR_PLLR |
                                    kPllcfgrPdiv;
// Bits outside this mask are dropped on a write and read back as 0.
constexpr uint32_t kPllcfgrWritable =
    kPllcfgrLocked | RCC_PLLCFGR_PLLPEN | RCC_PLLCFGR_PLLQEN | RCC_PLLCFGR_PLLREN;
// Interrupt enables and flags: LSI, LSE, HSI16, HSE, PLL ready, CSS (flag only), LSE CSS, HSI48.
constexpr uint32_t kCierWritable = chip_facts::writable_bits("RCC", "CIER"),
                   kCicrWritable = chip_facts::writable_bits("RCC", "CICR");
constexpr uint32_t kCsrPowerOnFlags = chip_facts::reg("RCC", "CSR").reset;  // PINRSTF, BORRSTF
constexpr uint32_t kCsrRmvf = chip_facts::field("RCC", "CSR", "RMVF").mask(),
                   kCsrLsion = chip_facts::field("RCC", "CSR", "LSION").mask();
// The reset flags, cleared together by RMVF.
constexpr uint32_t kCsrFlags = chip_facts::field("RCC", "CSR", "OBLRSTF").mask() |
                               chip_facts::field("RCC", "CSR", "PINRSTF").mask() |
                               chip_facts::field("RCC", "CSR", "BORRSTF").mask() |
                               chip_facts::field("RCC", "CSR", "SFTRSTF").mask() |
                               chip_facts::field("RCC", "CSR", "IWDGRSTF").mask() |
                               chip_facts::field("RCC", "CSR", "WWDGRSTF").mask() |
                               chip_facts::field("RCC", "CSR", "LPWRRSTF").mask();
// The seven flags fill bits 25 to 31, so the mask is 0xFE000000; a flag left out of the list above
// would fail here.
static_assert(kCsrFlags == 0xFEu << 24);

// Power-on values of the bus reset, enable and sleep-enable registers.
template <size_t N>
constexpr std::array<uint32_t, N> reset_values(const std::array<const char*, N>& names) {
  std::array<uint32_t, N> values{};
  for (size_t i = 0; i < N; ++i) values[i] = chip_facts::reg("RCC", names[i]).reset;
  return values;
}
constexpr std::array<uint32_t, 6> kResetRegsAtReset =
    reset_values<6>({"AHB1RSTR", "AHB2RSTR", "AHB3RSTR", "APB1RSTR1", "APB1RSTR2", "APB2RSTR"});
constexpr std::array<uint32_t, 6> kEnableRegsAtReset =
    reset_values<6>({"AHB1ENR", "AHB2ENR", "AHB3ENR", "APB1ENR1", "APB1ENR2", "APB2ENR"});
constexpr std::array<uint32_t, 6> kSleepEnableRegsAtReset = reset_values<6>(
    {"AHB1SMENR", "AHB2SMENR", "AHB3SMENR", "APB1SMENR1", "APB1SMENR2", "APB2SMENR"});

// Serves both SW and SWS. The return after the switch covers a value that is none of the
// enumerators.
uint32_t switch_code(SysclkSource source) {
  switch (source) {
    case SysclkSource::Hsi16:
      return kSwHsi;
    case SysclkSource::Hse:
      return kSwHse;
    case SysclkSource::Pll:
      return kSwPll;
  }
  return kSwHsi;
}

// Codes other than PLL and HSE give HSI16, the reserved 0 included, so write_cfgr() has to reject
// 0 before it calls this.
SysclkSource source_of(uint32_t code) {
  return code == kSwPll   ? SysclkSource::Pll
         : code == kSwHse ? SysclkSource::Hse
                          : SysclkSource::Hsi16;
}

// No case returns 2: the AHB3 slot is reached only through its register offsets. A gate without a
// bus has no index, which clock_enabled() takes as not gated.
std::optional<size_t> bus_index(ClockGate::Bus bus) {
  switch (bus) {
    case ClockGate::Bus::Ahb1:
      return 0;
    case ClockGate::Bus::Ahb2:
      return 1;
    case ClockGate::Bus::Apb1r1:
      return 3;
    case ClockGate::Bus::Apb1r2:
      return 4;
    case ClockGate::Bus::Apb2:
      return 5;
    case ClockGate::Bus::None:
      break;
  }
  return std::nullopt;
}

// Matches the exact offset only, so an address inside a register's word is not found.
template <size_t N>
std::optional<size_t> find_offset(const std::array<uint32_t, N>& offsets, uint32_t offset) {
  for (size_t i = 0; i < N; ++i) {
    if (offsets[i] == offset) return i;
  }
  return std::nullopt;
}

}  // namespace
// ================================================================ Rcc: set-up

Rcc::Rcc(const SimContext& context, ClockSignal& oscillator_input, const FlashInterface& flash,
         const PowerControl& power, ClockTimings timings)
    : context_(context),
      oscillator_input_(oscillator_input),
      flash_(flash),
      power_(power),
      timings_(timings),
      hsi_ready_event_(context.events, [this] { on_hsi_ready(); }),
      hse_ready_event_(context.events, [this] { on_hse_ready(); }),
      pll_lock_event_(context.events, [this] { on_pll_locked(); }),
      css_event_(context.events, [this] { on_clock_failure(); }) {
  // The listeners are attached before reset() starts the clocks. They and the events capture
  // `this`, so the object must stay at its address for as long as they can run.
  hsi16_.add_listener([this](Picoseconds) { update_clock_tree(); });
  oscillator_input_.add_listener([this](Picoseconds) { on_oscillator_input_changed(); });
  reset();
}

// Cancels the outstanding events first; otherwise a start-up scheduled before the reset could
// still report its oscillator ready afterwards. The registered reset hooks and the HSI16 error
// setting are kept, and the hooks are not run.
void Rcc::reset() {
  hsi_ready_event_.cancel();
  hse_ready_event_.cancel();
  pll_lock_event_.cancel();
  css_event_.cancel();
  hsi_on_ = hsi_ready_ = true;  // HSI16 has started before the reset is released
  hsi_kernel_on_ = false;
  hse_on_ = hse_ready_ = hse_bypass_ = false;
  css_on_ = css_armed_ = false;
  pll_on_ = pll_locked_ = false;
  pll_input_seen_ = pll_held_rate_ = Rate();
  active_ = requested_ = SysclkSource::Hsi16;
  // Trim 64 in its field and calibration 0x40 at bit 16 make ICSCR read 0x40400000.
  icscr_ = kHsiTrimDefault << RCC_ICSCR_HSITRIM_Pos | kHsiCal << 16;
  cfgr_ = 0;
  pllcfgr_ = RCC_PLLCFGR_RESET;
  cier_ = cifr_ = 0;
  reset_regs_ = kResetRegsAtReset;
  enable_regs_ = kEnableRegsAtReset;
  sleep_enable_regs_ = kSleepEnableRegsAtReset;  // stored: sleep-mode clocking is not modelled
  ccipr_ = chip_facts::reg("RCC", "CCIPR").reset;
  ccipr2_ = chip_facts::reg("RCC", "CCIPR2").reset;
  bdcr_ = chip_facts::reg("RCC", "BDCR").reset;
  crrcr_ = chip_facts::reg("RCC", "CRRCR").reset;
  csr_ = kCsrPowerOnFlags;
  boost_violated_ = latency_violated_ = range_violated_ = false;
  stepped_switch_at_.reset();
  boost_seen_.reset();
  // Every clock starts counting again from the deterministic phase 0; HSI16 last,
  // so that its listener finds the tree already at its power-on rates.
  const Picoseconds now = context_.now();
  const Rate hsi = hsi16_true_rate();
  pll_.restart(now, Rate());
  sysclk_.restart(now, hsi);
  hclk_.restart(now, hsi);
  hsi16_.restart(now, hsi);
}

// While HSI16 is not ready the error is only stored and the clock is left untouched.
void Rcc::set_hsi16_error_ppm(double ppm) {
  hsi16_error_ppm_ = ppm;
  if (hsi_ready_) hsi16_.set_rate(context_.now(), hsi16_true_rate());
}

SysclkSource Rcc::sysclk_source() const {
  return active_;
}
bool Rcc::pll_on() const {
  return pll_on_;
}
// The field holds the divider minus one: 0 divides by 1, 5 divides by 6.
uint32_t Rcc::pll_m() const {
  return ((pllcfgr_ & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos) + 1;
}
// The multiplier is the field itself, without an offset: 85 multiplies by 85.
uint32_t Rcc::pll_n() const {
  return (pllcfgr_ & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
}
// The two-bit field counts in steps of two: 0, 1, 2 and 3 divide by 2, 4, 6 and 8.
uint32_t Rcc::pll_r() const {
  return (((pllcfgr_ & RCC_PLLCFGR_PLLR) >> RCC_PLLCFGR_PLLR_Pos) + 1) * 2;
}
bool Rcc::pll_from_hse() const {
  return (pllcfgr_ & RCC_PLLCFGR_PLLSRC) == kPllSrcHse;
}

// A gate without a bus counts as enabled. Where gate.bit has several bits, all of them must be
// set, which is why the result is compared with the mask and not with 0.
bool Rcc::clock_enabled(const ClockGate& gate) const {
  const auto bus = bus_index(gate.bus);
  return !bus || (enable_regs_[*bus] & gate.bit) == gate.bit;
}

// Points into this object's own array, so the caller sees later writes and resets through it and
// must not use it after the Rcc is gone. Null for a gate without a bus.
const uint32_t* Rcc::enable_register(ClockGate::Bus bus) const {
  const auto index = bus_index(bus);
  return index ? &enable_regs_[*index] : nullptr;
}

// The hook stays registered for the life of the Rcc, so whatever it captures must remain valid as
// long. For a bus without an index nothing is registered.
void Rcc::on_peripheral_reset(ClockGate::Bus bus, uint32_t bit, std::function<void()> reset) {
  if (const auto index = bus_index(bus)) reset_hooks_.push_back({*index, bit, std::move(reset)});
}

// ================================================================ Rcc: registers

std::optional<uint32_t> Rcc::peek(uint32_t offset, unsigned width) const {
  // Both read() and stable_until() come through here, so this must stay free of side effects. An
  // empty result makes read() call no_register() and stable_until() claim nothing.
  if (width != 4) return std::nullopt;
  switch (offset) {
    case kCr:
      return read_cr();
    case kIcscr:
      return icscr_;
    case kCfgr:
      return read_cfgr();
    case kPllcfgr:
      return pllcfgr_;
    case kCier:
      return cier_;
    case kCifr:
      return cifr_;
    case kCicr:
      return 0;  // write-only
    default:
      break;
  }
  uint32_t value = 0;
  if (read_stored(offset, value)) return value;
  return std::nullopt;
}

// peek() returns the same empty result for a wrong width and for an unknown offset, so the width
// is tested again to choose the fault.
void Rcc::no_register(uint32_t offset, unsigned width) const {
  if (width != 4) {
    context_.fault("unmodelled-access", text_offset("RCC access narrower than a word at", offset));
  } else {
    context_.fault("unmodelled-register", text_offset("RCC", offset));
  }
}

void Rcc::write(uint32_t offset, uint32_t value, unsigned width) {
  if (width != 4) {
    context_.fault("unmodelled-access", text_offset("RCC access narrower than a word at", offset));
    return;
  }
  switch (offset) {
    case kCr:
      write_cr(value);
      return;
    case kIcscr:
      write_icscr(value);
      return;
    case kCfgr:
      write_cfgr(value);
      return;
    case kPllcfgr:
      write_pllcfgr(value);
      return;
    case kCier:
      cier_ = value & kCierWritable;
      return;
    case kCifr:
      context_.fault("read-only-register", "RCC CIFR written");
      return;
    case kCicr:
      // Writing 1 clears the flag at the same bit position in CIFR; 0 bits leave theirs alone.
      cifr_ &= ~(value & kCicrWritable);
      return;
    default:
      break;
  }
  if (!write_stored(offset, value))
    context_.fault("unmodelled-register", text_offset("RCC", offset));
}

// Assembled from the state flags at each read, so the ready bits follow the oscillator events
// without a stored copy that could go stale.
uint32_t Rcc::read_cr() const {
  uint32_t cr = 0;
  if (hsi_on_) cr |= RCC_CR_HSION;
  if (hsi_kernel_on_) cr |= RCC_CR_HSIKERON;
  if (hsi_ready_) cr |= RCC_CR_HSIRDY;
  if (hse_on_) cr |= RCC_CR_HSEON;
  if (hse_ready_) cr |= RCC_CR_HSERDY;
  if (hse_bypass_) cr |= RCC_CR_HSEBYP;
  if (css_on_) cr |= RCC_CR_CSSON;
  if (pll_on_) cr |= RCC_CR_PLLON;
  if (pll_locked_) cr |= RCC_CR_PLLRDY;
  return cr;
}

// The ready flags are read-only and ignored here, so read-modify-write is safe.
void Rcc::write_cr(uint32_t value) {
  hsi_kernel_on_ = value & RCC_CR_HSIKERON;
  // The PLL is handled before the oscillators, so a write that clears PLLON and HSEON together
  // deals with the PLL before its source.
  set_pll_on(value & RCC_CR_PLLON);
  set_hse_on(value & RCC_CR_HSEON, value & RCC_CR_HSEBYP);
  set_hsi_on(value & RCC_CR_HSION);
  set_css_on(value & RCC_CR_CSSON);
  // Comes after all the setters, so the tree is worked out from the complete new CR and not from a
  // half-applied one.
  update_clock_tree();
}

// SW shows the requested source and SWS the one in use, so they differ while a switch is
// outstanding: going from HSI16 to the PLL reads SW 3 and SWS 1 until the PLL takes over. Firmware
// that waits for SWS depends on this.
uint32_t Rcc::read_cfgr() const {
  return cfgr_ | switch_code(requested_) << RCC_CFGR_SW_Pos |
         switch_code(active_) << RCC_CFGR_SWS_Pos;
}

void Rcc::write_cfgr(uint32_t value) {
  // Must be computed before cfgr_ is overwritten: `& ~cfgr_` keeps only bits that were not stored
  // already, so writing the same divided APB prescaler a second time is not reported again.
  const uint32_t unmodelled = (value & (kCfgrApbDivides | kCfgrMco)) & ~cfgr_;
  // check_ahb_step_end() runs once the new value is in cfgr_, so it needs the previous one handed
  // over.
  const uint32_t old_cfgr = cfgr_;
  cfgr_ = value & kCfgrStored;
  check_ahb_step_end(old_cfgr);
  if (unmodelled != 0) {
    context_.fault("unmodelled-feature", "CFGR: APB prescalers and MCO are not modelled");
  }
  const uint32_t sw = (value & RCC_CFGR_SW) >> RCC_CFGR_SW_Pos;
  if (sw == 0) {
    // Only the switch is dropped; the prescalers of the same write are already stored.
    context_.fault("reserved-value", "CFGR.SW = 0 is reserved; the switch is ignored");
  } else if (source_of(sw) != requested_) {
    // Reached only when the source differs from the last request, so a read-modify-write of HPRE
    // during a switch does not request that switch again.
    request_switch(source_of(sw));
  }
  update_clock_tree();
}

void Rcc::write_icscr(uint32_t value) {
  const uint32_t trim = (value & RCC_ICSCR_HSITRIM) >> RCC_ICSCR_HSITRIM_Pos;
  const uint32_t old_trim = (icscr_ & RCC_ICSCR_HSITRIM) >> RCC_ICSCR_HSITRIM_Pos;
  // Reported only when the trim changes to something other than the default, so writing back the
  // value just read, or returning to the default, raises nothing.
  if (trim != kHsiTrimDefault && trim != old_trim) {
    context_.fault("unmodelled-feature",
                   "HSITRIM " + std::to_string(trim) + ": only the default 64 is modelled");
  }
  // The calibration is put back from the constant, so whatever software writes to HSICAL has no
  // effect.
  icscr_ = (value & RCC_ICSCR_HSITRIM) | kHsiCal << 16;
}

void Rcc::write_pllcfgr(uint32_t value) {
  value &= kPllcfgrWritable;
  // The XOR leaves the bits that would change, so rewriting the same dividers while the PLL is on
  // is accepted.
  if (pll_on_ && ((value ^ pllcfgr_) & kPllcfgrLocked) != 0) {
    context_.fault("pll-config-while-on",
                   "PLLCFGR source or dividers written while PLLON; ignored");
    // Takes the output enables from the new value and the locked fields from the old one: a write
    // that sets PLLREN and changes N while the PLL is on gets PLLREN but keeps the old N.
    value = (value & ~kPllcfgrLocked) | (pllcfgr_ & kPllcfgrLocked);
  }
  pllcfgr_ = value;
  update_clock_tree();
}

// Returns false and leaves `value` untouched when no stored register has this offset; peek() turns
// that into an empty result.
bool Rcc::read_stored(uint32_t offset, uint32_t& value) const {
  if (const auto bus = find_offset(kResetOffsets, offset)) {
    value = reset_regs_[*bus];
  } else if (const auto bus = find_offset(kEnableOffsets, offset)) {
    value = enable_regs_[*bus];
  } else if (const auto bus = find_offset(kSleepEnableOffsets, offset)) {
    value = sleep_enable_regs_[*bus];
  } else if (offset == kCcipr) {
    value = ccipr_;
  } else if (offset == kCcipr2) {
    value = ccipr2_;
  } else if (offset == kBdcr) {
    value = bdcr_;
  } else if (offset == kCsr) {
    value = csr_;
  } else if (offset == kCrrcr) {
    value = crrcr_;
  } else {
    return false;
  }
  return true;
}

bool Rcc::write_stored(uint32_t offset, uint32_t value) {
  if (const auto bus = find_offset(kResetOffsets, offset)) {
    // Unlike the other words, a reset register acts on the bits that change, so it is not simply
    // stored.
    write_reset_register(*bus, value);
  } else if (const auto bus = find_offset(kEnableOffsets, offset)) {
    // Takes effect at once, since clock_enabled() tests this word.
    enable_regs_[*bus] = value;
  } else if (const auto bus = find_offset(kSleepEnableOffsets, offset)) {
    sleep_enable_regs_[*bus] = value;
  } else if (offset == kCcipr) {
    ccipr_ = value;
  } else if (offset == kCcipr2) {
    ccipr2_ = value;
  } else if (offset == kBdcr) {
    bdcr_ = value;
  } else if (offset == kCsr) {
    // RMVF itself is not stored and only clears the flags, LSION follows the written value, and
    // other bits are kept. Writing RMVF and LSION after power-on removes PINRSTF and BORRSTF and
    // leaves LSION set.
    csr_ = (value & kCsrRmvf ? csr_ & ~kCsrFlags : csr_) & ~kCsrLsion;
    csr_ |= value & kCsrLsion;  // LSI itself is not modelled: LSIRDY never sets
  } else if (offset == kCrrcr) {
    crrcr_ = value & 1u;  // HSI48ON; HSI48 is not modelled and never becomes ready
  } else {
    return false;
  }
  return true;
}

// Holding a reset bit at 1 keeps the peripheral in reset on the chip; here its
// reset runs once, when the bit rises.
void Rcc::write_reset_register(size_t bus, uint32_t value) {
  // Bits that go from 0 to 1: with 0b01 stored, writing 0b11 gives 0b10, so the peripheral already
  // held in reset is not reset a second time. Clearing a bit runs nothing.
  const uint32_t rising = value & ~reset_regs_[bus];
  // Stored before the hooks run, so a hook that reads the register sees the new value.
  reset_regs_[bus] = value;
  // Hooks run in the order they were registered. A hook must not call on_peripheral_reset(),
  // because adding to the list can invalidate this loop.
  for (const ResetHook& hook : reset_hooks_) {
    if (hook.bus == bus && (hook.bit & rising) != 0) hook.reset();
  }
}

}  // namespace sim

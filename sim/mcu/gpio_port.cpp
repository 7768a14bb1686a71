#include "gpio_port.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

namespace sim {
namespace {
using chip_facts::reg;
using chip_facts::selection;

// Register offsets, the same on every port (the register map's checks hold for A, B and F).
constexpr uint32_t kModer = reg("GPIOA", "MODER").offset, kOtyper = reg("GPIOA", "OTYPER").offset,
                   kOspeedr = reg("GPIOA", "OSPEEDR").offset, kPupdr = reg("GPIOA", "PUPDR").offset,
                   kIdr = reg("GPIOA", "IDR").offset, kOdr = reg("GPIOA", "ODR").offset,
                   kBsrr = reg("GPIOA", "BSRR").offset, kLckr = reg("GPIOA", "LCKR").offset,
                   kAfrl = reg("GPIOA", "AFRL").offset, kAfrh = reg("GPIOA", "AFRH").offset,
                   kBrr = reg("GPIOA", "BRR").offset;
static_assert(reg("GPIOA", "IDR").access == chip_facts::Access::kReadOnly);
static_assert(reg("GPIOA", "BSRR").access == chip_facts::Access::kWriteOnly &&
              reg("GPIOA", "BRR").access == chip_facts::Access::kWriteOnly);
// A bit per pin in OTYPER, ODR, BRR and either half of BSRR; the rest is reserved.
constexpr uint32_t kPinBits = chip_facts::writable_bits("GPIOA", "ODR");
constexpr unsigned kBsrrResetShift = chip_facts::field("GPIOA", "BSRR", "BR0").offset;
static_assert(kPinBits == (1u << GpioPort::kPins) - 1 &&
              chip_facts::writable_bits("GPIOA", "OTYPER") == kPinBits &&
              chip_facts::writable_bits("GPIOA", "BRR") == kPinBits);
constexpr uint32_t kPullUp = selection("GPIOA", "PUPDR", "PUPDR0", "UP"),
                   kPullDown = selection("GPIOA", "PUPDR", "PUPDR0", "DOWN");
constexpr uint32_t kPullField = chip_facts::field("GPIOA", "PUPDR", "PUPDR0").mask();
// Reset values the port does not take from the controller: 0 on every port.
constexpr bool zero_after_reset(const char* port) {
  for (const char* r : {"OTYPER", "ODR", "LCKR", "AFRL", "AFRH"})
    if (reg(port, r).reset != 0) return false;
  return true;
}
static_assert(zero_after_reset("GPIOA") && zero_after_reset("GPIOB") && zero_after_reset("GPIOF"));
// The helpers below work on two-bit fields per pin (MODER, PUPDR) and four-bit
// ones (AFRL, AFRH); analog mode is the one with both bits set.
static_assert(GpioPort::kModeBits == 2 &&
              chip_facts::field("GPIOA", "PUPDR", "PUPDR0").width == 2 && GpioPort::kAfBits == 4 &&
              chip_facts::field("GPIOA", "AFRH", "AFRH8").offset == 0);
static_assert(GpioPort::kModeAnalog == GpioPort::kModeField);

// Registers with a field per pin, packed to one bit per pin (bit n = pin n).
// `flags` has a flag at bit 2n for pin n.
constexpr uint32_t pack_pairs(uint32_t flags) {
  // Each step closes up neighbouring groups of flags: pin 15's flag moves from bit 30 to 29, 27,
  // 23 and at last 15. The first mask drops the odd bits, so callers may leave anything there.
  uint32_t x = flags & 0x55555555u;
  x = (x | x >> 1) & 0x33333333u;
  x = (x | x >> 2) & 0x0F0F0F0Fu;
  x = (x | x >> 4) & 0x00FF00FFu;
  return (x | x >> 8) & 0x0000FFFFu;
}
// Pins whose two-bit field (MODER, PUPDR) differs between `a` and `b`.
constexpr uint32_t pairs_differing(uint32_t a, uint32_t b) {
  const uint32_t d = a ^ b;
  return pack_pairs(d | d >> 1);
}
// Pins in analog mode (both bits of the mode set).
constexpr uint32_t analog_in(uint32_t moder) {
  return pack_pairs(moder & moder >> 1);
}
// Pins (of the eight an AFR register holds) whose four-bit field differs.
constexpr uint32_t nibbles_differing(uint32_t a, uint32_t b) {
  const uint32_t d = a ^ b;
  // The four bits of a field are folded onto its lowest, then the flags at bits 0, 4 .. 28 close
  // up to bits 0 to 7: that of field 7 goes from 28 to 25, 19 and 7.
  uint32_t x = (d | d >> 1 | d >> 2 | d >> 3) & 0x11111111u;
  x = (x | x >> 3) & 0x03030303u;
  x = (x | x >> 6) & 0x000F000Fu;
  return (x | x >> 12) & 0xFFu;
}
static_assert(pairs_differing(0, 3u << 30) == 0x8000u && pairs_differing(1u << 9, 0) == 0x10u);
static_assert(analog_in(0xC000000Bu) == 0x8001u);
static_assert(nibbles_differing(0, 0xF0000000u) == 0x80u && nibbles_differing(4u << 8, 0) == 4u);
}  // namespace

GpioPort::GpioPort(const SimContext& context, char letter, uint32_t moder_reset,
                   uint32_t pupdr_reset, uint32_t ospeedr_reset)
    : context_(context),
      letter_(letter),
      moder_reset_(moder_reset),
      pupdr_reset_(pupdr_reset),
      ospeedr_reset_(ospeedr_reset) {
  reset();
}

void GpioPort::reset() {
  const uint32_t old_moder = moder_;
  const std::array<uint32_t, 2> old_afr = afr_;
  moder_ = moder_reset_;
  analog_pins_ = analog_in(moder_);
  pupdr_ = pupdr_reset_;
  ospeedr_ = ospeedr_reset_;
  otyper_ = odr_ = lckr_ = 0;
  afr_ = {};
  update_levels();
  notify_config(pairs_differing(old_moder, moder_) | nibbles_differing(old_afr[0], 0) |
                nibbles_differing(old_afr[1], 0) << kAfPerRegister);
}

bool GpioPort::level(int pin) const {
  // Unlike read_idr(), this does not mask analog pins: one that a device drives high reads true
  // here though IDR gives 0.
  return signals_[pin] ? signals_[pin]->level_at(context_.now()) : (level_bits_ >> pin) & 1u;
}

uint32_t GpioPort::read_idr() const {
  // level_bits_ is not kept up while a signal is attached, so those bits are dropped and asked
  // from the signal.
  uint32_t idr = level_bits_ & ~signal_pins_;
  for (uint32_t rest = signal_pins_; rest != 0; rest &= rest - 1) {
    const int pin = std::countr_zero(rest);
    if (signals_[pin]->level_at(context_.now())) idr |= 1u << pin;
  }
  return idr & ~analog_pins_;
}

void GpioPort::attach_signal(int pin, EdgeSignal* signal) {
  signals_[pin] = signal;
  signal_pins_ = signal ? signal_pins_ | 1u << pin : signal_pins_ & ~(1u << pin);
  // After a detach this recomputes the pin's level, which stood still while the signal was
  // attached.
  update_levels();
  for (ConfigListener* listener : pin_config_listeners_[pin]) (*listener)(pin);
}

void GpioPort::notify_config(uint32_t pins) {
  for (uint32_t rest = pins & kPinBits; rest != 0; rest &= rest - 1) {
    const int pin = std::countr_zero(rest);
    for (ConfigListener* listener : pin_config_listeners_[pin]) (*listener)(pin);
  }
}

void GpioPort::set_alternate_output(int pin, uint32_t af, bool level) {
  set_alternate(pin, {true, af, level});
}

void GpioPort::clear_alternate_output(int pin) {
  set_alternate(pin, {});
}

void GpioPort::set_alternate(int pin, const AlternateOutput& output) {
  if (alternate_outputs_[pin] == output) return;
  alternate_outputs_[pin] = output;
  update_level(pin);
}

int GpioPort::attach_driver() {
  // driving_ holds one bit per device in 32 bits, so a 33rd id would have no bit.
  if (external_.size() >= 32) throw std::logic_error(name() + ": more than 32 devices drive it");
  external_.emplace_back();
  return static_cast<int>(external_.size()) - 1;
}

void GpioPort::drive(int driver, int pin, PinDrive drive) {
  // at() throws for an id that attach_driver() has not returned, before any state changes; the pin
  // is not checked.
  external_.at(driver)[pin] = drive;
  const uint32_t bit = 1u << driver;
  driving_[pin] =
      drive.strength != DriveStrength::None ? driving_[pin] | bit : driving_[pin] & ~bit;
  update_level(pin);
}

PinDrive GpioPort::controller_drive(int pin) const {
  const uint32_t m = mode(pin);
  if ((analog_pins_ >> pin) & 1u) return {};
  const bool open_drain = (otyper_ >> pin) & 1u;
  std::optional<bool> output;  // the level an output stage drives, if any
  if (m == kModeOutput) output = (odr_ >> pin) & 1u;
  const AlternateOutput& alternate = alternate_outputs_[pin];
  if (alternate.active && in_alternate_function(pin, alternate.af)) output = alternate.level;
  if (output && !(open_drain && *output)) return PinDrive{DriveStrength::Strong, *output};
  // Nothing driven by the controller (input, released open drain): the pulls act.
  const uint32_t pull = (pupdr_ >> (kModeBits * pin)) & kPullField;
  if (pull == kPullUp) return PinDrive{DriveStrength::Weak, true};
  if (pull == kPullDown) return PinDrive{DriveStrength::Weak, false};
  return {};
}

void GpioPort::update_levels() {
  update_levels(kPinBits);
}

void GpioPort::update_levels(uint32_t pins) {
  for (uint32_t rest = pins & kPinBits; rest != 0; rest &= rest - 1)
    update_level(std::countr_zero(rest));
}

void GpioPort::update_level(int pin) {
  if (signals_[pin]) return;  // the signal alone drives the pin
  PinDrive best = controller_drive(pin);
  bool contention = false;
  for (uint32_t rest = driving_[pin]; rest != 0; rest &= rest - 1) {
    const PinDrive& d = external_[std::countr_zero(rest)][pin];
    if (d.strength > best.strength) {
      best = d;
      contention = false;
    } else if (d.strength == best.strength && d.strength != DriveStrength::None &&
               d.high != best.high) {
      // Only strong drivers clash as a fault; a weak pull-up against an equally weak low just
      // reads low.
      if (d.strength == DriveStrength::Strong) contention = true;
      best.high = false;  // equal drivers that disagree: low wins (wired AND)
    }
  }
  // contention_ remembers the clash, so it is reported once when it begins and again only after it
  // has ended.
  if (contention && !contention_[pin])
    context_.fault("pin-contention", name() + " pin " + std::to_string(pin));
  contention_[pin] = contention;
  const bool level = best.strength != DriveStrength::None && best.high;
  if (level != bool((level_bits_ >> pin) & 1u)) {
    // The bit flips before the listeners run, so one that calls level() gets the new level.
    level_bits_ ^= 1u << pin;
    for (Listener* listener : pin_listeners_[pin]) (*listener)(pin, level);
  }
}

std::optional<uint32_t> GpioPort::peek(uint32_t offset) const {
  switch (offset) {
    case kModer:
      return moder_;
    case kOtyper:
      return otyper_;
    case kOspeedr:
      return ospeedr_;
    case kPupdr:
      return pupdr_;
    case kIdr:
      return read_idr();
    case kOdr:
      return odr_;
    case kBsrr:
      return 0;  // write-only, reads as 0
    case kLckr:
      return lckr_;
    case kAfrl:
      return afr_[0];
    case kAfrh:
      return afr_[1];
    case kBrr:
      return 0;
    default:
      return std::nullopt;
  }
}

uint32_t GpioPort::read(uint32_t offset, unsigned) {
  if (offset == kIdr) return read_idr();  // the read that polls
  if (const auto value = peek(offset)) return *value;
  context_.fault("unmodelled-register", name() + " offset " + std::to_string(offset));
  return 0;
}

// Reads change nothing. Input data changes at events (what devices drive, an
// output written) and, on a pin a signal drives, at the signal's next transition.
Picoseconds GpioPort::stable_until(uint32_t offset, unsigned, uint32_t value) const {
  if (offset != kIdr) return peek(offset) == value ? kNever : 0;
  if (read_idr() != value) return 0;
  Picoseconds until = kNever;
  const Picoseconds now = context_.now();
  for (uint32_t rest = signal_pins_ & ~analog_pins_; rest != 0; rest &= rest - 1) {
    const EdgeSignal& signal = *signals_[std::countr_zero(rest)];
    const auto next = signal.time_of_transition(signal.transitions_until(now) + 1);
    if (next) until = std::min(until, *next);
  }
  return until;
}

void GpioPort::write(uint32_t offset, uint32_t value, unsigned) {
  const uint32_t old_odr = odr_;
  // Only the pins whose fields change can change level; the speed changes none.
  uint32_t changed = 0, reconfigured = 0;
  switch (offset) {
    case kModer:
      changed = reconfigured = pairs_differing(moder_, value);
      moder_ = value;
      analog_pins_ = analog_in(moder_);
      break;
    case kOtyper:
      changed = (otyper_ ^ value) & kPinBits;
      otyper_ = value & kPinBits;
      break;
    case kOspeedr:
      ospeedr_ = value;
      return;
    case kPupdr:
      changed = pairs_differing(pupdr_, value);
      pupdr_ = value;
      break;
    case kIdr:
      context_.fault("read-only-register", name() + " IDR written");
      return;
    case kOdr:
      odr_ = value & kPinBits;
      update_levels(odr_ ^ old_odr);
      return;
    case kBsrr:
      odr_ = (odr_ & ~(value >> kBsrrResetShift)) | (value & kPinBits);  // set half wins
      update_levels(odr_ ^ old_odr);
      return;
    case kLckr:
      lckr_ = value;
      return;
    case kAfrl:
      changed = reconfigured = nibbles_differing(afr_[0], value);
      afr_[0] = value;
      break;
    case kAfrh:
      changed = reconfigured = nibbles_differing(afr_[1], value) << kAfPerRegister;
      afr_[1] = value;
      break;
    case kBrr:
      odr_ &= ~(value & kPinBits);
      update_levels(odr_ ^ old_odr);
      return;
    default:
      context_.fault("unmodelled-register", name() + " offset " + std::to_string(offset));
      return;
  }
  update_levels(changed);
  notify_config(reconfigured);
}

}  // namespace sim

// The flash interface (wait states) and power control (voltage scaling, boost
// mode) of the controller, as far as the clock limits depend on them.
#include "flash_power.h"

#include "g431_facts.h"
#include "rcc_fields.h"

namespace sim {

using rcc_fields::text_offset;

namespace {
// Being constexpr, the offsets can serve as case labels in peek() and write(), so two registers
// given the same offset there would stop the build.
constexpr uint32_t flash_offset(const char* reg) {
  return chip_facts::reg("FLASH", reg).offset;
}
constexpr uint32_t kAcr = flash_offset("ACR"), kPdkeyr = flash_offset("PDKEYR"),
                   kKeyr = flash_offset("KEYR"), kOptkeyr = flash_offset("OPTKEYR"),
                   kFlashSr = flash_offset("SR"), kFlashCr = flash_offset("CR"),
                   kEccr = flash_offset("ECCR"), kOptr = flash_offset("OPTR");
// LATENCY, PRFTEN, ICEN, DCEN, ICRST, DCRST, RUN_PD, SLEEP_PD, DBG_SWEN.
constexpr uint32_t kAcrWritable = chip_facts::writable_bits("FLASH", "ACR");
constexpr chip_facts::FieldFact kLatency = chip_facts::field("FLASH", "ACR", "LATENCY");
}  // namespace

// Keeps a reference to the context, which must therefore outlive this object.
FlashInterface::FlashInterface(const SimContext& context) : context_(context) {
  reset();
}

// Does not call listener_, although the latency may change here; the listener itself stays
// registered across a reset.
void FlashInterface::reset() {
  acr_ = chip_facts::reg("FLASH", "ACR").reset;
  sr_ = chip_facts::reg("FLASH", "SR").reset;
  cr_ = chip_facts::reg("FLASH", "CR").reset;
  eccr_ = chip_facts::reg("FLASH", "ECCR").reset;
  optr_ = chip_facts::reg("FLASH", "OPTR").reset;
}

uint32_t FlashInterface::latency() const {
  return (acr_ & kLatency.mask()) >> kLatency.offset;
}

// Reports no fault: an offset with no register gives nullopt, which keeps it distinct from a key
// register's plain 0.
std::optional<uint32_t> FlashInterface::peek(uint32_t offset, unsigned) const {
  switch (offset) {
    case kAcr:
      return acr_;
    case kPdkeyr:
    case kKeyr:
    case kOptkeyr:
      return 0;  // write-only
    case kFlashSr:
      return sr_;
    case kFlashCr:
      return cr_;
    case kEccr:
      return eccr_;
    case kOptr:
      return optr_;
    default:
      return std::nullopt;
  }
}

void FlashInterface::no_register(uint32_t offset, unsigned) const {
  context_.fault("unmodelled-register", text_offset("FLASH", offset));
}

void FlashInterface::write(uint32_t offset, uint32_t value, unsigned) {
  switch (offset) {
    case kAcr:
      // Stored before the listener runs, so that latency() called from it gives the new value.
      // Bits outside the writable ones are dropped and read back as 0. The listener runs on every
      // ACR write, even one that leaves the latency as it was.
      acr_ = value & kAcrWritable;  // the new latency is in force at once
      if (listener_) listener_();
      return;
    case kPdkeyr:
    case kKeyr:
    case kOptkeyr:
      return;  // unlocking and programming are not modelled
    case kFlashSr:
      // Writing 1 clears a flag and writing 0 keeps it: with 0b101 stored, writing 0b001 leaves
      // 0b100. No write can set a flag.
      sr_ &= ~value;
      return;
    case kFlashCr:
      cr_ = value;
      return;
    case kEccr:
      eccr_ = value;
      return;
    case kOptr:
      optr_ = value;
      return;
    default:
      context_.fault("unmodelled-register", text_offset("FLASH", offset));
      return;
  }
}

// ================================================================ PowerControl

namespace {
constexpr uint32_t power_offset(const char* reg) {
  return chip_facts::reg("PWR", reg).offset;
}
constexpr uint32_t kCr1 = power_offset("CR1"), kSr1 = power_offset("SR1"),
                   kSr2 = power_offset("SR2"), kScr = power_offset("SCR"),
                   kPullFirst = power_offset("PUCRA"), kPullLast = power_offset("PDCRG"),
                   kCr5 = power_offset("CR5");
constexpr uint32_t kVos = chip_facts::field("PWR", "CR1", "VOS").mask(),
                   kR1mode = chip_facts::field("PWR", "CR5", "R1MODE").mask();
// The VOS code shifted to its place in CR1, so it compares directly with a register value masked
// by kVos.
constexpr uint32_t vos(const char* range) {
  return chip_facts::field("PWR", "CR1", "VOS")
      .place(chip_facts::selection("PWR", "CR1", "VOS", range));
}
constexpr uint32_t kVosRange1 = vos("RANGE1"), kVosRange2 = vos("RANGE2");
constexpr uint32_t kR1modeBoost =
    chip_facts::field("PWR", "CR5", "R1MODE")
        .place(chip_facts::selection("PWR", "CR5", "R1MODE", "BOOST"));
// The status registers have no field software may write.
static_assert(chip_facts::writable_bits("PWR", "SR2") == 0);

// Does not test alignment: an offset of 2 passes, and offset / 4 would then select word 0. Callers
// handling outside offsets check offset % 4 themselves.
bool stored_power_offset(uint32_t offset) {
  return offset < kSr1 || (offset >= kPullFirst && offset <= kPullLast) || offset == kCr5;
}
}  // namespace

PowerControl::PowerControl(const SimContext& context) : context_(context) {
  reset();
}

void PowerControl::reset() {
  // Cleared first, so a stored word without an entry in the table reads 0 after reset.
  regs_ = {};
  for (const chip_facts::RegisterFact& r : chip_facts::kRegisters) {
    // The second test keeps the status registers' reset values out of regs_, since peek() answers
    // those with a fixed 0.
    if (chip_facts::same(r.peripheral, "PWR") && stored_power_offset(r.offset))
      regs_[r.offset / 4] = r.reset;
  }
}

// Needs both fields: R1MODE may still hold the boost value while VOS selects range 2, and that
// does not count as boost.
bool PowerControl::boost_mode() const {
  return (regs_[kCr1 / 4] & kVos) == kVosRange1 && (regs_[kCr5 / 4] & kR1mode) == kR1modeBoost;
}

bool PowerControl::range2() const {
  return (regs_[kCr1 / 4] & kVos) == kVosRange2;
}

// The regulator settles at once: SR2.VOSF always reads 0; there are no wake-up flags.
std::optional<uint32_t> PowerControl::peek(uint32_t offset, unsigned) const {
  if (offset % 4 == 0 && stored_power_offset(offset)) return regs_[offset / 4];
  if (offset == kSr1 || offset == kSr2 || offset == kScr) return 0;
  return std::nullopt;
}

void PowerControl::no_register(uint32_t offset, unsigned) const {
  context_.fault("unmodelled-register", text_offset("PWR", offset));
}

void PowerControl::write(uint32_t offset, uint32_t value, unsigned) {
  // Tested ahead of the stored offsets, so that a write here is reported as read-only and not as
  // unmodelled.
  if (offset == kSr1 || offset == kSr2) {
    context_.fault("read-only-register", text_offset("PWR", offset));
    return;
  }
  if (offset == kScr) return;  // clears wake-up flags, which never set here
  if (offset % 4 != 0 || !stored_power_offset(offset)) {
    context_.fault("unmodelled-register", text_offset("PWR", offset));
    return;
  }
  if (offset == kCr1) {
    const uint32_t range = value & kVos;
    if (range != kVosRange1 && range != kVosRange2) {
      context_.fault("reserved-value", "PWR CR1.VOS reserved value; kept");
      // Only VOS falls back to the stored range; the other bits of the write still take effect.
      // With range 1 in force, a reserved code leaves range 1 and updates the rest of CR1.
      value = (value & ~kVos) | (regs_[kCr1 / 4] & kVos);
    }
  }
  regs_[offset / 4] = value;
  // Called after the store, so boost_mode() and range2() already give the new state. Those two
  // read only CR1 and CR5, so writes to other registers notify nobody.
  if ((offset == kCr1 || offset == kCr5) && listener_) listener_();
}

}  // namespace sim

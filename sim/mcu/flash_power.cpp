// The flash interface (wait states) and power control (voltage scaling, boost
// mode) of the controller, as far as the clock limits depend on them.
#include "flash_power.h"

#include <cstddef>

#include "g431_register.h"
#include "rcc.h"
#include "rcc_fields.h"

namespace sim {

using rcc_fields::text_offset;

namespace {
constexpr uint32_t kAcr = offsetof(FLASH_TypeDef, ACR), kPdkeyr = offsetof(FLASH_TypeDef, PDKEYR),
                   kKeyr = offsetof(FLASH_TypeDef, KEYR),
                   kOptkeyr = offsetof(FLASH_TypeDef, OPTKEYR),
                   kFlashSr = offsetof(FLASH_TypeDef, SR), kFlashCr = offsetof(FLASH_TypeDef, CR),
                   kEccr = offsetof(FLASH_TypeDef, ECCR), kOptr = offsetof(FLASH_TypeDef, OPTR);
// ICEN, DCEN and DBG_SWEN set, no wait states.
constexpr uint32_t kAcrReset = FLASH_ACR_ICEN | FLASH_ACR_DCEN | 1u << 18;
// LATENCY, PRFTEN, ICEN, DCEN, ICRST, DCRST, RUN_PD, SLEEP_PD, DBG_SWEN.
constexpr uint32_t kAcrWritable = 0x00047F0Fu;
constexpr uint32_t kFlashCrReset = 3u << 30;  // LOCK, OPTLOCK
}  // namespace

FlashInterface::FlashInterface(const SimContext& context) : context_(context) {
  reset();
}

void FlashInterface::reset() {
  acr_ = kAcrReset;
  sr_ = eccr_ = optr_ = 0;
  cr_ = kFlashCrReset;
}

// LATENCY sits in the lowest bits of ACR, so the masked value is the number of wait states without
// a shift: ACR 0x00040604 gives 4, the reset value 0x00040600 gives 0.
uint32_t FlashInterface::latency() const {
  return acr_ & FLASH_ACR_LATENCY;
}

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
      // Bits outside the mask are dropped, so after writing 0xFFFFFFFF the register reads
      // 0x00047F0F. The store comes before the listener call because a listener that asks
      // latency() must get the new wait states; it is called even when the value is unchanged.
      acr_ = value & kAcrWritable;  // the new latency is in force at once
      if (listener_) listener_();
      return;
    case kPdkeyr:
    case kKeyr:
    case kOptkeyr:
      return;  // unlocking and programming are not modelled
    case kFlashSr:
      // Writing 1 clears a flag and writing 0 leaves it. Since no code here sets a flag, SR reads
      // 0 from reset on.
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
constexpr uint32_t kCr1 = offsetof(PWR_TypeDef, CR1), kCr3 = offsetof(PWR_TypeDef, CR3),
                   kSr1 = offsetof(PWR_TypeDef, SR1), kSr2 = offsetof(PWR_TypeDef, SR2),
                   kScr = offsetof(PWR_TypeDef, SCR), kPullFirst = offsetof(PWR_TypeDef, PUCRA),
                   kPullLast = 0x54, kCr5 = offsetof(PWR_TypeDef, CR5);
constexpr uint32_t kVosRange2 = 2u << PWR_CR1_VOS_Pos;
constexpr uint32_t kCr3Reset = 1u << 15;  // EIWUL

// Besides choosing the registers that are plain storage, this bounds the index into regs_, whose
// last word is CR5. Alignment is not looked at, so callers test offset % 4 themselves.
bool stored_power_offset(uint32_t offset) {
  return offset < kSr1 || (offset >= kPullFirst && offset <= kPullLast) || offset == kCr5;
}
}  // namespace

PowerControl::PowerControl(const SimContext& context) : context_(context) {
  reset();
}

// Range 1 with R1MODE set is the normal mode, so after a reset both boost_mode() and range2() are
// false.
void PowerControl::reset() {
  regs_ = {};
  regs_[kCr1 / 4] = PWR_CR1_VOS_RANGE1;
  regs_[kCr3 / 4] = kCr3Reset;
  regs_[kCr5 / 4] = PWR_CR5_R1MODE;
}

// R1MODE counts only in range 1: clearing it in range 2 still gives false here.
bool PowerControl::boost_mode() const {
  return (regs_[kCr1 / 4] & PWR_CR1_VOS) == PWR_CR1_VOS_RANGE1 &&
         (regs_[kCr5 / 4] & PWR_CR5_R1MODE) == 0;
}

bool PowerControl::range2() const {
  return (regs_[kCr1 / 4] & PWR_CR1_VOS) == kVosRange2;
}

// The regulator settles at once: SR2.VOSF always reads 0; there are no wake-up flags.
std::optional<uint32_t> PowerControl::peek(uint32_t offset, unsigned) const {
  // Without the alignment test an offset of 2 would pass the filter and return CR1, as 2 / 4 is 0.
  if (offset % 4 == 0 && stored_power_offset(offset)) return regs_[offset / 4];
  if (offset == kSr1 || offset == kSr2 || offset == kScr) return 0;
  return std::nullopt;
}

void PowerControl::no_register(uint32_t offset, unsigned) const {
  context_.fault("unmodelled-register", text_offset("PWR", offset));
}

void PowerControl::write(uint32_t offset, uint32_t value, unsigned) {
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
    const uint32_t vos = value & PWR_CR1_VOS;
    // VOS has two bits, of which 0 and 3 are no range. Only this field falls back to its stored
    // value; the other bits of the same write still land in CR1.
    if (vos != PWR_CR1_VOS_RANGE1 && vos != kVosRange2) {
      context_.fault("reserved-value", "PWR CR1.VOS reserved value; kept");
      value = (value & ~PWR_CR1_VOS) | (regs_[kCr1 / 4] & PWR_CR1_VOS);
    }
  }
  regs_[offset / 4] = value;
  // boost_mode() and range2() depend on CR1 and CR5 alone, so writes elsewhere stay silent. The
  // call follows the store so that a listener reads the new state.
  if ((offset == kCr1 || offset == kCr5) && listener_) listener_();
}

}  // namespace sim

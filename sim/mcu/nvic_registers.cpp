/*
 * Turns bus accesses at register offsets into calls on the shared Nvic, and its state back into
 * register words. NvicRegisters keeps no state of its own; ScbRegisters stores just the SCB words
 * that the Nvic has no place for. In both, read and write first test for the byte-wise priority
 * range and then decode whole registers. An offset that matches nothing is reported through the
 * context, and a read of it gives 0.
 */
#include "nvic_registers.h"

#include <cstdio>

namespace sim {
namespace {

// NVIC: four words of 32 interrupts cover the part's 102; the architecture's
// words 4..7 and the gaps between the arrays are not there.
constexpr uint32_t kIser = 0x000, kIcer = 0x080, kIspr = 0x100, kIcpr = 0x180, kIabr = 0x200,
                   kIp = 0x300;
// Rounded up to whole words: (102 + 31) / 32 = 4.
constexpr uint32_t kArrayStride = 0x80, kImplementedWords = (kIrqCount + 31) / 32;
// Exclusive end, 0x300 + 102 = 0x366: one priority byte per interrupt.
constexpr uint32_t kIpEnd = kIp + kIrqCount;

// SCB.
constexpr uint32_t kCpuid = 0x00, kIcsr = 0x04, kVtor = 0x08, kAircr = 0x0C, kScr = 0x10,
                   kCcr = 0x14, kShp = 0x18, kShpEnd = 0x24, kShcsr = 0x24, kCfsr = 0x28,
                   kAfsr = 0x3C, kFeatures = 0x40, kFeaturesEnd = 0x74, kCpacr = 0x88;
constexpr uint32_t kCpuidValue = 0x410FC241;  // Cortex-M4 r0p1
constexpr uint32_t kIcsrNmiPendSet = 1u << 31, kIcsrPendSvSet = 1u << 28, kIcsrPendSvClr = 1u << 27,
                   kIcsrPendStSet = 1u << 26, kIcsrPendStClr = 1u << 25;
constexpr uint32_t kVectKey = 0x05FA, kAircrResetRequests = 1u << 2 | 1u << 1;
constexpr uint32_t kCcrReset = 0x200;  // STKALIGN

// Which of the four bit arrays an offset lies in, and the word inside it.
struct BitWord {
  uint32_t array;  // offset of the array's first word
  uint32_t word;
};
// Rounds the offset down to its array and counts words from there: 0x184 gives array 0x180, word
// 1, while 0x110 would be word 4 of ISPR and gives nothing. The priority bytes from 0x300 on are
// not bits, so callers must handle them before coming here.
std::optional<BitWord> bit_word(uint32_t offset) {
  if (offset >= kIp || offset % 4 != 0) return std::nullopt;
  const uint32_t array = offset / kArrayStride * kArrayStride;
  const uint32_t word = (offset - array) / 4;
  if (word >= kImplementedWords) return std::nullopt;
  return BitWord{array, word};
}

void block_fault(const SimContext& context, const char* block, const char* code, const char* what,
                 uint32_t offset) {
  // snprintf cuts a longer text to fit, so the buffer cannot overflow. A typical text is "NVIC
  // read offset 0x110".
  char text[64];
  std::snprintf(text, sizeof text, "%s %s offset 0x%02X", block, what, offset);
  context.fault(code, text);
}

uint32_t bits_of(const Nvic& nvic, uint32_t word, bool (Nvic::*test)(int) const) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t irq = 32 * word + i;
    // The range test must come first: word 3 spans interrupts 96 to 127, of which 96 to 101 exist,
    // and exception numbers from 128 up would index past the two words of an ExceptionSet.
    if (irq < kIrqCount && (nvic.*test)(kFirstIrqException + static_cast<int>(irq)))
      bits |= 1u << i;
  }
  return bits;
}

}  // namespace

// ---------------------------------------------------------------- NVIC

void NvicRegisters::fault(const char* code, const char* what, uint32_t offset) const {
  block_fault(context_, "NVIC", code, what, offset);
}

uint32_t NvicRegisters::read(uint32_t offset, unsigned width) {
  if (offset >= kIp && offset < kIpEnd) {
    uint32_t v = 0;
    // Byte b of the access lands in bits 8b to 8b+7, little-endian. A word read at 0x364 returns
    // the priorities of interrupts 100 and 101 in its low half and 0 above, because the loop stops
    // at kIpEnd.
    for (unsigned b = 0; b < width && offset + b < kIpEnd; ++b)
      v |= uint32_t{nvic_.irq_priority(static_cast<int>(offset - kIp + b))} << (8 * b);
    return v;
  }
  const auto at = bit_word(offset);
  if (!at) {
    fault("unmodelled-register", "read", offset);
    return 0;
  }
  switch (at->array) {
    // The set and clear registers of a pair are two views of one set, so both read back the same
    // bits.
    case kIser:
    case kIcer:
      return bits_of(nvic_, at->word, &Nvic::enabled);
    case kIspr:
    case kIcpr:
      return bits_of(nvic_, at->word, &Nvic::pending);
    default:
      return bits_of(nvic_, at->word, &Nvic::active);
  }
}

void NvicRegisters::write(uint32_t offset, uint32_t value, unsigned width) {
  if (offset >= kIp && offset < kIpEnd) {
    // The Nvic keeps the upper four bits of each byte, so 0xFF written reads back as 0xF0.
    for (unsigned b = 0; b < width && offset + b < kIpEnd; ++b)
      nvic_.set_irq_priority(static_cast<int>(offset - kIp + b), uint8_t(value >> (8 * b)));
    return;
  }
  const auto at = bit_word(offset);
  if (!at) return fault("unmodelled-register", "write", offset);
  if (at->array == kIabr) return fault("read-only-register", "IABR written at", offset);
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t irq = 32 * at->word + i;
    // Zero bits change nothing, which lets firmware touch one interrupt without reading the
    // register first.
    if (irq >= kIrqCount || !(value & (1u << i))) continue;  // bits past 101: RAZ/WI
    const int exception = kFirstIrqException + static_cast<int>(irq);
    switch (at->array) {
      // set_enabled() takes the interrupt number and adds 16 itself, whereas the pending calls
      // take the exception number. Mixing them up would hit an interrupt 16 places away.
      case kIser:
        nvic_.set_enabled(static_cast<int>(irq), true);
        break;
      case kIcer:
        nvic_.set_enabled(static_cast<int>(irq), false);
        break;
      case kIspr:
        nvic_.set_pending(exception);
        break;
      default:
        nvic_.clear_pending(exception);
        break;
    }
  }
}

// ---------------------------------------------------------------- SCB

void ScbRegisters::reset() {
  // Priorities, grouping and pending bits live in the Nvic and are not touched here.
  vtor_ = scr_ = shcsr_ = cpacr_ = 0;
  ccr_ = kCcrReset;
}

void ScbRegisters::fault(const char* code, const char* what, uint32_t offset) const {
  block_fault(context_, "SCB", code, what, offset);
}

uint32_t ScbRegisters::read(uint32_t offset, unsigned width) {
  // SHP starts at exception 4, so the byte at 0x23 belongs to 4 + 0x23 - 0x18 = 15, SysTick. The
  // end is exclusive because SHCSR follows directly at 0x24.
  if (offset >= kShp && offset < kShpEnd) {
    uint32_t v = 0;
    for (unsigned b = 0; b < width && offset + b < kShpEnd; ++b)
      v |= uint32_t{nvic_.system_priority(static_cast<int>(4 + offset - kShp + b))} << (8 * b);
    return v;
  }
  if (offset >= kCfsr && offset <= kAfsr && offset % 4 == 0) return 0;  // no fault has occurred
  switch (offset) {
    case kCpuid:
      return kCpuidValue;
    case kIcsr:
      return (nvic_.pending(kExceptionNmi) ? kIcsrNmiPendSet : 0) |
             (nvic_.pending(kExceptionSysTick) ? kIcsrPendStSet : 0);
    case kVtor:
      return vtor_;
    case kAircr:
      // The upper half reads as 0xFA05, not as the key a write needs, so firmware must replace it
      // before writing the word back. Grouping 3 reads as 0xFA050300.
      return (0xFA05u << 16) | (nvic_.priority_grouping() << 8);
    case kScr:
      return scr_;
    case kCcr:
      return ccr_;
    case kShcsr:
      return shcsr_;
    case kCpacr:
      return cpacr_;
    default:
      fault("unmodelled-register", "read", offset);
      return 0;
  }
}

void ScbRegisters::write(uint32_t offset, uint32_t value, unsigned width) {
  if (offset >= kShp && offset < kShpEnd) {
    for (unsigned b = 0; b < width && offset + b < kShpEnd; ++b)
      nvic_.set_system_priority(static_cast<int>(4 + offset - kShp + b), uint8_t(value >> (8 * b)));
    return;
  }
  // The fault status bits are write-1-to-clear; none is ever set.
  if (offset >= kCfsr && offset <= kAfsr && offset % 4 == 0) return;
  if (offset == kCpuid || (offset >= kFeatures && offset < kFeaturesEnd))
    return fault("read-only-register", "write", offset);
  switch (offset) {
    case kIcsr:
      return write_icsr(value);
    case kVtor:
      // The low seven bits are dropped, which keeps the table address a multiple of 128:
      // 0x08000123 is stored as 0x08000100.
      vtor_ = value & ~0x7Fu;
      return;
    case kAircr:
      return write_aircr(value);
    case kScr:
      // The value is stored even when it is reported, so firmware reads back what it wrote.
      if (value != 0) fault("unmodelled-feature", "sleep modes (SCR) at", offset);
      scr_ = value;
      return;
    case kCcr:
      ccr_ = value;
      return;
    case kShcsr:
      if (value != 0) fault("unmodelled-feature", "fault handler enables (SHCSR) at", offset);
      shcsr_ = value;
      return;
    case kCpacr:
      cpacr_ = value;
      return;
    default:
      fault("unmodelled-register", "write", offset);
  }
}

// The bits act independently and zeros do nothing. With both SysTick bits set, the clear runs last
// and wins. NMI can be pended here but not cleared.
void ScbRegisters::write_icsr(uint32_t value) {
  if (value & (kIcsrPendSvSet | kIcsrPendSvClr)) fault("unmodelled-feature", "PendSV in", kIcsr);
  if (value & kIcsrNmiPendSet) nvic_.set_pending(kExceptionNmi);
  if (value & kIcsrPendStSet) nvic_.set_pending(kExceptionSysTick);
  if (value & kIcsrPendStClr) nvic_.clear_pending(kExceptionSysTick);
}

void ScbRegisters::write_aircr(uint32_t value) {
  // The key is tested before anything else, so a refused write leaves the grouping as it was.
  if ((value >> 16) != kVectKey)
    return fault("locked-register", "AIRCR without VECTKEY at", kAircr);
  if (value & kAircrResetRequests) fault("unmodelled-feature", "reset requests in", kAircr);
  // The setter masks with 7, which removes the key: 0x05FA0300 gives grouping 3. This also happens
  // when a reset request was reported above.
  nvic_.set_priority_grouping(value >> 8);
}

}  // namespace sim

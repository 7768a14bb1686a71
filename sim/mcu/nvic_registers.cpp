/*
 * Turns bus accesses to the NVIC and SCB blocks into calls on the Nvic object that both work on.
 * Offsets, masks and reset values come from the chip facts at compile time, and static asserts
 * check the layout the decoding relies on. Enable, pending and active bits, priorities and
 * grouping live in Nvic, so a SysTick pended elsewhere shows in ICSR without a copy here;
 * ScbRegisters keeps only the words Nvic has no state for. Offsets the decoders reject are
 * reported through the context's fault(), and such a read returns 0.
 */
#include "nvic_registers.h"

#include <cstdio>

#include "g431_facts.h"

namespace sim {
namespace {

using chip_facts::field;

constexpr uint32_t nvic_offset(const char* reg) {
  return chip_facts::reg("NVIC", reg).offset;
}
constexpr uint32_t scb_offset(const char* reg) {
  return chip_facts::reg("SCB", reg).offset;
}
constexpr uint32_t scb_bits(const char* reg, const char* name) {
  return field("SCB", reg, name).mask();
}

// NVIC: four words of 32 interrupts cover the part's 102; the architecture's
// words 4..7 and the gaps between the arrays are not there.
constexpr uint32_t kIser = nvic_offset("ISER0"), kIcer = nvic_offset("ICER0"),
                   kIspr = nvic_offset("ISPR0"), kIcpr = nvic_offset("ICPR0"),
                   kIabr = nvic_offset("IABR0"), kIp = nvic_offset("IPR0");
// 102 interrupts round up to (102 + 31) / 32 = 4 words, although the stride leaves room for more.
constexpr uint32_t kArrayStride = kIcer - kIser, kImplementedWords = (kIrqCount + 31) / 32;
// bit_word() finds an array by dividing by the stride, which gives its first offset only while the
// arrays are evenly spaced.
static_assert(kIspr == kIcer + kArrayStride && kIcpr == kIspr + kArrayStride &&
              kIabr == kIcpr + kArrayStride && kIp > kIabr);
// One byte per interrupt, so the end falls inside a word: the last word holds the bytes of
// interrupts 100 and 101 only.
constexpr uint32_t kIpEnd = kIp + kIrqCount;

// SCB. The system handler priority bytes run from SHPR1 to the end of SHPR3;
// the feature registers from ID_PFR0 to the end of ID_ISAR4.
constexpr uint32_t kCpuid = scb_offset("CPUID"), kIcsr = scb_offset("ICSR"),
                   kVtor = scb_offset("VTOR"), kAircr = scb_offset("AIRCR"),
                   kScr = scb_offset("SCR"), kCcr = scb_offset("CCR"), kShp = scb_offset("SHPR1"),
                   kShpEnd = scb_offset("SHPR3") + 4, kShcsr = scb_offset("SHCSR"),
                   kCfsr = scb_offset("CFSR"), kAfsr = scb_offset("AFSR"),
                   kFeatures = scb_offset("ID_PFR0"), kFeaturesEnd = scb_offset("ID_ISAR4") + 4,
                   kCpacr = scb_offset("CPACR");
// system_handler_at() maps these bytes one to one onto Nvic's system priorities; a longer range
// would index past that array.
static_assert(kShpEnd - kShp == kFirstIrqException - kFirstSystemHandler);
constexpr uint32_t kCpuidValue = chip_facts::reg("SCB", "CPUID").reset;  // Cortex-M4 r0p1
constexpr uint32_t kIcsrNmiPendSet = scb_bits("ICSR", "NMIPENDSET"),
                   kIcsrPendSvSet = scb_bits("ICSR", "PENDSVSET"),
                   kIcsrPendSvClr = scb_bits("ICSR", "PENDSVCLR"),
                   kIcsrPendStSet = scb_bits("ICSR", "PENDSTSET"),
                   kIcsrPendStClr = scb_bits("ICSR", "PENDSTCLR");
constexpr chip_facts::FieldFact kVectKeyField = field("SCB", "AIRCR", "VECTKEY"),
                                kPrigroup = field("SCB", "AIRCR", "PRIGROUP");
constexpr uint32_t kVectKey = chip_facts::selection("SCB", "AIRCR", "VECTKEY", "KEY");
constexpr uint32_t kAircrResetRequests =
    scb_bits("AIRCR", "SYSRESETREQ") | scb_bits("AIRCR", "VECTCLRACTIVE");
// AIRCR reads its key field as 0xFA05 (VECTKEYSTAT), little endian, and PRIGROUP.
constexpr uint32_t kAircrRead = chip_facts::reg("SCB", "AIRCR").reset;
constexpr uint32_t kVtorWritable = scb_bits("VTOR", "TBLOFF");
constexpr uint32_t kCcrReset = chip_facts::reg("SCB", "CCR").reset;  // STKALIGN

// Which of the four bit arrays an offset lies in, and the word inside it.
struct BitWord {
  uint32_t array;  // offset of the array's first word
  uint32_t word;
};
// Only word-aligned offsets below the priority bytes are decoded. With a stride of 0x80, offset
// 0x104 is word 1 of the array at 0x100, while offset 0x90 would be word 4 of the array at 0x80
// and is rejected.
std::optional<BitWord> bit_word(uint32_t offset) {
  if (offset >= kIp || offset % 4 != 0) return std::nullopt;
  const uint32_t array = offset / kArrayStride * kArrayStride;
  const uint32_t word = (offset - array) / 4;
  if (word >= kImplementedWords) return std::nullopt;
  return BitWord{array, word};
}

// The exception whose priority byte lies at an offset of SHP.
int system_handler_at(uint32_t offset) {
  return kFirstSystemHandler + static_cast<int>(offset - kShp);
}

void block_fault(const SimContext& context, const char* block, const char* code, const char* what,
                 uint32_t offset) {
  // snprintf cuts a text that does not fit and still terminates it, so an overlong `what` would
  // lose the offset at its end.
  char text[64];
  std::snprintf(text, sizeof text, "%s %s offset 0x%02X", block, what, offset);
  context.fault(code, text);
}

// `test` selects which state is collected. Word 3 starts at interrupt 96, so only its bits 0 to 5
// can be set; the rest lie past 101 and read 0.
uint32_t bits_of(const Nvic& nvic, uint32_t word, bool (Nvic::*test)(int) const) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t irq = 32 * word + i;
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
    // Bytes are gathered little endian, so byte, halfword and word reads all work. A word read at
    // interrupt 100 takes two bytes and leaves the upper two 0.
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
    // ISER and ICER read back the same enable bits, just as ISPR and ICPR both read the pending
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
    for (unsigned b = 0; b < width && offset + b < kIpEnd; ++b)
      nvic_.set_irq_priority(static_cast<int>(offset - kIp + b), uint8_t(value >> (8 * b)));
    return;
  }
  const auto at = bit_word(offset);
  if (!at) return fault("unmodelled-register", "write", offset);
  if (at->array == kIabr) return fault("read-only-register", "IABR written at", offset);
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t irq = 32 * at->word + i;
    // Only 1 bits act, so one interrupt can be changed without reading the others first.
    if (irq >= kIrqCount || !(value & (1u << i))) continue;  // bits past 101: RAZ/WI
    const int exception = kFirstIrqException + static_cast<int>(irq);
    switch (at->array) {
      case kIser:
        nvic_.set_enabled(static_cast<int>(irq), true);
        break;
      case kIcer:
        // The pending bit is left alone, so an interrupt pended before or while it is disabled can
        // be taken once it is enabled again.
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
  vtor_ = chip_facts::reg("SCB", "VTOR").reset;
  scr_ = chip_facts::reg("SCB", "SCR").reset;
  shcsr_ = chip_facts::reg("SCB", "SHCSR").reset;
  cpacr_ = chip_facts::reg("SCB", "CPACR").reset;
  ccr_ = kCcrReset;
}

void ScbRegisters::fault(const char* code, const char* what, uint32_t offset) const {
  block_fault(context_, "SCB", code, what, offset);
}

uint32_t ScbRegisters::read(uint32_t offset, unsigned width) {
  if (offset >= kShp && offset < kShpEnd) {
    uint32_t v = 0;
    for (unsigned b = 0; b < width && offset + b < kShpEnd; ++b)
      v |= uint32_t{nvic_.system_priority(system_handler_at(offset + b))} << (8 * b);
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
      // The key field reads as 0xFA05 but has to be written as 0x05FA, so code that changes the
      // grouping must replace the key in the value it read.
      return kAircrRead | kPrigroup.place(nvic_.priority_grouping());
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
      nvic_.set_system_priority(system_handler_at(offset + b), uint8_t(value >> (8 * b)));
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
      // Bits outside the table offset field are dropped and read back as 0.
      vtor_ = value & kVtorWritable;
      return;
    case kAircr:
      return write_aircr(value);
    case kScr:
      // The value is still stored after the report, so a later read returns what was written.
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

// Each bit acts only when written as 1. The clear test comes last, so a write with both PENDSTSET
// and PENDSTCLR leaves SysTick not pending.
void ScbRegisters::write_icsr(uint32_t value) {
  if (value & (kIcsrPendSvSet | kIcsrPendSvClr)) fault("unmodelled-feature", "PendSV in", kIcsr);
  if (value & kIcsrNmiPendSet) nvic_.set_pending(kExceptionNmi);
  if (value & kIcsrPendStSet) nvic_.set_pending(kExceptionSysTick);
  if (value & kIcsrPendStClr) nvic_.clear_pending(kExceptionSysTick);
}

// The key is checked first, so a write without it changes nothing. 0x05FA0300 carries the key and
// sets the grouping to 3.
void ScbRegisters::write_aircr(uint32_t value) {
  if ((value & kVectKeyField.mask()) != kVectKeyField.place(kVectKey))
    return fault("locked-register", "AIRCR without VECTKEY at", kAircr);
  // A reset request is only reported; the grouping in the same write still applies.
  if (value & kAircrResetRequests) fault("unmodelled-feature", "reset requests in", kAircr);
  nvic_.set_priority_grouping((value & kPrigroup.mask()) >> kPrigroup.offset);
}

}  // namespace sim

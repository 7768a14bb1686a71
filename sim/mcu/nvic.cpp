#include "nvic.h"

namespace sim {
namespace {
constexpr uint32_t kIser = 0x000, kIcer = 0x080, kIspr = 0x100, kIcpr = 0x180, kIabr = 0x200,
                   kIp = 0x300;
constexpr uint32_t kIpEnd = kIp + kIrqCount;
constexpr uint32_t kScbCpuid = 0x00, kScbIcsr = 0x04, kScbVtor = 0x08, kScbAircr = 0x0C,
                   kScbCcr = 0x14, kScbShp = 0x18, kScbCpacr = 0x88;
constexpr uint32_t kVectKey = 0x05FA;
constexpr uint32_t kIcsrPendStSet = 1u << 26, kIcsrPendStClr = 1u << 25, kIcsrNmiPendSet = 1u << 31;
}  // namespace

void Nvic::reset() {
  *this = Nvic();
}

bool Nvic::enabled(int exception) const {
  if (exception >= kFirstIrqException) return enabled_.test(exception);
  return true;  // system exceptions the counter uses cannot be disabled
}

void Nvic::set_pending(int exception) {
  pending_.set(exception, true);
}

void Nvic::clear_pending(int exception) {
  pending_.set(exception, false);
}

uint8_t Nvic::priority_byte(int exception) const {
  if (exception >= kFirstIrqException) return irq_priority_[exception - kFirstIrqException];
  if (exception >= 4) return system_priority_[exception - 4];
  return 0;
}

int Nvic::group_priority(int exception) const {
  if (exception == kExceptionNmi) return -2;
  if (exception == kExceptionHardFault) return -1;
  return priority_byte(exception) >> (prigroup_ + 1);
}

int Nvic::execution_priority(bool primask) const {
  int level = kThreadPriority;
  active_.for_each([&](int e) {
    if (group_priority(e) < level) level = group_priority(e);
  });
  if (primask && level > 0) level = 0;
  return level;
}

std::optional<int> Nvic::next_to_take(bool primask) const {
  std::optional<int> best;
  if (pending_.empty()) return best;
  int best_priority = kThreadPriority;
  pending_.for_each([&](int e) {
    if (!enabled(e)) return;
    const int p = group_priority(e);
    if (p < best_priority) {  // strictly higher urgency; ties go to the lower number
      best = e;
      best_priority = p;
    }
  });
  if (best && best_priority >= execution_priority(primask)) best.reset();
  return best;
}

bool Nvic::any_pending_enabled() const {
  bool any = false;
  pending_.for_each([&](int e) { any = any || enabled(e); });
  return any;
}

void Nvic::activate(int exception) {
  clear_pending(exception);
  active_.set(exception, true);
}

void Nvic::deactivate(int exception) {
  active_.set(exception, false);
}

uint32_t Nvic::read_nvic(uint32_t offset, unsigned width) const {
  auto word_of = [&](const ExceptionSet& bits, uint32_t base) {
    const uint32_t first = (offset - base) / 4 * 32;
    uint32_t w = 0;
    for (uint32_t i = 0; i < 32; ++i) {
      const uint32_t irq = first + i;
      if (irq < kIrqCount && bits.test(kFirstIrqException + static_cast<int>(irq))) w |= 1u << i;
    }
    return w;
  };
  if (offset >= kIp && offset < kIpEnd) {
    uint32_t v = 0;
    for (unsigned b = 0; b < width && offset + b < kIpEnd; ++b)
      v |= uint32_t(irq_priority_[offset - kIp + b]) << (8 * b);
    return v;
  }
  if (offset < kIcer) return word_of(enabled_, kIser);
  if (offset < kIspr) return word_of(enabled_, kIcer);
  if (offset < kIcpr) return word_of(pending_, kIspr);
  if (offset < kIabr) return word_of(pending_, kIcpr);
  if (offset < kIp) return word_of(active_, kIabr);
  return 0;
}

void Nvic::write_nvic(uint32_t offset, uint32_t value, unsigned width) {
  auto apply = [&](ExceptionSet& bits, uint32_t base, bool set) {
    const uint32_t first = (offset - base) / 4 * 32;
    for (uint32_t i = 0; i < 32; ++i) {
      const uint32_t irq = first + i;
      if (irq >= kIrqCount || !(value & (1u << i))) continue;
      bits.set(kFirstIrqException + static_cast<int>(irq), set);
    }
  };
  if (offset >= kIp && offset < kIpEnd) {
    for (unsigned b = 0; b < width && offset + b < kIpEnd; ++b)
      irq_priority_[offset - kIp + b] = uint8_t(value >> (8 * b)) & 0xF0;
    return;
  }
  if (offset < kIcer) return apply(enabled_, kIser, true);
  if (offset < kIspr) return apply(enabled_, kIcer, false);
  if (offset < kIcpr) return apply(pending_, kIspr, true);
  if (offset < kIabr) return apply(pending_, kIcpr, false);
}

uint32_t Nvic::read_scb(uint32_t offset, unsigned width) const {
  if (offset >= kScbShp && offset < kScbShp + 12) {
    uint32_t v = 0;
    for (unsigned b = 0; b < width && offset + b < kScbShp + 12; ++b)
      v |= uint32_t(system_priority_[offset - kScbShp + b]) << (8 * b);
    return v;
  }
  switch (offset) {
    case kScbCpuid:
      return 0x410FC241;  // Cortex-M4 r0p1
    case kScbIcsr:
      return (pending(kExceptionNmi) ? kIcsrNmiPendSet : 0) |
             (pending(kExceptionSysTick) ? kIcsrPendStSet : 0);
    case kScbVtor:
      return scb_vtor_;
    case kScbAircr:
      return (0xFA05u << 16) | (prigroup_ << 8);
    case kScbCcr:
      return scb_ccr_;
    case kScbCpacr:
      return scb_cpacr_;
    default:
      return 0;
  }
}

void Nvic::write_scb(uint32_t offset, uint32_t value, unsigned width) {
  if (offset >= kScbShp && offset < kScbShp + 12) {
    for (unsigned b = 0; b < width && offset + b < kScbShp + 12; ++b)
      system_priority_[offset - kScbShp + b] = uint8_t(value >> (8 * b)) & 0xF0;
    return;
  }
  switch (offset) {
    case kScbIcsr:
      if (value & kIcsrNmiPendSet) set_pending(kExceptionNmi);
      if (value & kIcsrPendStSet) set_pending(kExceptionSysTick);
      if (value & kIcsrPendStClr) clear_pending(kExceptionSysTick);
      break;
    case kScbVtor:
      scb_vtor_ = value & ~0x7Fu;
      break;
    case kScbAircr:
      if ((value >> 16) == kVectKey)
        prigroup_ = (value >> 8) & 7;  // writes without the key are ignored
      break;
    case kScbCcr:
      scb_ccr_ = value;
      break;
    case kScbCpacr:
      scb_cpacr_ = value;
      break;
    default:
      break;
  }
}

}  // namespace sim

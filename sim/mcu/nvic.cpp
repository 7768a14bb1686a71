/*
 * Decides which exception the core takes next and whether it may interrupt the running code. An
 * exception is first pended, next_to_take() then picks the most urgent enabled one, and activate()
 * moves it from pending to active, where it raises the execution priority until deactivate()
 * removes it.
 */
#include "nvic.h"

namespace sim {

Nvic::Nvic() {
  reset();
}

void Nvic::reset() {
  enabled_ = pending_ = active_ = {};
  for (int e = 0; e < kFirstIrqException; ++e) enabled_.set(e, true);
  irq_priority_ = {};
  system_priority_ = {};
  prigroup_ = 0;
}

uint8_t Nvic::priority_byte(int exception) const {
  if (exception >= kFirstIrqException) return irq_priority_[exception - kFirstIrqException];
  if (exception >= kFirstSystemHandler) return system_priority_[exception - kFirstSystemHandler];
  return 0;
}

int Nvic::group_priority(int exception) const {
  if (exception == kExceptionNmi) return -2;
  if (exception == kExceptionHardFault) return -1;
  // PRIGROUP 3 shifts by 4, so byte 0x50 gives group 5; PRIGROUP 7 shifts by 8 and puts every such
  // exception in group 0.
  return priority_byte(exception) >> (prigroup_ + 1);
}

int Nvic::execution_priority(bool primask) const {
  int level = kThreadPriority;
  active_.for_each([&](int e) {
    if (group_priority(e) < level) level = group_priority(e);
  });
  // PRIMASK raises the level no further than 0, so NMI (-2) and HardFault (-1) still get through.
  if (primask && level > 0) level = 0;
  return level;
}

std::optional<int> Nvic::next_to_take(bool primask) const {
  std::optional<int> best;
  if (!any_pending_enabled()) return best;
  int best_priority = kThreadPriority;
  pending_.for_each([&](int e) {
    if (!enabled(e)) return;
    const int p = group_priority(e);
    if (p < best_priority) {  // strictly higher urgency; ties go to the lower number
      best = e;
      best_priority = p;
    }
  });
  // An exception of equal group priority does not pre-empt; it stays pending.
  if (best && best_priority >= execution_priority(primask)) best.reset();
  return best;
}

void Nvic::activate(int exception) {
  clear_pending(exception);
  active_.set(exception, true);
}

}  // namespace sim

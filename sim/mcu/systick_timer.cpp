// SysTick of the core (declared in timer.h). The down-counter is a function of
// the count of its clock's edges since an anchor: from the anchored value it
// counts to 0, and the edge after 0 reloads LOAD, so one period is LOAD + 1
// edges. COUNTFLAG and the exception come when the count goes from 1 to 0.
// Reset values: CTRL 0 (HCLK / 8 selected), LOAD 0, VAL 0. CALIB reads the 1 ms
// reference of HCLK / 8 at 170 MHz (21250), exact, no reference-clock flag.
#include "systick_timer.h"

#include <algorithm>
#include <memory>

#include "g431_facts.h"
#include "timer_edges.h"

namespace sim {
namespace {
constexpr uint32_t offset_of(const char* reg) {
  return chip_facts::reg("SysTick", reg).offset;
}
constexpr uint32_t ctrl_bit(const char* name) {
  return chip_facts::field("SysTick", "CTRL", name).mask();
}
constexpr uint32_t kCtrl = offset_of("CTRL"), kLoad = offset_of("LOAD"), kVal = offset_of("VAL"),
                   kCalib = offset_of("CALIB");
constexpr uint32_t kCtrlEnable = ctrl_bit("ENABLE"), kCtrlTickint = ctrl_bit("TICKINT"),
                   kCtrlClksource = ctrl_bit("CLKSOURCE"), kCtrlCountflag = ctrl_bit("COUNTFLAG");
constexpr uint32_t kCtrlWritable = chip_facts::writable_bits("SysTick", "CTRL");
constexpr uint32_t kValueMask = chip_facts::field("SysTick", "LOAD", "RELOAD").mask();
constexpr uint32_t kCalibValue = chip_facts::reg("SysTick", "CALIB").reset;
}  // namespace

struct SysTickTimer::State {
  State(const SimContext& context, ClockSignal& hclk)
      : context(context),
        core_clock(hclk),
        reference_clock(hclk, 8),
        wrap_event(context.events, [this] { catch_up(); }) {}

  bool enabled() const { return ctrl & kCtrlEnable; }
  const EdgeSource& source() const {
    return (ctrl & kCtrlClksource) ? static_cast<const EdgeSource&>(core_clock) : reference_clock;
  }
  uint64_t source_now() const { return source().edges_until(context.now(), EdgeKind::Rising); }

  uint32_t value_at(uint64_t source_count) const {
    if (!enabled() || source_count <= source_base) {
      return static_cast<uint32_t>(value_base);
    }
    const uint64_t edges = source_count - source_base;
    if (edges <= value_base) return static_cast<uint32_t>(value_base - edges);
    if (load == 0) return 0;
    const uint64_t after_zero = edges - value_base - 1;  // the first of them reloads
    return static_cast<uint32_t>(load - after_zero % (uint64_t{load} + 1));
  }
  // Source count of the next step from 1 to 0 after the anchor, if any.
  std::optional<uint64_t> next_zero() const {
    if (!enabled()) return std::nullopt;
    if (value_base > 0) return source_base + value_base;
    if (load == 0) return std::nullopt;
    return source_base + load + 1;
  }
  void anchor(uint64_t source_count, uint32_t value) {
    source_base = source_count;
    value_base = value;
  }
  void anchor_now() {
    const uint64_t now = source_now();
    anchor(now, value_at(now));
  }

  void catch_up() {
    for (auto zero = next_zero(); zero && *zero <= source_now(); zero = next_zero()) {
      anchor(*zero, 0);
      countflag = true;
      if (ctrl & kCtrlTickint) context.nvic.set_pending(kExceptionSysTick);
    }
    schedule();
  }
  void schedule() {
    const auto zero = next_zero();
    const auto due = zero ? source().time_of_edge(*zero, EdgeKind::Rising) : std::nullopt;
    wrap_event.reschedule(due);
  }
  void on_clock_change() {
    // A clock that counts from 0 again (power-on) goes on from the anchored value.
    source_base = std::min(source_base, source_now());
    schedule();
  }
  void write_ctrl(uint32_t value) {
    const uint32_t value_now = value_at(source_now());
    ctrl = value & kCtrlWritable;     // COUNTFLAG is read-only
    anchor(source_now(), value_now);  // the clock source may have changed
  }
  void reset() {
    wrap_event.cancel();
    ctrl = chip_facts::reg("SysTick", "CTRL").reset;
    load = chip_facts::reg("SysTick", "LOAD").reset;
    countflag = false;
    anchor(source_now(), 0);
  }

  const SimContext& context;
  ClockEdges core_clock;
  ClockEdges reference_clock;  // HCLK / 8
  uint32_t ctrl = 0;
  uint32_t load = 0;
  bool countflag = false;
  uint64_t source_base = 0;
  uint64_t value_base = 0;
  ScheduledEvent wrap_event;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

SysTickTimer::SysTickTimer(const SimContext& context, ClockSignal& hclk)
    : context_(context), clock_(hclk), state_(std::make_unique<State>(context, hclk)) {
  std::weak_ptr<bool> alive = state_->alive;
  State* state = state_.get();
  clock_.add_listener([alive, state](Picoseconds) {
    if (!alive.expired()) state->on_clock_change();
  });
}

SysTickTimer::~SysTickTimer() = default;

uint32_t SysTickTimer::read(uint32_t offset, unsigned) {
  State& s = *state_;
  s.catch_up();
  switch (offset) {
    case kCtrl: {
      const uint32_t value = s.ctrl | (s.countflag ? kCtrlCountflag : 0);
      s.countflag = false;  // cleared by reading
      return value;
    }
    case kLoad:
      return s.load;
    case kVal:
      return s.value_at(s.source_now());
    case kCalib:
      return kCalibValue;
    default:
      context_.fault("unmodelled-register", "SysTick offset " + std::to_string(offset));
      return 0;
  }
}

void SysTickTimer::write(uint32_t offset, uint32_t value, unsigned) {
  State& s = *state_;
  s.catch_up();
  switch (offset) {
    case kCtrl:
      s.write_ctrl(value);
      break;
    case kLoad:
      s.anchor_now();
      s.load = value & kValueMask;  // read at the next reload
      break;
    case kVal:
      // Any write clears the counter and COUNTFLAG; the next edge reloads.
      s.anchor(s.source_now(), 0);
      s.countflag = false;
      break;
    case kCalib:
      context_.fault("read-only-register", "SysTick CALIB written");
      return;
    default:
      context_.fault("unmodelled-register", "SysTick offset " + std::to_string(offset));
      return;
  }
  s.schedule();
}

void SysTickTimer::reset() {
  state_->reset();
}

}  // namespace sim

// The exact skips against small synthetic firmware programs that run on the
// controller model the way the host-compiled firmware does: an idle step
// entered with the program's frame, register reads made from that frame,
// interrupts whose handlers read too. Each program runs with the skips on and
// off; what it saw (every change of a value read, every handler run, where it
// stopped: each with its time and its board calls) must be the same, and the
// skips must have charged what they could. The timings sit on the grid of the
// reads (a read costs 625 ns at 16 MHz), so that a skipped read could land
// exactly on an event, on a change of a value or on the deadline.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "stm32g431.h"

namespace {

using sim::kMicrosecond;
using sim::kNanosecond;
using sim::Picoseconds;

constexpr Picoseconds kRead = 625 * kNanosecond;  // 10 cycles at HSI16
constexpr uint32_t kScratchBase = 0x40002000u;    // no model of the counter lies there
constexpr int kIrq = 55;                          // TIM7's line, priority 0

// A register that reads 0 until `step_at`, then 1, and claims each value stable
// up to its change.
class SteppingRegister final : public sim::Peripheral {
 public:
  explicit SteppingRegister(const sim::EventQueue& events) : events_(events) {}
  std::string name() const override { return "STEP"; }
  uint32_t read(uint32_t, unsigned) override { return value_at(events_.now()); }
  void write(uint32_t, uint32_t, unsigned) override {}
  void reset() override {}
  Picoseconds stable_until(uint32_t, unsigned, uint32_t value) const override {
    const Picoseconds now = events_.now();
    if (value != value_at(now)) return 0;
    return now < step_at ? step_at : sim::kNever;
  }
  Picoseconds step_at = sim::kNever;

 private:
  uint32_t value_at(Picoseconds t) const { return t < step_at ? 0u : 1u; }
  const sim::EventQueue& events_;
};

struct Seen {
  std::string what;
  Picoseconds time;
  uint64_t calls;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.what << "@" << s.time << "/" << s.calls;
}

struct Stopped {};  // the program's deadline came

// A controller, the stepping register on its bus, and the program's RAM and
// stack. An event pends kIrq (again after `period`, if set); its handler reads
// the register (and, when asked, counts in RAM).
class SyntheticFirmware {
 public:
  explicit SyntheticFirmware(bool skips)
      : mcu({.skips = {skips, skips}}), reg(mcu.events()), interrupt(mcu.events(), [this] {
          mcu.nvic().set_pending(sim::kFirstIrqException + kIrq);
          if (period > 0) interrupt.schedule(mcu.events().now() + period);
        }) {
    mcu.map(kScratchBase, 0x400, reg, {});
    mcu.nvic().set_enabled(kIrq, true);
    mcu.set_vector(sim::kFirstIrqException + kIrq, &SyntheticFirmware::handler);
    mcu.skips().set_firmware_memory(
        {std::as_bytes(std::span(ram)), {}, stack.data() + stack.size()});
    mcu.cpu().on_deadline([] { throw Stopped{}; });
    running = this;
  }
  ~SyntheticFirmware() { running = nullptr; }

  // Runs `program` until the deadline, from `start` (a time on the read grid).
  void run(Picoseconds start, Picoseconds deadline, const std::function<void()>& program) {
    mcu.cpu().advance_to(start);
    mcu.cpu().set_deadline(deadline);
    try {
      program();
    } catch (const Stopped&) {
      note("stopped");
    }
  }
  // A read of the register from the program's frame; a new value is noted.
  uint32_t read() { return read_from(program_frame()); }
  void idle_step() { mcu.idle_step(program_frame()); }
  void note(const std::string& what) { seen.push_back({what, mcu.now(), mcu.cpu().board_calls()}); }

  sim::Stm32g431 mcu;
  SteppingRegister reg;
  sim::ScheduledEvent interrupt;
  Picoseconds period = 0;
  std::array<uint32_t, 4> ram{};
  bool handler_counts = false;
  std::vector<Seen> seen;

 private:
  static void handler() {
    running->note("handler");
    running->read_from(running->stack.data() + 64);
    if (running->handler_counts) ++running->ram[1];
  }
  const void* program_frame() const { return stack.data() + 256; }
  uint32_t read_from(const void* frame) {
    const uint32_t value = mcu.read_cell(cell(), 4, frame);
    if (value != last_value_) note("read " + std::to_string(value));
    last_value_ = value;
    return value;
  }
  static void* cell() { return sim::AddressWindow::host_address(kScratchBase); }

  alignas(16) std::array<std::byte, 512> stack{};
  uint32_t last_value_ = 0;
  static inline SyntheticFirmware* running = nullptr;
};

// What a program saw with the skips on and off, and what the skips charged.
struct Runs {
  std::vector<Seen> with, without;
  sim::SkipCounts counts;
};

constexpr Picoseconds kStart = 1000 * kRead;

Runs run_both(const std::function<void(SyntheticFirmware&)>& setup,
              const std::function<void(SyntheticFirmware&)>& program, Picoseconds deadline) {
  Runs runs;
  for (const bool skips : {true, false}) {
    SyntheticFirmware firmware(skips);
    setup(firmware);
    firmware.run(kStart, deadline, [&] { program(firmware); });
    (skips ? runs.with : runs.without) = firmware.seen;
    if (skips) runs.counts = firmware.mcu.skips().counts();
    EXPECT_TRUE(firmware.mcu.log().faults().empty());
  }
  return runs;
}

// The idle loop: the step, then one read.
void fixed_loop(SyntheticFirmware& fw) {
  for (;;) {
    fw.idle_step();
    fw.read();
  }
}

// Where an interrupt or a change of the value read comes, measured from the
// start on the grid of the reads: exactly on a read, a picosecond either side.
struct Boundary {
  const char* name;
  int64_t offset;
};
const Boundary kBoundaries[] = {
    {"on a read", 0}, {"a picosecond before a read", -1}, {"a picosecond after a read", 1}};
constexpr Picoseconds kFar = 400 * kRead;

TEST(SkipMonitor, AnInterruptAtTheEndOfASkipIsTakenAtTheReadThatReachesIt) {
  for (const Boundary& b : kBoundaries) {
    SCOPED_TRACE(b.name);
    const Picoseconds at = kStart + kFar + b.offset;
    const Runs runs = run_both([at](SyntheticFirmware& fw) { fw.interrupt.schedule(at); },
                               fixed_loop, kStart + 2 * kFar);
    EXPECT_EQ(runs.with, runs.without);
    EXPECT_GT(runs.counts.passes, 300u) << "the wait before the interrupt is skipped";
  }
}

TEST(SkipMonitor, AValueThatChangesAtItsClaimsEndIsReadAtTheReadThatReachesIt) {
  for (const Boundary& b : kBoundaries) {
    SCOPED_TRACE(b.name);
    const Picoseconds at = kStart + kFar + b.offset;
    const Runs runs = run_both([at](SyntheticFirmware& fw) { fw.reg.step_at = at; }, fixed_loop,
                               kStart + 2 * kFar);
    EXPECT_EQ(runs.with, runs.without);
    ASSERT_EQ(runs.with.size(), 2u);
    EXPECT_EQ(runs.with[0].what, "read 1");
    EXPECT_GT(runs.counts.passes, 300u);
  }
}

TEST(SkipMonitor, TheDeadlineStopsAtTheSameRead) {
  for (const Boundary& b : kBoundaries) {
    SCOPED_TRACE(b.name);
    const Runs runs = run_both([](SyntheticFirmware&) {}, fixed_loop, kStart + kFar + b.offset);
    EXPECT_EQ(runs.with, runs.without);
    EXPECT_GT(runs.counts.passes, 300u);
  }
}

// A pass that counts in RAM never comes back to its state: nothing is skipped.
TEST(SkipMonitor, ACountedLoopRunsEveryPass) {
  const Runs runs = run_both([](SyntheticFirmware&) {},
                             [](SyntheticFirmware& fw) {
                               for (;;) {
                                 fw.idle_step();
                                 if (fw.read() == 0) ++fw.ram[0];
                                 if (fw.ram[0] == 300) fw.note("counted");
                               }
                             },
                             kStart + kFar);
  EXPECT_EQ(runs.with, runs.without);
  ASSERT_EQ(runs.with.size(), 2u);
  EXPECT_EQ(runs.counts.passes, 0u);
}

// Passes with an interrupt in them, every 7.3 us: one whose handler leaves the
// RAM as it was (the pass comes back to the fixed point), one whose handler
// counts (a new fixed point after each). Each interrupt is taken at its read.
TEST(SkipMonitor, PassesWithAnInterruptAreTakenAtTheirReads) {
  for (const bool handler_counts : {false, true}) {
    SCOPED_TRACE(handler_counts ? "the handler counts" : "the handler only reads");
    constexpr Picoseconds kPeriod = 7300 * kNanosecond;
    const Runs runs = run_both(
        [handler_counts](SyntheticFirmware& fw) {
          fw.handler_counts = handler_counts;
          fw.period = kPeriod;
          fw.interrupt.schedule(kStart + kPeriod);
        },
        fixed_loop, kStart + 100 * kPeriod);
    EXPECT_EQ(runs.with, runs.without);
    EXPECT_GE(runs.with.size(), 99u) << "a handler run every period";
    EXPECT_GT(runs.counts.passes, 500u);
  }
}

// A polling read with no idle step around it: the repeats up to the change or
// the interrupt are charged at once, the read that sees it runs.
TEST(SkipMonitor, APollingReadSeesTheChangeAndTheInterruptAtTheirReads) {
  for (const Boundary& b : kBoundaries) {
    SCOPED_TRACE(b.name);
    const Picoseconds at = kStart + kFar + b.offset;
    const Runs runs = run_both(
        [at](SyntheticFirmware& fw) {
          fw.interrupt.schedule(at - 100 * kRead);
          fw.reg.step_at = at;
        },
        [](SyntheticFirmware& fw) {
          while (fw.read() == 0) {
          }
          fw.note("done");
          fixed_loop(fw);
        },
        kStart + 2 * kFar);
    EXPECT_EQ(runs.with, runs.without);
    EXPECT_GT(runs.counts.polls, 300u);
  }
}

}  // namespace

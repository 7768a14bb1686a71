/*
 * Polls the board-call counter from a thread of its own every 50 ms and trips once it has stood
 * still beyond the limit.
 */
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

// The thread starts during construction, so thread_ must stay the last member: watch() uses the
// mutex and quit_ at once.
Watchdog::Watchdog(Stm32g431& controller, const FirmwareRunner& runner,
                   std::chrono::milliseconds limit)
    : controller_(controller), runner_(runner), limit_(limit), thread_([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::watch() {
  using Clock = std::chrono::steady_clock;
  uint64_t seen = controller_.cpu().board_calls();
  auto last_progress = Clock::now();
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return quit_; })) {
    const uint64_t calls = controller_.cpu().board_calls();
    // Time in which the instrument has the turn counts as progress, so a parked firmware never
    // trips.
    if (calls != seen || !runner_.firmware_running()) {
      seen = calls;
      last_progress = Clock::now();
    } else if (Clock::now() - last_progress > limit_) {
      trip();
    }
  }
}

void Watchdog::trip() const {
  const Cpu& cpu = controller_.cpu();
  std::fprintf(
      stderr,
      "watchdog: the firmware made no board call for %lld ms of wall time; simulated time %.6f s; "
      "last board call: %s %s\n",
      static_cast<long long>(limit_.count()), ps_to_seconds(cpu.now()),
      cpu.last_was_write() ? "write" : "read", controller_.describe(cpu.last_address()).c_str());
  std::fflush(stderr);
  // _Exit runs no destructors, which could wait for the stuck firmware thread.
  std::_Exit(3);
}

}  // namespace sim

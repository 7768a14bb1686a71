/*
 * Runs the firmware on its own thread, in strict turns with the caller. run_until() passes the
 * turn and blocks until the deadline callback, or the end of the firmware, passes it back. stop()
 * wakes a waiting firmware so that it unwinds by exception, then joins the thread.
 */
#include "firmware_runner.h"

namespace sim {

FirmwareRunner::FirmwareRunner(Cpu& cpu) : cpu_(cpu) {}

FirmwareRunner::~FirmwareRunner() {
  stop();
}

void FirmwareRunner::start(std::function<void()> firmware_entry) {
  stop();
  stopping_ = false;
  ended_ = false;
  cpu_.on_deadline([this] { hand_back_and_wait(); });
  thread_ = std::thread([this, entry = std::move(firmware_entry)] {
    to_firmware_.acquire();
    // False when stop() comes before the first run; the firmware is then never entered.
    if (!stopping_) {
      try {
        entry();
      } catch (const PowerOff&) {
        // Power removed: the firmware simply stops where it was.
      }
    }
    ended_ = true;
    firmware_turn_ = false;
    to_instrument_.release();
  });
}

void FirmwareRunner::hand_back_and_wait() {
  firmware_turn_ = false;
  to_instrument_.release();
  to_firmware_.acquire();
  if (stopping_) throw PowerOff{};
}

void FirmwareRunner::run_until(Picoseconds deadline) {
  if (!started() || ended_) return;
  cpu_.set_deadline(deadline);
  firmware_turn_ = true;
  to_firmware_.release();
  to_instrument_.acquire();
}

void FirmwareRunner::stop() {
  if (!started()) return;
  if (!ended_) {
    stopping_ = true;
    firmware_turn_ = true;
    to_firmware_.release();
    to_instrument_.acquire();
  }
  thread_.join();
  cpu_.on_deadline(nullptr);
}

}  // namespace sim

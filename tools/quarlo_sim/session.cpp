/*
 * Takes the instrument through one run. The constructor attaches the listeners and loads the
 * EEPROM before run() switches the power on. run() then enters a batch or a panel loop, and both
 * advance simulated time in short steps and look for a stop signal between them. A signal just
 * ends the loop, so the closing records, the power-off and the saved image follow as at the
 * planned end.
 */
#include "quarlo_sim/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "quarlo_sim/panel/front_panel.h"
#include "quarlo_sim/report.h"

namespace quarlo_sim {
namespace {
// The longest stretch simulated between two looks at the stop signal and the pseudo-terminal; a
// second of simulated time takes at least 100 steps.
constexpr sim::Picoseconds kStep = 10 * sim::kMillisecond;
}  // namespace

// SIGINT, SIGTERM and SIGHUP (the terminal closed) as a file descriptor to
// poll, blocked for the process: each ends the run as its planned end does.
class StopSignal {
 public:
  StopSignal() {
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigaddset(&mask_, SIGTERM);
    sigaddset(&mask_, SIGHUP);
    // A signalfd reports blocked signals; left unblocked, their default action would end the
    // process before the EEPROM image is saved.
    if (pthread_sigmask(SIG_BLOCK, &mask_, nullptr) != 0)
      throw std::runtime_error("cannot block signals");
    fd_ = signalfd(-1, &mask_, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  }
  ~StopSignal() { close(fd_); }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  // Looks without waiting and without reading the signal, so once raised it stays raised for later
  // calls.
  bool raised() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  sigset_t mask_;
  int fd_ = -1;
};

// plan_ is built before instrument_, which reads its configuration from the member because the
// parameter has been moved from.
Session::Session(RunPlan plan)
    : plan_(std::move(plan)), stop_(std::make_unique<StopSignal>()), instrument_(plan_.config) {
  if (!plan_.serial_out.empty()) {
    raw_ = std::fopen(plan_.serial_out.c_str(), "wb");
    if (raw_ == nullptr) throw std::system_error(errno, std::generic_category(), plan_.serial_out);
  }
  // The panel owns the terminal and shows the serial lines itself; records
  // then go nowhere.
  if (plan_.panel) {
    no_records_ = std::fopen("/dev/null", "w");
    if (no_records_ == nullptr)
      throw std::system_error(errno, std::generic_category(), "/dev/null");
  }
  records_ = std::make_unique<SerialRecords>(instrument_, plan_.panel ? no_records_ : stdout, raw_);
  if (plan_.traces.contains(Trace::Display))
    display_trace_ = std::make_unique<DisplayTrace>(instrument_, stdout);
  if (plan_.traces.contains(Trace::Keys))
    key_trace_ = std::make_unique<KeyTrace>(instrument_, stdout);
  if (!plan_.log.empty()) log_ = std::make_unique<ResultLog>(instrument_, plan_.log);
  if (plan_.serial_pty) {
    pty_ = std::make_unique<sim::SerialPty>(instrument_.serial(), plan_.pty_link);
    // On standard error, which keeps standard output for the records.
    std::fprintf(stderr, "quarlo-sim: serial port on %s\n", pty_->slave_path().c_str());
    std::fflush(stderr);
  }
  if (!plan_.eeprom_image.empty()) instrument_.eeprom().load_image(plan_.eeprom_image);
}

// Power goes off before the files close, since records_ still holds their pointers and is
// destroyed after this body.
Session::~Session() {
  instrument_.power_off();
  if (raw_ != nullptr) std::fclose(raw_);
  if (no_records_ != nullptr) std::fclose(no_records_);
}

void Session::run_batch(sim::Picoseconds end) {
  bool going = true;
  for (const auto& action : plan_.actions) {
    if (action.at > end || !going) break;
    // A stop signal on the way leaves this action and the later ones unapplied.
    going = run_to(action.at);
    if (going) action.apply(instrument_, stdout);
  }
  if (going) run_to(end);
}

void Session::run_panel(sim::Picoseconds end) {
  panel::FrontPanel front(instrument_, pty_.get());
  auto action = plan_.actions.begin();
  while (instrument_.now() < end && !stop_->raised() && front.handle_keys()) {
    if (pty_) pty_->pump();
    // While paused, simulated time stands still, but keys and the pseudo-terminal are still
    // served.
    if (!front.paused()) {
      // Stops at whatever comes first, so that key edges and actions take effect at their own
      // time. At 100 ms with an edge at 104 ms and an action at 107 ms, the steps end at 104 and
      // then 107 ms.
      sim::Picoseconds until = std::min({end, instrument_.now() + kStep, front.next_key_edge()});
      if (action != plan_.actions.end()) until = std::min(until, action->at);
      instrument_.run_to(until);
      instrument_.serial().take_received();
      front.apply_key_edges();
      for (; action != plan_.actions.end() && action->at <= instrument_.now(); ++action)
        action->apply(instrument_, no_records_);
    }
    front.wait_after_step();
  }
  front.draw();  // the screen that stays on the terminal
}

bool Session::run_to(sim::Picoseconds until) {
  using Clock = std::chrono::steady_clock;
  const auto wall_start = Clock::now();
  const sim::Picoseconds sim_start = instrument_.now();
  while (instrument_.now() < until) {
    if (stop_->raised()) return false;
    if (pty_) pty_->pump();
    // The last step is cut short to land on `until`: from 0 to 25 ms the stops are 10, 20 and 25
    // ms.
    instrument_.run_to(std::min(instrument_.now() + kStep, until));
    // The records and the pseudo-terminal took the bytes as they came; the host's
    // own copy would grow for as long as the program runs.
    instrument_.serial().take_received();
    if (plan_.realtime) {
      // Measured from the start of this call, not from the last step, so oversleeping does not add
      // up. A late step finds its time past and goes on without sleeping.
      const auto due =
          wall_start + std::chrono::nanoseconds((instrument_.now() - sim_start) / sim::kNanosecond);
      std::this_thread::sleep_until(due);
    }
  }
  return true;
}

// A bare run sends nothing, as no signal is on the inputs: it shows the display
// at its end and says what it was.
void Session::tell_what_was_run() {
  print_display(instrument_, stdout, timed_key("display", instrument_.now()));
  // Flushed so that the display appears above the message that refers to it.
  std::fflush(stdout);
  std::fprintf(stderr,
               "quarlo-sim: ran %.0f s of simulated time on the default board (10 MHz internal "
               "reference, 16x2 display, nothing on F1 or F2), so the counter sent no result; "
               "above is its display at the end. --f1 HZ puts a signal on F1, --report prints "
               "the state, --help lists every option.\n",
               sim::ps_to_seconds(instrument_.now()));
}

void Session::run() {
  instrument_.power_on();
  // Without a planned end the loops run until a stop signal, or a quit in the panel.
  const sim::Picoseconds end = plan_.end().value_or(sim::kNever);
  if (plan_.panel)
    run_panel(end);
  else
    run_batch(end);
  records_->print_unfinished_line();
  if (plan_.without_arguments) tell_what_was_run();
  if (plan_.report) print_report(instrument_, stdout);
  if (plan_.skip_counts) {
    const sim::SkipCounts& c = instrument_.skip_counts();
    std::fprintf(stderr,
                 "skips: %llu idle passes and %llu polling reads charged without running, %llu "
                 "idle steps run\n",
                 static_cast<unsigned long long>(c.passes),
                 static_cast<unsigned long long>(c.polls),
                 static_cast<unsigned long long>(c.idle_steps));
  }
  std::fflush(stdout);
  instrument_.power_off();
  // Saved here and not in the destructor, so a run left by an exception does not write the image.
  if (!plan_.eeprom_image.empty()) instrument_.eeprom().save_image(plan_.eeprom_image);
}

}  // namespace quarlo_sim

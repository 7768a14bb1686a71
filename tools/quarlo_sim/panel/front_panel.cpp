/*
 * Connects the terminal's keys, the instrument and the wall clock. Each key goes to the open
 * prompt or becomes a panel command; commands for the counter's keys only plan edges, which reach
 * the keypad when the instrument's time has come to them. A step that runs past next_key_edge()
 * therefore applies that edge late. Serial bytes arrive through a listener and fill the console by
 * whole lines.
 */
#include "quarlo_sim/panel/front_panel.h"

#include <stdexcept>

#include "quarlo_sim/serial_records.h"

namespace quarlo_sim::panel {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(50);
constexpr int kTab = '\t';
constexpr int kEscape = 27;

}  // namespace

// listener_ is the last member, so lines_ and console_, which its callback uses, exist before the
// first byte can come.
FrontPanel::FrontPanel(sim::Instrument& instrument, const sim::SerialPty* pty)
    : instrument_(instrument),
      screen_(instrument, pty),
      bench_(instrument),
      pacer_(instrument.now(), Pacer::Clock::now()),
      next_draw_(Pacer::Clock::now()),
      listener_(instrument.serial().add_listener([this](const sim::ReceivedByte& byte) {
        if (auto line = lines_.take(byte)) console_.add_line(escape_line(line->text));
      })) {}

// The callback holds `this`, so it has to go before the members it writes to.
FrontPanel::~FrontPanel() {
  instrument_.serial().remove_listener(listener_);
}

bool FrontPanel::handle_keys() {
  for (int key; !quit_ && (key = screen_.next_key()) >= 0;) take(key);
  // Runs after the waiting keys are read, so that a repeated letter among them extends its hold
  // before the hold is checked.
  keys_.release_stopped(Pacer::Clock::now(), instrument_.now());
  apply_key_edges();
  return !quit_;
}

void FrontPanel::apply_key_edges() {
  for (const CounterKeys::Edge& edge : keys_.take_due(instrument_.now())) {
    if (edge.down)
      instrument_.keypad().hold(edge.key);
    else
      instrument_.keypad().release(edge.key);
  }
}

void FrontPanel::wait_after_step() {
  using Clock = Pacer::Clock;
  pacer_.note(instrument_.now(), Clock::now());
  if (Clock::now() >= next_draw_) {
    draw();
    next_draw_ = Clock::now() + kRedraw;
  }
  const Clock::time_point until = paused() ? next_draw_ : pacer_.due(instrument_.now());
  // The body runs at least once, so keys are still looked at when `until` has passed, as it has in
  // a fast or lagging run.
  do {
    if (screen_.wait_for_key(until) && !handle_keys()) return;
  } while (Clock::now() < until);
}

void FrontPanel::draw() {
  screen_.draw({state_, console_, generator_prompt_, pacer_, keys_});
}

void FrontPanel::take(int key) {
  using Typing = PanelState::Typing;
  if (state_.typing != Typing::Panel) {
    type_in_prompt(key);
    return;
  }
  // Escape only closes the help; every other key acts as usual while the help is shown.
  if (state_.help && key == kEscape) {
    state_.help = false;
    return;
  }
  act(command_for(key));
}

void FrontPanel::type_in_prompt(int key) {
  using Typing = PanelState::Typing;
  const bool console = state_.typing == Typing::Console;
  // Tab leaves the console only. A half-typed console line is still there on return, while the
  // generator prompt is emptied.
  if (key == kEscape || (console && key == kTab)) {
    state_.typing = Typing::Panel;
    if (!console) generator_prompt_.clear();
    return;
  }
  if (console) {
    // Tests whether Enter was typed, not whether the line has text: an empty line is sent too.
    if (auto line = console_.type(key)) {
      instrument_.serial().send(*line);
      state_.last_action = "sent " + *line;
    }
    return;
  }
  if (auto line = generator_prompt_.type(key)) {
    // A refused line leaves its reason in last_action and closes the prompt like an accepted one;
    // it stays in the history, so g and then Up bring it back for correction. Exceptions of other
    // types pass through.
    try {
      state_.last_action = bench_.set(*line);
    } catch (const std::invalid_argument& e) {
      state_.last_action = e.what();
    }
    state_.typing = Typing::Panel;
  }
}

void FrontPanel::act(const PanelCommand& command) {
  using Kind = PanelCommand::Kind;
  using Typing = PanelState::Typing;
  // A letter is timed when it is taken, not when it was typed, so letters read in one go count as
  // the terminal's repeats.
  const auto wall = Pacer::Clock::now();
  switch (command.kind) {
    case Kind::Tap:
      keys_.type(command.key, wall, instrument_.now());
      break;
    case Kind::ToggleHold:
      keys_.toggle(command.key, wall, instrument_.now());
      break;
    case Kind::F1Up:
      state_.last_action = bench_.step_f1(10.0);
      break;
    case Kind::F1Down:
      state_.last_action = bench_.step_f1(0.1);
      break;
    case Kind::F1Toggle:
      state_.last_action = bench_.toggle_f1();
      break;
    case Kind::ExtToggle:
      state_.last_action = bench_.toggle_external();
      break;
    case Kind::PpsToggle:
      state_.last_action = bench_.toggle_receiver();
      break;
    case Kind::PpsFix:
      state_.last_action = bench_.toggle_fix();
      break;
    case Kind::PpsHoldover:
      state_.last_action = bench_.toggle_holdover();
      break;
    case Kind::PpsMiss:
      state_.last_action = bench_.miss_pulse();
      break;
    case Kind::PpsExtra:
      state_.last_action = bench_.add_pulse();
      break;
    case Kind::Generator:
      state_.typing = Typing::Generator;
      break;
    case Kind::Console:
      state_.typing = Typing::Console;
      break;
    case Kind::Pause:
      // Going on after a pause is always paced to wall time, even if the run was fast before.
      set_pace(paused() ? Pacer::Pace::RealTime : Pacer::Pace::Paused);
      break;
    case Kind::Fast:
      set_pace(pacer_.pace() == Pacer::Pace::Fast ? Pacer::Pace::RealTime : Pacer::Pace::Fast);
      break;
    case Kind::Help:
      state_.help = !state_.help;
      break;
    case Kind::Quit:
      quit_ = true;
      break;
    case Kind::None:
      break;
  }
}

void FrontPanel::set_pace(Pacer::Pace pace) {
  pacer_.set_pace(pace, instrument_.now(), Pacer::Clock::now());
  next_draw_ = Pacer::Clock::now();  // the new pace shows at once
}

}  // namespace quarlo_sim::panel

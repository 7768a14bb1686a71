// The F2 sources on PA15: a GPS receiver's 1-PPS pulses in every state and
// fault, seen as pin edges, and the square wave for the plain F2 reading.
#include "pps_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "f2_input.h"

namespace sim {
namespace {

// Runs a pulse-per-second source and a square wave on one port pin and compares edge times with
// expected picoseconds. The fixture's listener stamps each edge with the queue's time and sorts it
// into rises or falls. Tests configure the receiver, connect it and advance the queue, injecting
// faults between advances so that they shape the pulses still to come. The seed test asks for
// pulse times directly, and the fault cases build their own queue and port.
constexpr int kPin = F2Input::kPin;

class PpsReceiverTest : public ::testing::Test {
 protected:
  PpsReceiverTest() {
    gpioa.add_listener(1u << kPin,
                       [this](int, bool high) { (high ? rises : falls).push_back(events.now()); });
  }
  void run_until(Picoseconds t) { events.advance_to(t); }
  // Rising edges as seconds of error from the whole second nearest to each.
  std::vector<double> errors_s() const {
    std::vector<double> e;
    for (Picoseconds t : rises) {
      // Adding half a second before the integer division rounds to the nearest second: 3 s - 5 ns
      // becomes 3 s, an error of -5 ns. Subtracting as doubles keeps that sign even if the time
      // type is unsigned.
      const Picoseconds whole = (t + kSecond / 2) / kSecond * kSecond;
      e.push_back((static_cast<double>(t) - static_cast<double>(whole)) * 1e-12);
    }
    return e;
  }
  std::vector<Picoseconds> intervals() const {
    std::vector<Picoseconds> d;
    // Starting at 1 pairs each rise with the one before it; fewer than two rises give an empty
    // list.
    for (size_t i = 1; i < rises.size(); ++i) d.push_back(rises[i] - rises[i - 1]);
    return d;
  }

  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  GpioPort gpioa{context, 'A', 0, 0, 0};
  PpsReceiver receiver{gpioa, kPin, events, 11};
  std::vector<Picoseconds> rises, falls;
};

TEST_F(PpsReceiverTest, LockedPulsesComeAtWholeSecondsAndLast100ms) {
  receiver.configure({0.0, 0.0, 0.0});
  receiver.connect(true);
  // Stopping half a second after the tenth pulse lets its falling edge arrive too. There is no
  // pulse at time 0, so index i belongs to second i + 1.
  run_until(10 * kSecond + kSecond / 2);
  ASSERT_EQ(rises.size(), 10u);
  ASSERT_EQ(falls.size(), 10u);
  for (size_t i = 0; i < rises.size(); ++i) {
    EXPECT_EQ(rises[i], static_cast<Picoseconds>(i + 1) * kSecond);
    EXPECT_EQ(falls[i] - rises[i], PpsReceiver::kPulseWidth);
  }
}

// A receiver whose seconds fall a quarter second after the counter's: every
// locked pulse there, also the first after a fix regained either side of it.
TEST_F(PpsReceiverTest, LockedPulsesFallAtTheConfiguredPhase) {
  constexpr Picoseconds kQuarter = kSecond / 4;
  receiver.configure({.sawtooth_s = 0.0, .jitter_s = 0.0, .phase_s = 0.25});
  receiver.connect(true);
  run_until(3 * kSecond + kSecond / 2);
  receiver.lose_fix();
  // The fix is missing at 4.25 s, which drops that pulse. Locking at 5.1 s is still ahead of 5.25
  // s, so that one comes; locking at 7.3 s is just too late for 7.25 s, and the next is at 8.25 s.
  run_until(5 * kSecond + kSecond / 10);
  receiver.lock();
  run_until(6 * kSecond + kSecond / 10);
  receiver.lose_fix();
  run_until(7 * kSecond + 3 * kSecond / 10);
  receiver.lock();
  run_until(8 * kSecond + kSecond / 2);
  const std::vector<Picoseconds> expected = {1 * kSecond + kQuarter, 2 * kSecond + kQuarter,
                                             3 * kSecond + kQuarter, 5 * kSecond + kQuarter,
                                             8 * kSecond + kQuarter};
  EXPECT_EQ(rises, expected);
}

TEST_F(PpsReceiverTest, TimingErrorsStayWithinTheSawtoothAndTheJitter) {
  receiver.configure({10e-9, 5e-9, 0.0});
  receiver.connect(true);
  run_until(400 * kSecond + kSecond / 2);
  const std::vector<double> e = errors_s();
  ASSERT_EQ(e.size(), 400u);
  double sum = 0, sum2 = 0, worst = 0;
  for (double x : e) {
    sum += x;
    sum2 += x * x;
    worst = std::max(worst, std::abs(x));
  }
  const double mean = sum / e.size(), rms = std::sqrt(sum2 / e.size());
  // A sawtooth of +-10 ns alone is 5.8 ns rms; with 5 ns of jitter about 7.6 ns.
  EXPECT_LT(std::abs(mean), 1.5e-9);
  EXPECT_GT(rms, 6.5e-9);
  EXPECT_LT(rms, 8.8e-9);
  // The sawtooth's 10 ns limit plus five times the 5 ns jitter allows 35 ns for the worst of the
  // 400 pulses.
  EXPECT_LT(worst, 10e-9 + 5 * 5e-9);
}

TEST_F(PpsReceiverTest, TheSameSeedGivesTheSamePulsesWhenEverAskedFor) {
  receiver.configure({});
  // The twin shares the seed but sits on another pin, so equal times show that the pin plays no
  // part.
  PpsReceiver twin(gpioa, 3, events, 11), other(gpioa, 4, events, 12);
  twin.configure({});
  other.configure({});
  // The queue stays at 0 and pulse numbers are skipped, so a pulse's time must not depend on
  // having produced the earlier ones.
  for (uint64_t k : {1u, 2u, 77u, 3600u}) {
    EXPECT_EQ(receiver.rise_time(k), twin.rise_time(k)) << k;
    EXPECT_NE(receiver.rise_time(k), other.rise_time(k)) << k;
  }
}

TEST_F(PpsReceiverTest, FaultsShapeTheTrainOfPulses) {
  struct Case {
    const char* what;
    void (*fault)(PpsReceiver&);
    std::vector<Picoseconds> rises_after_3s;  // until 8.5 s
  };
  const Case cases[] = {
      {"one missing",
       [](PpsReceiver& r) { r.miss(1); },
       {5 * kSecond, 6 * kSecond, 7 * kSecond, 8 * kSecond}},
      {"a burst of three missing", [](PpsReceiver& r) { r.miss(3); }, {7 * kSecond, 8 * kSecond}},
      {"one extra",
       [](PpsReceiver& r) { r.send_extra(); },
       {3 * kSecond + kSecond / 2, 4 * kSecond, 5 * kSecond, 6 * kSecond, 7 * kSecond,
        8 * kSecond}},
      {"no fix", [](PpsReceiver& r) { r.lose_fix(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own timeline from 0, because the fault is placed at an absolute 3.2 s.
    EventQueue queue;
    SimContext ctx{queue, log, nvic};
    GpioPort port{ctx, 'A', 0, 0, 0};
    std::vector<Picoseconds> seen;
    port.add_listener(1u << kPin, [&](int, bool high) {
      // The strict comparison leaves out the normal pulse at 3 s. The next one due after the fault
      // is at 4 s, so miss(3) removes 4, 5 and 6 s.
      if (high && queue.now() > 3 * kSecond) seen.push_back(queue.now());
    });
    PpsReceiver r(port, kPin, queue, 5);
    r.configure({0.0, 0.0, 0.0});
    r.connect(true);
    queue.advance_to(3 * kSecond + kSecond / 5);
    c.fault(r);
    queue.advance_to(8 * kSecond + kSecond / 2);
    EXPECT_EQ(seen, c.rises_after_3s);
  }
}

TEST_F(PpsReceiverTest, RunningFreeDriftsAndLockingPutsThePulsesBackOnWholeSeconds) {
  receiver.configure({0.0, 0.0, 0.0});
  receiver.connect(true);
  run_until(2 * kSecond + kSecond / 2);
  receiver.run_free(2.0);
  run_until(12 * kSecond + kSecond / 2);
  const auto free_intervals = intervals();
  ASSERT_EQ(free_intervals.size(), 11u);
  // Running 2 ppm fast shortens the period by about 2 us, to 999998000004 ps.
  const double expected = 1e12 / (1.0 + 2e-6);
  // Interval 0 lies between two locked pulses and interval 1 spans the change to free running, so
  // the rate is checked from 2 on. The 1 ps tolerance covers rounding to whole picoseconds.
  for (size_t i = 2; i < free_intervals.size(); ++i)
    EXPECT_NEAR(static_cast<double>(free_intervals[i]), expected, 1.0) << i;
  EXPECT_FALSE(receiver.has_fix());

  receiver.lock();
  rises.clear();
  // Ten free periods have put the pulses about 20 us early; exact seconds here show that none of
  // it carries over.
  run_until(15 * kSecond + kSecond / 2);
  EXPECT_EQ(rises, (std::vector<Picoseconds>{13 * kSecond, 14 * kSecond, 15 * kSecond}));
  EXPECT_TRUE(receiver.has_fix());
}

TEST_F(PpsReceiverTest, SquareWaveOnF2HasItsRateAndTheReceiverLetsGo) {
  F2Input f2(gpioa, events, 3);
  f2.set_signal(F2Signal{1000.0, 0.0, 0.0});
  EdgeSignal* wave = gpioa.signal(kPin);
  ASSERT_NE(wave, nullptr);
  // Counting at two moments and subtracting cancels whatever came before 1 s: two seconds at 1000
  // Hz make 2000 rising edges. These queries leave the queue at 0, so the receiver below still
  // gives its pulse at 1 s.
  const uint64_t at_start = wave->edges_until(kSecond, EdgeKind::Rising);
  const uint64_t at_end = wave->edges_until(3 * kSecond, EdgeKind::Rising);
  EXPECT_EQ(at_end - at_start, 2000u);

  f2.connect_receiver({0.0, 0.0, 0.0});
  EXPECT_EQ(gpioa.signal(kPin), nullptr) << "one source at a time";
  rises.clear();
  run_until(2 * kSecond + kSecond / 2);
  EXPECT_EQ(rises, (std::vector<Picoseconds>{kSecond, 2 * kSecond}));
  f2.set_signal(std::nullopt);
  // Runs past the seconds at 3 and 4 s, where a receiver still connected would have added rises.
  run_until(5 * kSecond);
  EXPECT_EQ(rises.size(), 2u) << "the receiver was unplugged";
}

}  // namespace
}  // namespace sim

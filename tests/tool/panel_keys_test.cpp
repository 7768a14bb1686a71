// The counter's keys as the panel types them from a terminal's letters: taps
// that each count however fast they come, holds while the terminal repeats,
// and toggled holds; first as the edges planned, then as the codes the
// firmware takes from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument.h"
#include "quarlo_sim/panel/counter_keys.h"

namespace quarlo_sim::panel {
namespace {

using Clock = CounterKeys::Clock;
using sim::Key;

constexpr sim::Picoseconds ms(int64_t t) {
  return static_cast<sim::Picoseconds>(t) * sim::kMillisecond;
}

// What the user does at a moment (ms from the start, wall and simulated time alike).
struct Typed {
  int64_t at_ms;
  enum { Letter, Toggle, Nothing } what;
  Key key = Key::A;
};
using Script = std::vector<Typed>;

// Letters of `key` every `every_ms` from `from_ms` up to `to_ms`, as a terminal repeats.
Script repeated(Key key, int64_t from_ms, int64_t to_ms, int64_t every_ms = 30) {
  Script letters;
  for (int64_t t = from_ms; t <= to_ms; t += every_ms) letters.push_back({t, Typed::Letter, key});
  return letters;
}

Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Acts on one moment of a script as the panel does: the edges due are taken
// first (the keypad has them), stopped repeats let go, then the letter or toggle.
void act(CounterKeys& keys, const Typed& typed, std::vector<CounterKeys::Edge>& edges) {
  const auto wall = Clock::time_point{} + std::chrono::milliseconds(typed.at_ms);
  const sim::Picoseconds now = ms(typed.at_ms);
  for (const auto& edge : keys.take_due(now)) edges.push_back(edge);
  keys.release_stopped(wall, now);
  if (typed.what == Typed::Letter) keys.type(typed.key, wall, now);
  if (typed.what == Typed::Toggle) keys.toggle(typed.key, wall, now);
}

std::vector<CounterKeys::Edge> edges_of(const Script& script) {
  CounterKeys keys;
  std::vector<CounterKeys::Edge> edges;
  for (const Typed& typed : script) act(keys, typed, edges);
  for (const auto& edge : keys.take_due(sim::kNever)) edges.push_back(edge);
  return edges;
}

CounterKeys::Edge down(int64_t t, Key key = Key::A) {
  return {ms(t), key, true};
}
CounterKeys::Edge up(int64_t t, Key key = Key::A) {
  return {ms(t), key, false};
}

TEST(PanelCounterKeys, LettersAndTogglesPlanTheKeysEdges) {
  struct Case {
    const char* name;
    Script script;
    std::vector<CounterKeys::Edge> edges;
  };
  const Typed tick_1610{1610, Typed::Nothing};
  const std::vector<Case> cases = {
      {"a tap is 80 ms down", {{0, Typed::Letter}}, {down(0), up(80)}},
      {"taps 50 ms apart queue, each with 80 ms up before it",
       {{0, Typed::Letter}, {50, Typed::Letter}, {100, Typed::Letter}},
       {down(0), up(80), down(160), up(240), down(320), up(400)}},
      {"the terminal's repeat holds the key until 120 ms after the last letter",
       Script{{0, Typed::Letter}} + repeated(Key::A, 500, 1490) + Script{tick_1610},
       {down(0), up(80), down(500), up(1610)}},
      {"a toggle holds until toggled again",
       {{0, Typed::Toggle}, {1000, Typed::Toggle}},
       {down(0), up(1000)}},
      {"a toggle repeated by the terminal changes nothing",
       {{0, Typed::Toggle}, {30, Typed::Toggle}, {60, Typed::Toggle}},
       {down(0)}},
      {"a toggle during a tap keeps that press down",
       {{0, Typed::Letter}, {20, Typed::Toggle}, {300, Typed::Toggle}},
       {down(0), up(300)}},
      {"a toggle let go at once still lasts a tap",
       {{0, Typed::Toggle}, {50, Typed::Toggle}},
       {down(0), up(80)}},
      {"letters of a toggled key change nothing",
       Script{{0, Typed::Toggle}} + repeated(Key::A, 100, 400) + Script{{900, Typed::Toggle}},
       {down(0), up(900)}},
      {"a tap after a hold waits 80 ms up",
       repeated(Key::A, 0, 300) + Script{{420, Typed::Nothing}, {450, Typed::Letter}},
       {down(0), up(420), down(500), up(580)}},
      {"keys are apart",
       {{0, Typed::Letter, Key::A}, {10, Typed::Letter, Key::B}, {20, Typed::Toggle, Key::D}},
       {down(0, Key::A), down(10, Key::B), down(20, Key::D), up(80, Key::A), up(90, Key::B)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edges = edges_of(c.script);
    ASSERT_EQ(edges.size(), c.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(edges[i].at / sim::kMillisecond, c.edges[i].at / sim::kMillisecond);
      EXPECT_EQ(edges[i].key, c.edges[i].key);
      EXPECT_EQ(edges[i].down, c.edges[i].down);
    }
  }
}

TEST(PanelCounterKeys, TellsWhichHoldAKeyIsIn) {
  CounterKeys keys;
  std::vector<CounterKeys::Edge> edges;
  for (const Typed& typed : repeated(Key::B, 0, 90)) act(keys, typed, edges);
  act(keys, {0, Typed::Toggle, Key::C}, edges);
  EXPECT_EQ(keys.hold(Key::A), CounterKeys::Hold::None);
  EXPECT_EQ(keys.hold(Key::B), CounterKeys::Hold::Repeating);
  EXPECT_EQ(keys.hold(Key::C), CounterKeys::Hold::Toggled);
  act(keys, {300, Typed::Nothing}, edges);
  EXPECT_EQ(keys.hold(Key::B), CounterKeys::Hold::None) << "the letters stopped";
  EXPECT_EQ(keys.next_edge(), ms(300)) << "B's release, due now";
}

// The panel's keys on a running counter: the codes its firmware takes.
class PanelKeysOnTheCounter : public ::testing::Test {
 protected:
  static constexpr int64_t kStart_ms = 4000;  // measuring by then

  std::string codes_of(const Script& script, int64_t run_ms) {
    sim::InstrumentConfig config;
    config.f1 = sim::F1Signal{1e6};
    sim::Instrument counter(config);
    std::string codes;
    counter.on_key_taken([&codes](uint8_t code) { codes += char(code); });
    counter.power_on();
    counter.run_to(ms(kStart_ms));
    CounterKeys keys;
    std::vector<CounterKeys::Edge> ignored;
    auto next = script.begin();
    for (int64_t t = 0; t <= run_ms; t += 10) {
      for (; next != script.end() && next->at_ms <= t; ++next) {
        const auto wall = Clock::time_point{} + std::chrono::milliseconds(next->at_ms);
        keys.release_stopped(wall, counter.now());
        if (next->what == Typed::Letter) keys.type(next->key, wall, counter.now());
        if (next->what == Typed::Toggle) keys.toggle(next->key, wall, counter.now());
      }
      keys.release_stopped(Clock::time_point{} + std::chrono::milliseconds(t), counter.now());
      while (keys.next_edge() <= ms(kStart_ms + t + 10)) {
        counter.run_to(std::max(counter.now(), keys.next_edge()));
        for (const auto& edge : keys.take_due(counter.now())) {
          if (edge.down)
            counter.keypad().hold(edge.key);
          else
            counter.keypad().release(edge.key);
        }
      }
      counter.run_to(ms(kStart_ms + t + 10));
    }
    return codes;
  }
};

TEST_F(PanelKeysOnTheCounter, TapsFiftyMillisecondsApartEachGiveTheirCode) {
  EXPECT_EQ(codes_of({{0, Typed::Letter}, {50, Typed::Letter}, {100, Typed::Letter}}, 1000), "AAA");
  EXPECT_EQ(codes_of({{0, Typed::Letter, Key::D}}, 1000), "D") << "D comes on release";
}

TEST_F(PanelKeysOnTheCounter, AHoldLastsAsLongAsTheTerminalRepeats) {
  // The terminal's delay gives a tap first; the hold then repeats "a" every
  // 100 ms from 700 ms after its fresh "A" until the letters stop.
  const int64_t hold_ms = 2600 - 500;  // to 120 ms after the last letter at 2480
  const std::string codes =
      codes_of(Script{{0, Typed::Letter}} + repeated(Key::A, 500, 2480), 3500);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.substr(0, 2), "AA");
  const std::string repeats = codes.substr(2);
  EXPECT_EQ(repeats, std::string(repeats.size(), 'a'));
  EXPECT_NEAR(double(repeats.size()), double(hold_ms - 700) / 100, 1.0);
}

// The decoder's fresh "D" is taken at once (the menu acts on it at release);
// held 700 ms, the key gives the store code "X" as well.
TEST_F(PanelKeysOnTheCounter, AToggledHoldOfDLongerThan700MsGivesTheStoreCode) {
  EXPECT_EQ(codes_of({{0, Typed::Toggle, Key::D}, {1000, Typed::Toggle, Key::D}}, 2000), "DX");
  EXPECT_EQ(codes_of({{0, Typed::Toggle, Key::D}, {300, Typed::Toggle, Key::D}}, 1000), "D");
}

}  // namespace
}  // namespace quarlo_sim::panel

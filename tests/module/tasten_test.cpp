// The keys through their whole path: the keypad pulls the display data lines,
// the 1 ms tick samples them every 11 ms, the decoder debounces and repeats in
// 10 ms steps, and lese_taste hands the codes over ("D" on release). Observed
// as the codes that lese_taste returns, polled after every interrupt.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "inline_counter.h"

namespace modul {
namespace {

using sim::Key;

// Sampling (every 11 ms) and decoder steps (every 10 ms) come back to the same
// phase against each other every 110 ms. Presses spaced a whole number of those
// periods plus 0.5 ms therefore start at phases 0.5 ms apart against both.
constexpr Picoseconds kGemeinsamePeriode = 110 * kMillisecond;
constexpr Picoseconds kPhasenschritt = 500 * kMicrosecond;
constexpr int kPhasen = 220;  // 0.5 ms steps through the 110 ms: 20 per 11 ms sampling cycle
// A new line state counts 50 ms after the decoder step that first sees it; that
// step follows the change by up to one sampling and one decoder period.
constexpr Picoseconds kFruehestens = 50 * kMillisecond;
constexpr Picoseconds kSpaetestens = 71 * kMillisecond + kMillisecond;  // + one poll

struct Press {
  Key key;
  Picoseconds start;  // after the first press of the series
  Picoseconds duration;
};

// Codes that came in [from, to).
std::vector<KeyCode> between(const std::vector<KeyCode>& codes, Picoseconds from, Picoseconds to) {
  std::vector<KeyCode> result;
  for (const KeyCode& k : codes) {
    if (k.time >= from && k.time < to) result.push_back(k);
  }
  return result;
}

// A counter at rest, with `presses` planned from 20 ms on; returns the codes of
// `span` and the instant the series starts.
struct Series {
  std::vector<KeyCode> codes;
  Picoseconds start;
};

Series run_series(InlineCounter& counter, const std::vector<Press>& presses, Picoseconds span,
                  const std::function<void()>& between_polls = {}) {
  const Picoseconds start = counter.now() + 20 * kMillisecond;
  for (const Press& p : presses)
    counter.board().keypad().press_at(p.key, start + p.start, p.duration);
  Series s{counter.poll_keys(span + 20 * kMillisecond, between_polls), start};
  return s;
}

// One press of `key` for `duration` at each of kPhasen phases; a slot per press.
struct PhaseSweep {
  Picoseconds slot;
  std::vector<Press> presses;
};

PhaseSweep phase_sweep(Key key, Picoseconds duration, int phases = kPhasen) {
  const Picoseconds periods = (duration + 150 * kMillisecond) / kGemeinsamePeriode + 1;
  PhaseSweep sweep{periods * kGemeinsamePeriode + kPhasenschritt, {}};
  for (int i = 0; i < phases; ++i) sweep.presses.push_back({key, i * sweep.slot, duration});
  return sweep;
}

// ---------------------------------------------------------------- press length

struct LengthCase {
  int duration_ms;
  int codes;  // codes per press: 0, 1, or -1 for "depends on the phase"
};

class PressLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PressLength, ShortPressesGiveNothingLongOnesExactlyOneCodeAtEveryPhase) {
  const LengthCase& c = GetParam();
  InlineCounter counter;
  counter.start();
  const PhaseSweep sweep = phase_sweep(Key::A, c.duration_ms * kMillisecond);
  const Series s = run_series(counter, sweep.presses, kPhasen * sweep.slot);

  int with_code = 0;
  for (int i = 0; i < kPhasen; ++i) {
    const Picoseconds press = s.start + i * sweep.slot;
    const auto codes = between(s.codes, press, press + sweep.slot);
    SCOPED_TRACE("phase " + std::to_string(i) + " x 0.5 ms: \"" + codes_text(codes) + "\"");
    if (c.codes >= 0) {
      ASSERT_EQ(static_cast<int>(codes.size()), c.codes);
    } else {
      ASSERT_LE(codes.size(), 1u);
    }
    if (codes.empty()) continue;
    ++with_code;
    EXPECT_EQ(codes[0].code, 'A');
    EXPECT_GE(codes[0].time - press, kFruehestens);
    EXPECT_LE(codes[0].time - press, kSpaetestens);
  }
  if (c.codes < 0) {
    EXPECT_GT(with_code, 0) << "no phase let this press through";
    EXPECT_LT(with_code, kPhasen) << "every phase let this press through";
  }
  counter.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(Dauern, PressLength,
                         ::testing::Values(LengthCase{5, 0}, LengthCase{30, 0}, LengthCase{44, 0},
                                           LengthCase{55, -1}, LengthCase{66, 1},
                                           LengthCase{100, 1}, LengthCase{400, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.duration_ms) + "ms";
                         });

// ---------------------------------------------------------------- repeat, D and X

TEST(Tasten, HeldAGivesAThenEvery100msAFrom700msUntilRelease) {
  for (Picoseconds offset : {Picoseconds{0}, 3700 * kMicrosecond, 7300 * kMicrosecond}) {
    SCOPED_TRACE("offset " + std::to_string(offset / kMicrosecond) + " us");
    InlineCounter counter;
    counter.start();
    const Picoseconds hold = 1500 * kMillisecond;
    const Series s = run_series(counter, {{Key::A, offset, hold}}, 2 * kSecond);
    const std::string text = codes_text(s.codes);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text, "A" + std::string(text.size() - 1, 'a'));
    EXPECT_NEAR(s.codes[1].time - s.codes[0].time, 700 * kMillisecond, kMillisecond);
    for (size_t i = 2; i < s.codes.size(); ++i)
      EXPECT_NEAR(s.codes[i].time - s.codes[i - 1].time, 100 * kMillisecond, kMillisecond);
    const Picoseconds release = s.start + offset + hold;
    EXPECT_LE(s.codes.back().time, release + kSpaetestens);
    EXPECT_GE(s.codes.back().time + 100 * kMillisecond, release + kFruehestens);
    counter.expect_no_fault();
  }
}

TEST(Tasten, ShortDComesOnlyAfterRelease) {
  InlineCounter counter;
  counter.start();
  constexpr int kPhasenD = 22;
  const Picoseconds duration = 200 * kMillisecond;
  const PhaseSweep sweep = phase_sweep(Key::D, duration, kPhasenD);
  const Series s = run_series(counter, sweep.presses, kPhasenD * sweep.slot);
  for (int i = 0; i < kPhasenD; ++i) {
    const Picoseconds release = s.start + i * sweep.slot + duration;
    const auto codes = between(s.codes, release - duration, release - duration + sweep.slot);
    SCOPED_TRACE("phase " + std::to_string(i) + ": \"" + codes_text(codes) + "\"");
    ASSERT_EQ(codes_text(codes), "D");
    EXPECT_GE(codes[0].time - release, kFruehestens);
    EXPECT_LE(codes[0].time - release, kSpaetestens);
  }
  counter.expect_no_fault();
}

struct HoldCase {
  int hold_ms;
};

class HeldD : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HeldD, GivesOneXAt700msAndNothingMoreNorOnRelease) {
  InlineCounter counter;
  counter.start();
  const Series s =
      run_series(counter, {{Key::D, 0, GetParam().hold_ms * kMillisecond}}, 3500 * kMillisecond);
  ASSERT_EQ(codes_text(s.codes), "X");
  EXPECT_GE(s.codes[0].time - s.start, 700 * kMillisecond + kFruehestens);
  EXPECT_LE(s.codes[0].time - s.start, 700 * kMillisecond + kSpaetestens);
  counter.expect_no_fault();
}

INSTANTIATE_TEST_SUITE_P(Dauern, HeldD, ::testing::Values(HoldCase{800}, HoldCase{3000}),
                         [](const auto& info) {
                           return std::to_string(info.param.hold_ms) + "ms";
                         });

// ---------------------------------------------------------------- C and combinations

struct ComboCase {
  const char* name;
  std::vector<Press> presses;  // from the start of the series
  const char* codes;
};

class Kombinationen : public ::testing::TestWithParam<ComboCase> {};

TEST_P(Kombinationen, GiveTheirCodeOrNothing) {
  InlineCounter counter;
  counter.start();
  const Series s = run_series(counter, GetParam().presses, 2500 * kMillisecond);
  EXPECT_EQ(codes_text(s.codes), GetParam().codes);
  counter.expect_no_fault();
}

constexpr Picoseconds ms(int n) {
  return n * kMillisecond;
}

INSTANTIATE_TEST_SUITE_P(
    Tasten, Kombinationen,
    ::testing::Values(
        ComboCase{"HeldCGivesOneC", {{Key::C, 0, ms(1500)}}, "C"},
        ComboCase{"AAndBTogetherAreC", {{Key::A, 0, ms(300)}, {Key::B, 0, ms(300)}}, "C"},
        ComboCase{"DAndB", {{Key::D, 0, ms(1500)}, {Key::B, 0, ms(1500)}}, ""},
        ComboCase{"DAndA", {{Key::D, 0, ms(1500)}, {Key::A, 0, ms(1500)}}, ""},
        ComboCase{"AllThreeLines", {{Key::D, 0, ms(1500)}, {Key::C, 0, ms(1500)}}, ""},
        ComboCase{"AThenBReleasedGivesCThenA", {{Key::A, 0, ms(400)}, {Key::B, 0, ms(200)}}, "CA"},
        ComboCase{"CombinationOf30msBetweenAAndBGivesNoC",
                  {{Key::A, 0, ms(330)}, {Key::B, ms(300), ms(300)}},
                  "AB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tasten, PendingDComesAsSoonAsTheCombinationIsAccepted) {
  InlineCounter counter;
  counter.start();
  const Series s =
      run_series(counter, {{Key::D, 0, ms(600)}, {Key::A, ms(200), ms(400)}}, ms(1000));
  ASSERT_EQ(codes_text(s.codes), "D");
  EXPECT_GE(s.codes[0].time - s.start, ms(200) + kFruehestens);
  EXPECT_LE(s.codes[0].time - s.start, ms(200) + kSpaetestens);
  counter.expect_no_fault();
}

// ---------------------------------------------------------------- keys while writing

TEST(Tasten, KeysWorkWhileTheDisplayIsWrittenWithoutPause) {
  InlineCounter counter(with_display(sim::DisplaySize::Size16x2));
  counter.start();
  constexpr int kPhasenSchreiben = 22;
  const PhaseSweep sweep = phase_sweep(Key::B, ms(100), kPhasenSchreiben);
  std::vector<Press> presses = sweep.presses;
  const Picoseconds hold_at = kPhasenSchreiben * sweep.slot;
  presses.push_back({Key::A, hold_at, ms(1200)});
  const Series s =
      run_series(counter, presses, hold_at + ms(1500), [] { lcd_zeile1("0123456789ABCDEF"); });

  for (int i = 0; i < kPhasenSchreiben; ++i) {
    const Picoseconds press = s.start + i * sweep.slot;
    const auto codes = between(s.codes, press, press + sweep.slot);
    SCOPED_TRACE("phase " + std::to_string(i) + ": \"" + codes_text(codes) + "\"");
    ASSERT_EQ(codes_text(codes), "B");
    // Samples wait for a pause between two status reads: a few ticks at most.
    EXPECT_LE(codes[0].time - press, kSpaetestens + ms(5));
  }
  const auto held = between(s.codes, s.start + hold_at, s.start + hold_at + ms(1500));
  EXPECT_EQ(codes_text(held), "Aaaaaa");
  EXPECT_EQ(counter.board().display().rows()[0], "0123456789ABCDEF");
  counter.expect_no_fault();
}

}  // namespace
}  // namespace modul

// quarlo-sim as a user runs it: the program itself, its standard output and its
// exit status. The result log, the traces, the settings in the report, the
// EEPROM image, the serial records, the references and the image core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tool_run.h"

namespace {

using namespace tool_test;

// The display records grouped into screens: the rows printed at one time,
// without the bars around them.
struct Screen {
  double time;
  std::vector<std::string> rows;
};

// Rows join the screen at the back of the list only while their time is exactly equal to its time,
// so the records must come in printed order. Two refreshes with the same time would end up as one
// screen with the rows of both.
std::vector<Screen> screens(const std::vector<Record>& records) {
  std::vector<Screen> out;
  for (const Record& r : records) {
    if (r.kind != "display") continue;
    if (out.empty() || out.back().time != r.time) out.push_back({r.time, {}});
    // The length test comes first because front() and back() need a non-empty string, and because
    // a lone bar would otherwise count as both ends.
    const bool framed = r.value.size() >= 2 && r.value.front() == '|' && r.value.back() == '|';
    EXPECT_TRUE(framed) << r.value;
    // A row without its bars fails the test above but does not stop the grouping; it is left out,
    // so the screen then has a row too few.
    if (framed) out.back().rows.push_back(r.value.substr(1, r.value.size() - 2));
  }
  return out;
}

// ---------------------------------------------------------------- result log

// The fields of a CSV line; quoted fields with doubled quotes.
std::vector<std::string> csv_fields(const std::string& line) {
  // Starting with one empty field makes a line without a comma one field, and a comma at the end
  // of a line yields an empty last field. The log needs the latter: a row without a true_hz still
  // counts nine fields.
  std::vector<std::string> fields(1);
  bool quoted_field = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The doubled quote must be tested before the single one, which would otherwise close the
    // field. For "a""b" the first quote opens, the pair in the middle adds one quote character,
    // the last one closes, and the field is a"b.
    if (quoted_field && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      // Steps over the second quote of the pair; the loop's own increment steps over the first.
      ++i;
    } else if (c == '"') {
      // A quote on its own only switches the state and is not part of the value. While the state
      // is on, commas belong to the field, which keeps a text such as 1,0000000 MHz in one piece.
      quoted_field = !quoted_field;
    } else if (c == ',' && !quoted_field) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// One data row of the log. The members are grouped by type and do not follow the column order, so
// the initializer in read_log has to be changed together with them.
struct LogRow {
  double time;
  std::string input, unit, text, mode, clock;
  double value, clock_hz;
  std::optional<double> true_hz;
};

// Reads the whole log. A file that cannot be opened leaves the first line empty, so the header
// check fails and the caller gets no rows. The checks are EXPECT and not ASSERT because an ASSERT
// can't be used in a function that returns a value.
std::vector<LogRow> read_log(const std::string& path) {
  std::vector<LogRow> rows;
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz");
  while (std::getline(file, line)) {
    const auto f = csv_fields(line);
    EXPECT_EQ(f.size(), 9u) << line;
    // The size check above does not end the loop body by itself; without this step a short line
    // would be indexed past its last field.
    if (f.size() != 9) continue;
    // The columns are reordered here into the order of the members: column 2, the value, comes
    // after the five strings. std::stod throws on a field without a number, so only true_hz, which
    // may be empty, is tested first.
    rows.push_back({std::stod(f[0]), f[1], f[3], f[4], f[5], f[6], std::stod(f[2]), std::stod(f[7]),
                    f[8].empty() ? std::nullopt : std::optional(std::stod(f[8]))});
  }
  return rows;
}

// Keeps the order of the log, so front() and back() of the outcome are the first and the last
// result of that input.
std::vector<LogRow> rows_of(const std::vector<LogRow>& rows, const std::string& input) {
  std::vector<LogRow> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [&](const LogRow& r) { return r.input == input; });
  return out;
}

TEST(QuarloSimLog, EveryResultOfBothInputsIsARowWithItsTruth) {
  TempFile log;
  // F1 moves from 1 MHz + 0.5 ppm to 2 MHz at 6 s; the result after it spans both.
  const ToolRun run = quarlo_sim({"--seconds", "10", "--f1", "1000000,0.5", "--f2", "1000", "--at",
                                  "6:f1:2000000", "--log", log.path()});
  ASSERT_EQ(run.status, 0);
  const auto rows = read_log(log.path());
  const auto f1 = rows_of(rows, "F1");
  const auto f2 = rows_of(rows, "F2");
  // Ten seconds give room for several results per input; five is a lower bound that leaves time
  // for the start-up and also makes front() and back() below valid.
  ASSERT_GE(f1.size(), 5u);
  ASSERT_GE(f2.size(), 5u);
  EXPECT_EQ(f1.size() + f2.size(), rows.size()) << "only F1 and F2 rows";
  for (size_t i = 1; i < f1.size(); ++i)
    EXPECT_GT(f1[i].time - f1[i - 1].time, 0.5) << "one row per result, not one per line";
  for (const LogRow& r : rows) {
    SCOPED_TRACE(r.text);
    // ASSERT, because the optional is dereferenced in the lines below.
    ASSERT_TRUE(r.true_hz);
    // F1 rows from 6.0 s to 7.5 s are exempt: a gate that was open at the step has counted both
    // frequencies, and its mean fits neither truth. F2 does not change and is held to 1 ppm
    // throughout.
    if (r.input == "F2" || r.time < 6.0 || r.time > 7.5)
      EXPECT_NEAR(r.value, *r.true_hz, *r.true_hz * 1e-6) << "at " << r.time;
    EXPECT_EQ(r.mode, "4");
    EXPECT_EQ(r.clock, "int");
    // Two percent is 3.4 MHz, so 166.6 MHz to 173.4 MHz passes. The time base of 166666666.67 Hz
    // that the report test expects lies just inside this band; a tighter one would shut it out.
    EXPECT_NEAR(r.clock_hz, 170e6, 170e6 * 0.02);
  }
  EXPECT_EQ(f1.front().unit, "MHz");
  // 0.5 ppm of 1 MHz is 0.5 Hz, which is the last of the eight digits shown. The truth below is
  // therefore 1000000.5.
  EXPECT_EQ(f1.front().text, "1.0000005 MHz");
  EXPECT_DOUBLE_EQ(*f1.front().true_hz, 1000000.5);
  // The step names a frequency without a ppm part, and the earlier 0.5 ppm does not carry over:
  // 2000001 would fail here.
  EXPECT_DOUBLE_EQ(*f1.back().true_hz, 2e6);
  EXPECT_EQ(f2.front().unit, "kHz");
  EXPECT_DOUBLE_EQ(*f2.front().true_hz, 1000.0);
}

// The serial records' texts, in order.
std::vector<std::string> serial_texts(const ToolRun& run) {
  // The first and the last character of a record's value are taken to be its bars and are dropped,
  // so this suits runs whose lines were finished when the run ended.
  std::vector<std::string> texts;
  for (const Record& r : timed_records(run))
    if (r.kind == "serial") texts.push_back(r.value.substr(1, r.value.size() - 2));
  return texts;
}

TEST(QuarloSimLog, AResultCutByTheDisplaysWidthIsTakenWholeFromItsSerialLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* input;
    bool logged;  // else left out: the serial line sends another value
  };
  // Twelve digits are 17 characters: the 16 columns end in "kH" or "MH".
  const std::vector<Case> cases{
      {"F1 frequency", {"--f1", "1000000", "--at", "1:send:.12E"}, "F1", true},
      {"F1 frequency alone, in the second row",
       {"--f1", "1000000", "--at", "1:send:.12E", "--at", "5:key:A"},
       "F1",
       true},
      {"F2 frequency, sent with .4R",
       {"--lcd", "16x4", "--f2", "1000", "--at", "1:send:.12F.4R"},
       "F2",
       true},
      {"F1 frequency, the period sent", {"--f1", "1000000", "--at", "1:send:.12E.2R"}, "F1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile log;
    std::vector<std::string> args = {"--seconds", "9", "--log", log.path()};
    // The case's arguments are appended to the common ones, so a case can add several --at actions
    // of its own.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = quarlo_sim(args);
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto rows = rows_of(read_log(log.path()), c.input);
    const char* said = c.logged ? "takes the whole value from the text sent on the serial line"
                                : "the serial line sent no text of it, so it is not logged";
    const size_t cut = run.errors.find("the display's width cut");
    EXPECT_NE(cut, std::string::npos) << run.errors;
    // Searching again from one character behind the first hit proves that the notice is given once
    // per run and not once per result. If there was no first hit, npos + 1 wraps to 0 and the
    // search simply fails again.
    EXPECT_EQ(run.errors.find("the display's width cut", cut + 1), std::string::npos) << "once";
    EXPECT_NE(run.errors.find(said), std::string::npos) << run.errors;
    // The period was sent in place of the cut frequency, so there is no text to complete it from.
    // No row may appear, and the checks on rows are skipped.
    if (!c.logged) {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    ASSERT_GE(rows.size(), 2u);
    const std::vector<std::string> sent = serial_texts(run);
    for (const LogRow& r : rows) {
      SCOPED_TRACE(r.text);
      // Counts only the digits and the point, so the blank and the unit do not matter:
      // 1.00000000000 MHz has 12 digits and one point, 13 in all.
      EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '.') +
                    std::count_if(r.text.begin(), r.text.end(), ::isdigit),
                13)
          << "twelve digits and the point";
      // A match at position 0 is enough, so the serial line may go on after the value; a text
      // found further inside the line does not count.
      EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                             [&](const std::string& line) { return line.find(r.text) == 0; }),
                sent.end())
          << "a text the serial line sent";
      // The truth is logged as a frequency even for a period. A unit ending in s, such as us, is
      // compared with the reciprocal, while MHz and kHz end in z and use the frequency itself.
      const double truth = r.unit.ends_with("s") ? 1.0 / *r.true_hz : *r.true_hz;
      EXPECT_NEAR(r.value, truth, truth * 1e-8);
    }
  }
}

// The menu holds the value lines from 5 s on: the results still sent are rows.
TEST(QuarloSimLog, AResultSentWhileTheMenuHoldsTheDisplayIsARow) {
  TempFile log;
  const ToolRun run = quarlo_sim({"--seconds", "12", "--f1", "1000000", "--at", "5:key:D", "--at",
                                  "11.5:display", "--log", log.path()});
  ASSERT_EQ(run.status, 0) << run.errors;
  // Proves that the menu is still on the display shortly before the end. Without this the rows
  // checked below could come from a display that shows values as usual.
  ASSERT_NE(run.output.find("display@11.500000=|   Eingang F1   |"), std::string::npos)
      << "the menu is open";
  const auto rows = read_log(log.path());
  ASSERT_GE(rows.size(), 7u);
  // A row this late can't stem from the time before the menu was opened at 5 s.
  EXPECT_GT(rows.back().time, 11.0);
  // A lost result would show as a gap of about 2 s, a doubled one as a gap near 0.
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_NEAR(rows[i].time - rows[i - 1].time, 1.0, 0.01) << "one row per result, none lost";
  const std::vector<std::string> sent = serial_texts(run);
  for (const LogRow& r : rows) {
    EXPECT_EQ(r.text, "1.0000000 MHz");
    EXPECT_EQ(r.value, 1e6);
  }
  // Together with the spacing above this ties the log to the serial line: no result sent lacks its
  // row, and no row was made without one.
  EXPECT_EQ(rows.size(), sent.size()) << "a row for every result sent";
}

// With the MHz-only setting, the zero in front of the point is a blank.
TEST(QuarloSimLog, AnMhzOnlyReadingBelowOneMegahertzIsLogged) {
  const TempFile image;
  // This run only creates the image; its settings are the defaults, which the test then changes in
  // a single byte.
  ASSERT_EQ(quarlo_sim({"--seconds", "3", "--eeprom", image.path()}).status, 0);
  std::string bytes = file_contents(image.path());
  // Makes the write to byte 141 valid and catches an image of another layout size.
  ASSERT_EQ(bytes.size(), 256u);
  bytes[141] = 1;  // nur_MHz
  struct Case {
    const char* hz;
    const char* text;
    double value;
  };
  for (const Case& c : {Case{"500000", ".50000000 MHz", 5e5}, Case{"50000", ".05000000 MHz", 5e4},
                        Case{"2500000", "2.5000000 MHz", 2.5e6}}) {
    SCOPED_TRACE(c.hz);
    // The image is written anew for each frequency, since a run can save to it; so no case
    // inherits what the previous one left. The stream is a temporary and is closed at the end of
    // the statement, before the simulator opens the file.
    std::ofstream(image.path(), std::ios::binary | std::ios::trunc) << bytes;
    TempFile log;
    const ToolRun run =
        quarlo_sim({"--seconds", "7", "--f1", c.hz, "--eeprom", image.path(), "--log", log.path()});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto rows = read_log(log.path());
    ASSERT_GE(rows.size(), 2u);
    // The last row is taken, as it is the one furthest from the start-up.
    EXPECT_EQ(rows.back().text, c.text);
    EXPECT_EQ(rows.back().unit, "MHz");
    EXPECT_DOUBLE_EQ(rows.back().value, c.value);
  }
}

// One way of writing a result and what the log must make of it. The value is in Hz or seconds
// whatever the form of the text: 1.0000000 us is logged as 1e-6.
struct LogFormatCase {
  const char* what;
  std::vector<std::string> actions;
  const char* unit;
  const char* text;
  double value;
};

TEST(QuarloSimLog, TakesTheValueFromEveryFormAndFunction) {
  for (const LogFormatCase& c : std::vector<LogFormatCase>{
           {"exponent", {"2:send:.1Y"}, "E+6", "1.0000000E+6", 1e6},
           {"decimal comma", {"2:send:.2Y"}, "MHz", "1,0000000 MHz", 1e6},
           {"frequency only", {"5:key:A"}, "MHz", "1.0000000 MHz", 1e6},
           {"period only", {"5:key:A", "5.5:key:A"}, "us", "1.0000000 us", 1e-6},
           {"period in the exponent form",
            {"2:send:.1Y", "5:key:A", "5.5:key:A"},
            "E-6",
            "1.0000000E-6",
            1e-6},
       }) {
    SCOPED_TRACE(c.what);
    TempFile log;
    std::vector<std::string> args = {"--seconds", "8", "--f1", "1000000", "--log", log.path()};
    // Every action needs its own --at in front of it; the order in the case is kept.
    for (const std::string& action : c.actions) args.insert(args.end(), {"--at", action});
    ASSERT_EQ(quarlo_sim(args).status, 0);
    const auto rows = read_log(log.path());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().unit, c.unit);
    EXPECT_EQ(rows.back().text, c.text);
    // The tolerance scales with the value, so the same line serves 1e6 Hz, with 1 Hz of room, and
    // 1e-6 s, with 1e-12 s.
    EXPECT_NEAR(rows.back().value, c.value, c.value * 1e-6);
  }
}

// ---------------------------------------------------------------- traces

TEST(QuarloSimTrace, DisplayShowsEveryChangeOfTheStartUpScreensInOrderWithTheirTimes) {
  const ToolRun run = quarlo_sim({"--seconds", "4.5", "--trace", "display", "--at", "4:display"});
  ASSERT_EQ(run.status, 0);
  std::vector<Screen> traced;
  std::optional<Screen> at_action;
  for (const Screen& s : screens(timed_records(run))) {
    // The display action prints the rows at 4 s once more, unchanged.
    if (s.time == 4.0 && !at_action) {
      // Only the first screen at 4 s is set aside. It has to stay out of the traced list, because
      // its rows equal those of the screen before it and the check for changes below would fail.
      at_action = s;
      continue;
    }
    traced.push_back(s);
  }
  ASSERT_TRUE(at_action);
  ASSERT_FALSE(traced.empty());
  for (size_t i = 1; i < traced.size(); ++i) {
    EXPECT_GT(traced[i].time, traced[i - 1].time) << "screen " << i;
    // The trace should print a screen only when something on it changed, so two neighbours with
    // the same rows are an error.
    EXPECT_NE(traced[i].rows, traced[i - 1].rows) << "screen " << i << " is no change";
  }

  // A screen that must turn up in the trace, with the window of time in which it has to appear.
  struct Expected {
    std::vector<std::string> rows;
    double earliest, latest;  // s
  };
  const Expected expected[] = {
      {{"      vesk      ", "QUARLO-G431 V1.4"}, 0.1, 0.5},
      {{"      STOPP!    ", "  Referenz fehlt"}, 2.1, 2.5},
      {{"int-Ref. erkannt", "10.00000000 MHz "}, 2.1, 2.5},
  };
  // The expected screens are matched as a subsequence: next moves on only when its screen is
  // found. Other screens may stand between them, but a swapped pair leaves next short of the end.
  size_t next = 0;
  std::vector<double> shown;
  for (const Screen& s : traced) {
    if (next < std::size(expected) && s.rows == expected[next].rows) {
      shown.push_back(s.time);
      EXPECT_GE(s.time, expected[next].earliest) << expected[next].rows[0];
      EXPECT_LE(s.time, expected[next].latest) << expected[next].rows[0];
      ++next;
    }
  }
  // The message indexes expected with next. That is valid because the text after an assertion is
  // evaluated only when it fails, and next is then smaller than the size. Passing here also means
  // that shown holds an entry for the splash.
  ASSERT_EQ(next, std::size(expected))
      << "screen missing or out of order: " << expected[next].rows[0];
  // The splash stays 2 s: the first change after it comes no earlier.
  const auto after_splash = std::find_if(traced.begin(), traced.end(),
                                         [&](const Screen& s) { return s.time > shown[0]; });
  ASSERT_NE(after_splash, traced.end());
  // Both bounds matter: a change earlier than 2.0 s cuts the splash short, and one later than 2.02
  // s means that the firmware waited longer than the splash.
  EXPECT_GE(after_splash->time - shown[0], 2.0);
  EXPECT_LE(after_splash->time - shown[0], 2.02);
  // What the display showed at 4 s is the last change traced before it.
  const auto last =
      std::find_if(traced.rbegin(), traced.rend(), [](const Screen& s) { return s.time <= 4.0; });
  // The search runs from the back, so it stops at the latest screen not after 4 s.
  ASSERT_NE(last, traced.rend());
  EXPECT_EQ(last->rows, at_action->rows);
}

TEST(QuarloSimTrace, RecordsOfEveryKindComeInTimeOrder) {
  // The measured value goes to the display and the serial line within a few
  // milliseconds, the key between them.
  const ToolRun run = quarlo_sim({"--seconds", "6", "--f1", "1000000", "--trace", "display",
                                  "--trace", "keys", "--at", "5:key:A", "--at", "5.5:display"});
  ASSERT_EQ(run.status, 0);
  const std::vector<Record> records = timed_records(run);
  std::vector<std::string> kinds;
  for (size_t i = 0; i < records.size(); ++i) {
    // Collects each kind once, in order of first appearance.
    if (std::find(kinds.begin(), kinds.end(), records[i].kind) == kinds.end())
      kinds.push_back(records[i].kind);
    // Equal times are allowed, since the rows of one screen share theirs.
    if (i > 0) EXPECT_GE(records[i].time, records[i - 1].time) << "record " << i;
  }
  // Sorted because the order in which the kinds first appear is not under test, only that all
  // three are there. If one were missing, the check of the order would say nothing about it.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"display", "key", "serial"}));
}

// Key actions and the codes expected from them. The first and last windows bound the earliest and
// the latest code; with a single code both apply to the same one.
struct KeyCase {
  const char* name;
  std::vector<std::string> actions;  // --at values
  std::string codes;                 // traced, in order
  double first_earliest, first_latest;
  double last_earliest, last_latest;
  // GoogleTest finds this by the type of its argument and prints the case's name in its messages;
  // without it a struct like this is shown as raw bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class QuarloSimKeyTrace : public ::testing::TestWithParam<KeyCase> {};

TEST_P(QuarloSimKeyTrace, ShowsTheCodesTheFirmwareTakes) {
  const KeyCase& c = GetParam();
  std::vector<std::string> args = {"--seconds", "12", "--trace", "keys"};
  for (const std::string& action : c.actions) args.insert(args.end(), {"--at", action});
  const ToolRun run = quarlo_sim(args);
  ASSERT_EQ(run.status, 0);
  std::string codes;
  std::vector<double> times;
  for (const Record& r : timed_records(run)) {
    if (r.kind != "key") continue;
    // The codes are joined into one string, so a missing, additional or swapped code shows in a
    // single comparison.
    codes += r.value;
    times.push_back(r.time);
  }
  // ASSERT, because front() and back() need at least one time. Equal strings guarantee that, as no
  // case expects an empty one.
  ASSERT_EQ(codes, c.codes);
  EXPECT_GE(times.front(), c.first_earliest);
  EXPECT_LE(times.front(), c.first_latest);
  EXPECT_GE(times.back(), c.last_earliest);
  EXPECT_LE(times.back(), c.last_latest);
}

// The last argument turns the case's name into a part of the test's name, so names must be unique
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, QuarloSimKeyTrace,
    ::testing::Values(
        // A clean press of 100 ms: taken once the decoder has debounced it.
        KeyCase{"PressOfA", {"5:key:A"}, "A", 5.0, 5.1, 5.0, 5.1},
        // D at the press, X once it is held 700 ms, before the release at 7 s.
        KeyCase{"LongPressOfD", {"6:hold:D:1000"}, "DX", 6.0, 6.1, 6.7, 7.0},
        // A clock failure: the reference stops, and the idle step under way
        // takes the X at once, in the section where it takes the keys; none
        // comes when the counter measures again on the returned reference.
        KeyCase{"ClockFailure", {"5:int:off", "9:int:10000000"}, "X", 5.0, 5.1, 5.0, 5.1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- report

// The report's "setting=NAME VALUE" lines, in their order.
std::vector<std::pair<std::string, std::string>> settings_of(const ToolRun& run) {
  std::vector<std::pair<std::string, std::string>> settings;
  const std::string prefix = "setting=";
  for (const std::string& line : run.lines) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t space = line.find(' ');
    // In "setting=lcd_kontrast 20" the space is at 20 and the prefix is 8 long, so 12 characters
    // from position 8 are the name. Without a space the length becomes huge, substr stops at the
    // end of the line, and the name gets an empty value.
    settings.emplace_back(line.substr(prefix.size(), space - prefix.size()),
                          space == std::string::npos ? "" : line.substr(space + 1));
  }
  return settings;
}

std::string setting(const std::vector<std::pair<std::string, std::string>>& settings,
                    const std::string& name) {
  for (const auto& [n, value] : settings) {
    if (n == name) return value;
  }
  // Stands for a name that was not reported. It differs from the values the tests expect, so the
  // comparison fails and shows the reason.
  return "(missing)";
}

TEST(QuarloSimReport, SettingsShowTheDefaultsThenACommandsValueKeptInTheEepromImage) {
  // All three runs share this image, so their order counts: the first creates it, the second
  // changes it, and the third, which sends nothing, shows what was kept.
  const TempFile image;
  struct Run {
    const char* name;
    std::vector<std::string> actions;
    const char* gate_time;
    const char* offset;
    const char* time_base;  // -250e-11 off with the offset
  };
  // The shifted time base follows from the offset: 166666666.666667 times 250e-11 is 0.416667, and
  // taking that away leaves 166666666.25.
  const Run runs[] = {
      {"fresh EEPROM", {}, "1000", "0", "166666666.666667"},
      {"gate time and offset set",
       {"5:send:.250A\\r", "5.2:send:.-250O\\e\\x13"},
       "250",
       "-250",
       "166666666.250000"},
      {"power-on again", {}, "250", "-250", "166666666.250000"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = {"--seconds", "6", "--eeprom", image.path(), "--report"};
    for (const std::string& action : r.actions) args.insert(args.end(), {"--at", action});
    const ToolRun run = quarlo_sim(args);
    ASSERT_EQ(run.status, 0);
    const auto settings = settings_of(run);
    // The count and the two names at the ends pin the length of the list and its order; a setting
    // added to the report has to be added here as well.
    ASSERT_EQ(settings.size(), 28u);
    EXPECT_EQ(settings.front().first, "F1_messzeit");
    EXPECT_EQ(settings.back().first, "nur_MHz");
    EXPECT_EQ(setting(settings, "F1_messzeit"), r.gate_time);
    EXPECT_EQ(setting(settings, "Fintern_offset"), r.offset);
    EXPECT_EQ(setting(settings, "lcd_kontrast"), "20");
    EXPECT_EQ(setting(settings, "F1_taktfrequenz"), r.time_base);
  }
}

// A double the firmware keeps prints whole, however large: F2_taktfrequenz
// comes unchecked from an EEPROM image (bytes 24 to 31, little-endian).
TEST(QuarloSimReport, EveryDigitOfALargeSettingIsPrinted) {
  const TempFile image;
  ASSERT_EQ(quarlo_sim({"--seconds", "3", "--eeprom", image.path()}).status, 0);
  const std::string saved = file_contents(image.path());
  ASSERT_EQ(saved.size(), 256u);
  // The values are chosen for their length when printed in full: from six digits before the point
  // up to 309 for the last one, the negative double of greatest magnitude.
  for (const double value : {123456.25, 1e56, 1e300, -1.7976931348623157e308}) {
    SCOPED_TRACE(value);
    // Starts from the saved copy each time and not from the file, which the previous run may have
    // written.
    std::string bytes = saved;
    // Copies the bytes in the order of the machine that runs the test, which matches the image's
    // layout on a little-endian host. Bytes 24 to 31 lie well inside the 256 checked above.
    std::memcpy(bytes.data() + 24, &value, sizeof value);
    std::ofstream(image.path(), std::ios::binary | std::ios::trunc) << bytes;
    const ToolRun run = quarlo_sim({"--seconds", "3", "--eeprom", image.path(), "--report"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string text = setting_in(run.lines, "F2_taktfrequenz");
    const size_t point = text.find('.');
    ASSERT_NE(point, std::string::npos) << text;
    // The point and six decimals make 7 characters, as in .250000.
    EXPECT_EQ(text.size() - point, 7u) << "six decimals: " << text;
    // Compared for equality and not within a tolerance: a text with digits cut off or replaced by
    // zeros would read back as another double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

// ---------------------------------------------------------------- EEPROM image

TEST(QuarloSimEeprom, AnEmptyFileStartsAsAFreshPartLikeAMissingOneAndIsSavedWhole) {
  const TempFile image;
  const std::vector<std::string> args = {"--seconds", "3", "--eeprom", image.path(), "--report"};
  const ToolRun from_missing = quarlo_sim(args);
  ASSERT_EQ(from_missing.status, 0) << from_missing.errors;
  const std::string saved_from_missing = file_contents(image.path());
  EXPECT_EQ(saved_from_missing.size(), 256u);

  // Opening with trunc empties the file left by the first run; the size is checked next, as the
  // test would otherwise repeat a start from a saved image.
  std::ofstream(image.path(), std::ios::trunc).flush();
  ASSERT_EQ(std::filesystem::file_size(image.path()), 0u);
  const ToolRun from_empty = quarlo_sim(args);
  ASSERT_EQ(from_empty.status, 0) << from_empty.errors;
  // Both runs use the same arguments and the same path, so the whole output can be compared and
  // not just the settings.
  EXPECT_EQ(from_empty.output, from_missing.output);
  EXPECT_EQ(file_contents(image.path()), saved_from_missing);
}

TEST(QuarloSimEeprom, AFileOfAnotherSizeIsRefusedNamingBothSizesAndLeftAsItWas) {
  const TempFile image;
  // 255 and 257 are the nearest wrong sizes on either side of 256; 1 is a file that is barely not
  // empty, which must not pass as a fresh part, and 2048 is one far too large.
  for (const size_t size : {1u, 255u, 257u, 2048u}) {
    SCOPED_TRACE(size);
    const std::string bytes(size, '\x5A');
    std::ofstream(image.path(), std::ios::binary | std::ios::trunc) << bytes;
    const ToolRun run = quarlo_sim({"--seconds", "1", "--eeprom", image.path(), "--report"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "") << "no records from a run that did not start";
    for (const std::string& part :
         {image.path(), std::to_string(size) + " bytes", std::string("expected 256")})
      EXPECT_NE(run.errors.find(part), std::string::npos) << run.errors << " lacks " << part;
    // Read back after the run: a refused file must not be overwritten with a fresh image when the
    // program ends.
    EXPECT_EQ(file_contents(image.path()), bytes);
  }
}

// ---------------------------------------------------------------- serial records

// Bytes as a record shows them: outside 0x20-0x7E as \xNN.
std::string record_text(const std::string& bytes) {
  std::string text;
  // The byte is taken as unsigned, since a negative char would be widened with leading F digits
  // and would not fit the two places. A carriage return becomes \x0D.
  for (const unsigned char c : bytes) {
    // A backslash, an x, two digits and the closing zero.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    text += c >= 0x20 && c <= 0x7E ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return text;
}

TEST(QuarloSimSerial, ALineStillBeingSentAtTheEndIsPrintedUnfinishedBeforeTheReport) {
  const TempFile raw;
  // The version query at 5 s, nothing else sent; the reply takes about 1.7 ms.
  const auto run_to = [&](const std::string& seconds) {
    return quarlo_sim({"--seconds", seconds, "--at", "5:send:.V", "--serial-out", raw.path(),
                       "--trace", "display", "--report"});
  };
  // Ends 10 ms after the query, well after the reply of about 1.7 ms, and so gives the complete
  // text for comparison.
  const ToolRun whole = run_to("5.01");
  ASSERT_EQ(whole.status, 0) << whole.errors;
  EXPECT_EQ(whole.output.find("unfinished"), std::string::npos);
  // Read at once, because the later runs write to the same file.
  const std::string reply = file_contents(raw.path());
  ASSERT_TRUE(reply.ends_with("\r\n")) << record_text(reply);

  constexpr double kByteSeconds = 10.0 / 115200;  // start, 8 data and stop bits
  // One byte takes 10 / 115200 s, about 87 us, so these ends fall early, in the middle and close
  // to the end of a reply of some 20 bytes.
  for (const double end : {5.0005, 5.0012, 5.0017}) {
    SCOPED_TRACE(end);
    const ToolRun run = run_to(std::to_string(end));
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string sent = file_contents(raw.path());
    ASSERT_FALSE(sent.empty());
    ASSERT_LT(sent.size(), reply.size());
    // What was sent up to the end must be the beginning of the complete reply, with nothing
    // altered by stopping early.
    EXPECT_EQ(reply.substr(0, sent.size()), sent);

    // Finds the first line that is not a timed record, which is where the report starts; the line
    // in front of it is the last record of the run.
    const auto report = std::find_if(run.lines.begin(), run.lines.end(),
                                     [](const auto& line) { return !timed_record(line); });
    // At least one record must precede the report, or std::prev would step in front of the first
    // line.
    ASSERT_NE(report, run.lines.begin());
    const auto last = timed_record(*std::prev(report));
    ASSERT_TRUE(last) << "the report follows the records";
    EXPECT_EQ(last->kind, "serial");
    EXPECT_EQ(last->value, "|" + record_text(sent) + "| unfinished");
    EXPECT_LT(last->time, end);
    // With the lower bound one byte time before the end, the record can carry neither the time of
    // the line's first byte nor that of an earlier one.
    EXPECT_GT(last->time, end - kByteSeconds) << "the time of the last byte";
    const std::vector<Record> records = timed_records(run);
    for (size_t i = 1; i < records.size(); ++i)
      EXPECT_GE(records[i].time, records[i - 1].time) << "record " << i;
    // Exactly one line is marked, so the complete lines before it do not carry the word.
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const auto& line) { return line.ends_with("unfinished"); }),
              1);
  }
}

// ---------------------------------------------------------------- references

TEST(QuarloSimReferences, RefIntOffFitsNoInternalOscillator) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> rows;  // shown at the end
    const char* hse_value;
    const char* ex_ref_aktiv;
  };
  const std::vector<std::string> stopped = {"      STOPP!    ", "  Referenz fehlt"};
  const std::vector<std::string> measuring = {" 1.0000000 MHz  ", " 1.0000000 us   "};
  for (const Case& c : std::vector<Case>{
           {"the internal oscillator fitted", {}, measuring, "10000000", "0"},
           {"no reference at all", {"--ref-int", "off"}, stopped, "0", "0"},
           // The search waits for the internal oscillator before it looks at
           // the external reference.
           {"the external reference alone",
            {"--ref-int", "off", "--ref-ext", "10000000"},
            stopped,
            "0",
            "0"},
           {"an internal oscillator fitted later, the external reference connected",
            {"--ref-int", "off", "--ref-ext", "10000000", "--at", "4:int:10000000"},
            measuring,
            "10000000",
            "1"},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--seconds", "8", "--f1", "1000000", "--report"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = quarlo_sim(args);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> rows;
    for (const std::string& line : run.lines) {
      // Only the report writes display= with the equals sign directly behind the name; the timed
      // records have @ and the time there. The prefix with its bar is 9 characters and the closing
      // bar one more, hence size() - 10.
      if (line.starts_with("display=|") && line.ends_with("|"))
        rows.push_back(line.substr(9, line.size() - 10));
    }
    // Compares all the rows at once, so a row too many or too few fails as well.
    EXPECT_EQ(rows, c.rows);
    EXPECT_NE(
        std::find(run.lines.begin(), run.lines.end(), std::string("hse_value=") + c.hse_value),
        run.lines.end());
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                        std::string("ex_ref_aktiv=") + c.ex_ref_aktiv),
              run.lines.end());
  }
}

TEST(QuarloSimImage, TheImageShowsSendsAndReportsWhatTheHostCompiledFirmwareDoes) {
  if (std::string(QUARLO_IMAGE).empty() || !std::filesystem::exists(QUARLO_IMAGE))
    GTEST_SKIP() << "skipped: no emulator in this build, or no image of the stm32g431 preset";
  // Two logs, as the runs would otherwise overwrite each other's file.
  TempFile host_log, image_log;
  const std::vector<std::string> args = {"--seconds",          "6",       "--f1", "1000000", "--at",
                                         "5:send:.250A.-250O", "--report"};
  std::vector<std::string> on_host = args;
  on_host.insert(on_host.end(), {"--log", host_log.path()});
  const ToolRun host = quarlo_sim(on_host);
  std::vector<std::string> on_image = args;
  on_image.insert(on_image.end(), {"--image", QUARLO_IMAGE, "--log", image_log.path()});
  const ToolRun image = quarlo_sim(on_image);
  ASSERT_EQ(host.status, 0);
  ASSERT_EQ(image.status, 0);
  const auto host_rows = read_log(host_log.path());
  const auto image_rows = read_log(image_log.path());
  ASSERT_FALSE(host_rows.empty());
  // The rows are compared pair by pair, so equal counts are needed before indexing.
  ASSERT_EQ(image_rows.size(), host_rows.size());
  for (size_t i = 0; i < host_rows.size(); ++i) {
    const LogRow &h = host_rows[i], &m = image_rows[i];
    // The two cores need not log a result at the same instant; 5 ms is small against the spacing
    // of the results, so a row can't be paired with its neighbour.
    EXPECT_NEAR(m.time, h.time, 0.005);
    // The text is left out of the comparison: values may differ by 1 ppm, which would already
    // change the last digits shown.
    EXPECT_EQ(std::tie(m.input, m.unit, m.mode, m.clock),
              std::tie(h.input, h.unit, h.mode, h.clock));
    EXPECT_NEAR(m.value, h.value, h.value * 1e-6);
  }
  EXPECT_EQ(settings_of(image), settings_of(host));
  // The report's lines that read the firmware, not the times of its records.
  for (const char* key : {"display=", "hse_value=", "time_base_hz=", "offset=", "pps_state="}) {
    std::vector<std::string> from_host, from_image;
    for (const auto& line : host.lines)
      if (line.starts_with(key)) from_host.push_back(line);
    for (const auto& line : image.lines)
      if (line.starts_with(key)) from_image.push_back(line);
    // Two empty lists would be equal, so a key that no longer occurs in the report has to fail
    // here.
    EXPECT_FALSE(from_host.empty()) << key;
    EXPECT_EQ(from_image, from_host) << key;
  }
}

// The image core tells of the text sent at the entry of sende_str: a cut
// result is completed from it as on the host.
TEST(QuarloSimImage, ACutResultIsCompletedFromTheTextSent) {
  if (std::string(QUARLO_IMAGE).empty() || !std::filesystem::exists(QUARLO_IMAGE))
    GTEST_SKIP() << "skipped: no emulator in this build, or no image of the stm32g431 preset";
  TempFile log;
  const ToolRun run = quarlo_sim({"--image", QUARLO_IMAGE, "--seconds", "7", "--f1", "1000000",
                                  "--at", "1:send:.12E", "--log", log.path()});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("takes the whole value from the text sent"), std::string::npos)
      << run.errors;
  const auto rows = read_log(log.path());
  ASSERT_GE(rows.size(), 2u);
  const std::vector<std::string> sent = serial_texts(run);
  for (const LogRow& r : rows) {
    // 1.00000000000 MHz is 13 characters of number, a blank and three of unit: 17, one more than
    // the display's 16 columns.
    EXPECT_EQ(r.text.size(), 17u) << r.text;
    EXPECT_NE(std::find(sent.begin(), sent.end(), r.text), sent.end()) << r.text;
    // A hundredth of a hertz on 1 MHz is 1e-8, the same relative limit as in the test on the host.
    EXPECT_NEAR(r.value, 1e6, 1e-2);
  }
}

}  // namespace

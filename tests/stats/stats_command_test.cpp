// quarlo-stats as a command: what it prints for a log, which inputs, and the
// exit status of usage errors and of files it cannot use.
#include "quarlo_stats/stats_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace quarlo_stats {
namespace {

// Runs the command inside the test process, with string streams in place of its output and error
// streams, and checks the exit status and the text of both. The tests write a log into a scratch
// directory, pass its path and options through quarlo_stats_run, and search the captured text for
// pieces of the report. Status 0 goes with a printed report or the help, 1 with a file or a
// selection of readings that cannot be used, and 2 with a wrong command line. The expected counts,
// means and windows follow from the rows of kLog, so a change there changes them too.
struct CommandRun {
  int status = -1;
  std::string out, err;
};

CommandRun quarlo_stats_run(std::vector<std::string> args) {
  // The program name goes in before the pointers are taken: argv points into the strings of args,
  // and an insertion afterwards could move them and leave the pointers dangling.
  args.insert(args.begin(), "quarlo-stats");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  CommandRun run;
  run.status = run_stats_command(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Six F1 readings a second apart, 1 MHz +-2 Hz, and two of F2.
const std::string kLog =
    "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\n"
    "1.0,F1,1000002,MHz,1.000002 MHz,2,int,10000000,1000000\n"
    "1.5,F2,50,Hz,50.000000 Hz,,,,\n"
    "2.0,F1,999998,kHz,999.998 kHz,2,int,10000000,1000000\n"
    "3.0,F1,1000002,MHz,1.000002 MHz,2,int,10000000,1000000\n"
    "3.5,F2,50,Hz,50.000000 Hz,,,,\n"
    "4.0,F1,999998,kHz,999.998 kHz,2,int,10000000,1000000\n"
    "5.0,F1,1000002,MHz,1.000002 MHz,2,int,10000000,1000000\n"
    "6.0,F1,999998,kHz,999.998 kHz,2,int,10000000,1000000\n";

TEST(StatsCommand, ABlockPerInputWithCountMeanAndDeviationTable) {
  const ScratchDir dir;
  const CommandRun run = quarlo_stats_run({dir.write("log.csv", kLog).string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  const size_t f1 = run.out.find("F1 frequency (Hz)");
  const size_t f2 = run.out.find("F2 frequency (Hz)");
  ASSERT_NE(f1, std::string::npos);
  ASSERT_NE(f2, std::string::npos);
  // The F1 block ends where the F2 heading begins, which relies on F1 being printed first.
  const std::string f1_block = run.out.substr(f1, f2 - f1);
  EXPECT_TRUE(contains(f1_block, "readings                   6\n"));
  // Three readings of 1000002 and three of 999998 add up to 6000000, and a sixth of that is
  // 1000000.
  EXPECT_TRUE(contains(f1_block, "mean                       1000000 Hz\n"));
  EXPECT_TRUE(contains(f1_block, "readings with true_hz      6\n"));
  // The F1 rows are 1 s apart; the F2 rows at 1.5 s and 3.5 s lie between them but do not shorten
  // tau0.
  EXPECT_TRUE(contains(f1_block, "against true_hz, tau0 = 1 s"));
  // Six readings: the modified deviation has 5 terms at tau0, at 2 tau0 only 2 (fewer than 4).
  EXPECT_TRUE(contains(f1_block, "tau_s"));
  // The two columns are the terms of both deviations at tau0: 6 - 2 + 1 = 5 for the plain one and
  // 6 - 3 + 2 = 5 for the modified one.
  EXPECT_TRUE(contains(f1_block, "           5           5\n"));
  EXPECT_FALSE(contains(f1_block, "\n             2 "));
  const std::string f2_block = run.out.substr(f2);
  EXPECT_TRUE(contains(f2_block, "readings                   2\n"));
  // Two readings leave the modified deviation 2 - 3 + 2 = 1 term, so not even the row at tau0 is
  // printed. The block still appears and the run still succeeds.
  EXPECT_TRUE(contains(f2_block, "no Allan deviation: too few readings"));
}

TEST(StatsCommand, OneInputOrTheExponentFormAsAPeriod) {
  const ScratchDir dir;
  const std::string log = dir.write("log.csv", kLog).string();
  const CommandRun f2 = quarlo_stats_run({log, "--input", "F2"});
  EXPECT_EQ(f2.status, 0);
  EXPECT_FALSE(contains(f2.out, "F1"));
  EXPECT_TRUE(contains(f2.out, "F2 frequency (Hz)"));
  const std::string exponent =
      "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\n"
      "1,F1,9.9999700000000005e-07,E-9,999.99700E-9,,,,\n";
  // E-9 does not say whether the value is a frequency or a period, so the option decides the
  // heading. A lone reading gets a different message from the "too few readings" of two.
  const CommandRun period =
      quarlo_stats_run({dir.write("e.csv", exponent).string(), "--quantity", "period"});
  EXPECT_EQ(period.status, 0);
  EXPECT_TRUE(contains(period.out, "F1 period (s)"));
  EXPECT_TRUE(contains(period.out, "no Allan deviation: a single reading"));
}

// The count of readings in the block of an input's frequency; none without one.
std::optional<int> readings_in(const std::string& out, const std::string& input) {
  // The heading and the count line are matched together, so the number belongs to this input and
  // cannot come from "readings with true_hz". The padding before the number is skipped by stoi,
  // which stops at the line end.
  const std::string heading = input + " frequency (Hz)\n  readings";
  const size_t at = out.find(heading);
  if (at == std::string::npos) return std::nullopt;
  return std::stoi(out.substr(at + heading.size()));
}

TEST(StatsCommand, TheWindowTakesTheReadingsBetweenItsEnds) {
  const ScratchDir dir;
  const std::string log = dir.write("log.csv", kLog).string();
  struct Case {
    std::vector<std::string> window;
    const char* said;                             // first line
    std::optional<int> f1_readings, f2_readings;  // none: no block
  };
  // Both ends belong to the window. From 3 s on there are F1 readings at 3, 4, 5 and 6 s and one
  // of F2 at 3.5 s; from 1.5 s to 4 s F1 has 2, 3 and 4 s, and F2 has both of its own, at 1.5 and
  // 3.5 s. A window of a single instant is valid: at 3.5 s there is one F2 reading, and F1 gets no
  // block at all.
  for (const Case& c : std::vector<Case>{
           {{"--from", "3"}, "readings from 3 s to the end\n", 4, 1},
           {{"--to", "3"}, "readings from the start to 3 s\n", 3, 1},
           {{"--from", "1.5", "--to", "4"}, "readings from 1.5 s to 4 s\n", 3, 2},
           {{"--from", "3.5", "--to", "3.5"}, "readings from 3.5 s to 3.5 s\n", std::nullopt, 1},
       }) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {log};
    args.insert(args.end(), c.window.begin(), c.window.end());
    const CommandRun run = quarlo_stats_run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.said)) << run.out;
    EXPECT_EQ(readings_in(run.out, "F1"), c.f1_readings);
    EXPECT_EQ(readings_in(run.out, "F2"), c.f2_readings);
  }
  // The last reading is at 6 s, so this window is well formed but selects nothing: status 1. Ends
  // in the wrong order are a usage error, status 2, whatever the log holds.
  const CommandRun empty = quarlo_stats_run({log, "--from", "7"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(contains(empty.err, "no readings from 7 s to the end")) << empty.err;
  const CommandRun reversed = quarlo_stats_run({log, "--from", "4", "--to", "3"});
  EXPECT_EQ(reversed.status, 2);
  EXPECT_TRUE(contains(reversed.err, "the window from 4 s to 3 s is empty")) << reversed.err;
}

TEST(StatsCommand, AStepInTheWindowIsWarnedOfAndAWindowAfterItIsNot) {
  const ScratchDir dir;
  std::string log = "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\n";
  // One reading a second, 1 MHz up to 19 s and 10 MHz from 20 s on, so the step lies between two
  // neighbouring readings.
  for (int i = 0; i < 40; ++i) {
    const bool after = i >= 20;
    log += std::to_string(i) + ",F1," + (after ? "10000000" : "1000000") + ",MHz," +
           (after ? "10.000000 MHz" : "1.0000000 MHz") + ",,,,\n";
  }
  const std::string path = dir.write("step.csv", log).string();
  // The step is a warning within the report, not an error: the status stays 0.
  const CommandRun whole = quarlo_stats_run({path});
  EXPECT_EQ(whole.status, 0);
  EXPECT_TRUE(contains(whole.out,
                       "  warning: the readings step inside the window: from 1000000 Hz "
                       "to 10000000 Hz between 19 s and 20 s"))
      << whole.out;
  const CommandRun after = quarlo_stats_run({path, "--from", "20"});
  // The whole output is searched, so it may not name the file step.csv either.
  EXPECT_FALSE(contains(after.out, "step")) << after.out;
  // The 20 readings left are all equal and their deviation is zero, below what the last digit
  // shown can resolve; that brings a different warning.
  EXPECT_TRUE(contains(after.out, "  warning: at tau = 1 s to ")) << "constant: the rounding limit";
}

TEST(StatsCommand, ThePlotShowsTheReadingsAndTheDeviations) {
  const ScratchDir dir;
  const std::string svg = dir.file("plot.svg").string();
  const CommandRun run = quarlo_stats_run({dir.write("log.csv", kLog).string(), "--plot", svg});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string plot = read_text(svg);
  // F2 has a panel of its readings but no curve is expected for it, as its two readings give no
  // deviations. The titles are searched as plain text in the SVG, and drawing it needs an
  // installed gnuplot.
  for (const char* part : {"F1 frequency against time", "F2 frequency against time",
                           "F1 frequency ADEV", "F1 frequency MDEV", "ADEV and MDEV"})
    EXPECT_TRUE(contains(plot, part)) << part;
}

TEST(StatsCommand, FilesItCannotUseExitWithOne) {
  const ScratchDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string header = "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\n";
  // The logs are written while this table is built, so they exist before the first run. "missing"
  // and "plot" name paths that are never created: in the first the log itself cannot be opened, in
  // the second the log is good and gnuplot fails for want of the directory.
  const Case cases[] = {
      {"missing", {dir.file("none.csv").string()}, "cannot open"},
      {"empty", {dir.write("empty.csv", "").string()}, "no header"},
      {"malformed",
       {dir.write("bad.csv", header + "1,F1,1,Hz,x,,,,\n1,F1,x,Hz,x,,,,\n").string()},
       "bad.csv: line 3: value 'x' is not a number"},
      {"no rows", {dir.write("header.csv", header).string()}, "header.csv: no readings"},
      {"no F2",
       {dir.write("log.csv", header + "1,F1,1,Hz,x,,,,\n").string(), "--input", "F2"},
       "log.csv: no F2 readings"},
      {"plot",
       {dir.write("ok.csv", kLog).string(), "--plot", dir.file("none/p.svg").string()},
       "plot: gnuplot failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandRun run = quarlo_stats_run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "quarlo-stats: ")) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
  }
}

TEST(StatsCommand, UsageErrorsExitWithTwo) {
  const ScratchDir dir;
  const std::string log = dir.write("log.csv", kLog).string();
  // In order: no log, an unknown input, an unknown quantity, an unknown option, two logs, and two
  // window ends that are not usable numbers. "nan" has to be refused explicitly where a parser
  // accepts it, since every comparison with it is false.
  const std::vector<std::vector<std::string>> usage_errors{
      {},         {log, "--input", "F3"}, {log, "--quantity", "volts"}, {log, "--bogus"},
      {log, log}, {log, "--from", "x"},   {log, "--to", "nan"}};
  for (const auto& args : usage_errors) {
    SCOPED_TRACE(args.size());
    const CommandRun run = quarlo_stats_run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
    // A wrong command line leaves the output stream empty, so a pipe receives nothing; the
    // complaint goes to the error stream.
    EXPECT_TRUE(run.out.empty());
  }
  // Asking for help needs no log and is not an error: the text goes to the output stream with
  // status 0.
  const CommandRun help = quarlo_stats_run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "--plot"));
}

}  // namespace
}  // namespace quarlo_stats

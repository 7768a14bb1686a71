// quarlo-sim's command line as a user meets it: the traces and actions it
// takes, the times it refuses, --help, --version, a bare run, --panel without a
// terminal, files it cannot write refused before the run, and the signals that
// end a run with its settings saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using namespace tool_test;

// Status 2 is the usage error. The names are matched with their case, and --trace without a value
// is refused as well; giving it twice adds up.
TEST(QuarloSimCommandLine, TraceTakesDisplayOrKeysAndRefusesAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {{"--trace", "display", "--trace", "keys"}, 0},
           {{"--trace", "keys"}, 0},
           {{"--trace", "serial"}, 2},
           {{"--trace", "Display"}, 2},
           {{"--trace"}, 2},
       }) {
    // No simulated time is needed, as only the handling of the arguments is judged.
    std::vector<std::string> args = {"--seconds", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back());
    const ToolRun run = quarlo_sim(args);
    EXPECT_EQ(run.status, c.status);
    if (c.status != 0) EXPECT_EQ(run.output, "") << "no records after a usage error";
  }
}

TEST(QuarloSimCommandLine, HelpListsEveryAction) {
  const ToolRun run = quarlo_sim({"--help"});
  ASSERT_EQ(run.status, 0);
  for (const char* form :
       {"int:HZ[,PPM]", "int:off", "ext:HZ[,PPM]", "ext:off", "key:K", "hold:K:MS",
        "f1:HZ[,PPM[,JITTER_S]]", "f1:off", "f2:HZ[,PPM[,JITTER_S]]", "f2:off", "pps:on", "pps:off",
        "pps:miss[:N]", "pps:extra", "pps:ppm:X", "display", "send:TEXT", "--trace"}) {
    // The two blanks in front tie the match to a form set off in the help's layout, not one
    // mentioned within a sentence.
    EXPECT_NE(run.output.find(std::string("  ") + form), std::string::npos) << form;
  }
}

TEST(QuarloSimCommandLine, HelpSaysWhatTheOptionsTake) {
  const ToolRun run = quarlo_sim({"--help"});
  ASSERT_EQ(run.status, 0);
  struct Case {
    const char* option;
    std::vector<std::string> words;  // in the option's own text
  };
  for (const Case& c : std::vector<Case>{
           {"--lcd", {"fitted", "width setting", ".20W", "EEPROM"}},
           {"--ref-int", {"HZ[,PPM]", "off"}},
           {"--eeprom", {"256 bytes", "missing or empty"}},
           {"--at", {"end of the run"}},
       }) {
    SCOPED_TRACE(c.option);
    // The blank after the name keeps a longer option that begins with the same letters from
    // matching.
    const size_t start = run.output.find(std::string("  ") + c.option + " ");
    ASSERT_NE(start, std::string::npos);
    // The option's text ends where the next long option begins. For the last option find() gives
    // npos, and substr() then takes all that is left.
    const std::string text = run.output.substr(start, run.output.find("\n  --", start) - start);
    for (const std::string& word : c.words)
      EXPECT_NE(text.find(word), std::string::npos) << word << " not in: " << text;
  }
}

// The end itself still belongs to the run: an action at 2 s of a 2 s run is carried out, one at
// 2.001 s is refused before anything runs. The same holds for the default length of 10 s and for a
// run in real time.
TEST(QuarloSimCommandLine, AnActionAfterTheEndOfTheRunIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string action;  // the --at value
    const char* record;  // its display action's record when it runs, null when refused
  };
  for (const Case& c : std::vector<Case>{
           {{"--seconds", "2"}, "2:display", "display@2.000000="},
           {{"--seconds", "2"}, "1.5:display", "display@1.500000="},
           {{"--seconds", "2"}, "2.001:display", nullptr},
           {{"--seconds", "0"}, "0.5:key:A", nullptr},
           // 10 s without --seconds.
           {{}, "10:display", "display@10.000000="},
           {{}, "10.01:display", nullptr},
           {{"--realtime", "--seconds", "0.2"}, "0.3:display", nullptr},
       }) {
    SCOPED_TRACE(c.action);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--at", c.action});
    const ToolRun run = quarlo_sim(args);
    // A null record marks a case that must be refused; the others must run and print their display
    // record at the time asked for.
    if (c.record != nullptr) {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_NE(run.output.find(c.record), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "") << "no records after a usage error";
    EXPECT_NE(run.errors.find("--at " + c.action + " comes after the end of the run"),
              std::string::npos)
        << run.errors;
  }
}

TEST(QuarloSimCommandLine, TimesOutsideWhatSimulatedTimeHoldsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // in standard error
  };
  // 64 bits of picoseconds end at 2^64 ps = 18446744.073709551616 s; the limit taken is the round
  // figure just below.
  const char* range = "from 0 to 18446700 s (simulated time is picoseconds in 64 bits";
  // The --at time ending in 617 is one picosecond past 2^64 and would wrap round to 1 ps, within
  // any run. "nan" compares false with every limit, so a plain test for too small or too large
  // would let it through.
  for (const Case& c : std::vector<Case>{
           {{"--seconds", "1e300"}, range},
           {{"--seconds", "30000000"}, range},
           {{"--seconds", "18446700.001"}, range},
           {{"--seconds", "nan"}, range},
           {{"--seconds", "inf"}, range},
           {{"--seconds", "-1"}, range},
           {{"--seconds", "abc"}, range},
           {{"--at", "18446744.073709551617:display"}, range},
           {{"--seconds", "18446700", "--at", "18446700.001:display"}, range},
           {{"--at", "-0.5:display"}, range},
           {{"--at", "1:hold:A:1e300"}, "MS above 0, up to 18446700 s"},
           // The latest time itself is taken: here it comes after the end.
           {{"--at", "18446700:display"}, "comes after the end of the run at 10 s"},
       }) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = quarlo_sim(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "") << "nothing run";
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // 1e300 written out in full has 301 digits, so a message that repeated it that way would show
    // up by its length.
    EXPECT_LT(run.errors.size(), 400u) << "no range written out in 310 digits";
  }
}

TEST(QuarloSimCommandLine, HelpGivesEveryDefaultAndTheExitStatus) {
  const ToolRun run = quarlo_sim({"--help"});
  ASSERT_EQ(run.status, 0);
  // Every option that takes a value says what it is without it; --at and
  // --trace are lists, empty without them.
  size_t options = 0;
  // Goes from one long option to the next; the search starts one character further on each time,
  // or it would find the same option again.
  for (size_t start = run.output.find("\n  --"); start != std::string::npos;
       start = run.output.find("\n  --", start + 1)) {
    // An option's text ends at the next option, short or long, or at the blank line that closes
    // its section, whichever comes first.
    const size_t end =
        std::min(run.output.find("\n  -", start + 1), run.output.find("\n\n", start));
    // Skips the line break and two blanks, so that the first word is the option's name and the
    // second its placeholder or the start of its description.
    const std::string text = run.output.substr(start + 3, end - start - 3);
    std::istringstream words(text);
    std::string name, value;
    words >> name >> value;
    ++options;
    // A placeholder is told by its capital first letter. An option without a second word leaves
    // `value` empty, and value[0] is then the null character, which is no capital. The cast is
    // needed because isupper() is undefined for negative values.
    const bool takes_value = std::isupper(static_cast<unsigned char>(value[0])) != 0 &&
                             !value.ends_with(":");  // not "Excludes:" or "Needs:"
    if (!takes_value || name == "--at" || name == "--trace") continue;
    EXPECT_NE(text.find("(default: "), std::string::npos) << text;
  }
  // Without this a change in the help's layout could make the loop find no options and the test
  // pass without checking one.
  EXPECT_GE(options, 25u);
  for (const char* part :
       {"(default: 10; with --realtime or --panel: until interrupted)", "(default: 10000000,0)",
        "(default: 16x2)", "(default: 115200)", "EXIT STATUS:\n  0  done",
        "\n  1  the run could not start", "\n  2  usage error", "\n  3  the watchdog"})
    EXPECT_NE(run.output.find(part), std::string::npos) << part;
}

TEST(QuarloSimCommandLine, VersionIsTheOneTheFirmwareAnswers) {
  const ToolRun version = quarlo_sim({"--version"});
  ASSERT_EQ(version.status, 0);
  ASSERT_TRUE(version.output.starts_with("quarlo-sim ")) << version.output;
  // "quarlo-sim " is 11 characters long; the number is the rest of the first line.
  const std::string number = version.output.substr(11, version.output.find('\n') - 11);
  // Asks the firmware at 3.5 s and leaves half a second for the reply to come out before the run
  // ends.
  const ToolRun run = quarlo_sim({"--seconds", "4", "--at", "3.5:send:.V"});
  ASSERT_EQ(run.status, 0);
  std::string reply;
  for (const Record& r : timed_records(run))
    if (r.kind == "serial" && r.value.find("QUARLO-G431") != std::string::npos) reply = r.value;
  // Serial records show their text between bars, so the comparison covers the whole reply, with
  // nothing before or after the version.
  EXPECT_EQ(reply, "|QUARLO-G431 V" + number + "|");
}

// Without arguments the program adds the two display rows at the end of the run to its output, and
// a note on standard error. The second run has the same length, but as it is asked for by an
// option, standard output stays empty.
TEST(QuarloSimCommandLine, ABareRunShowsTheDisplayAndSaysWhatItRan) {
  const ToolRun run = quarlo_sim({});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"display@10.000000=|   Signal F1?   |",
                                                 "display@10.000000=|   Signal P1?   |"}));
  for (const char* part : {"ran 10 s of simulated time", "nothing on F1 or F2", "--help"})
    EXPECT_NE(run.errors.find(part), std::string::npos) << run.errors;
  const ToolRun with_a_flag = quarlo_sim({"--seconds", "10"});
  EXPECT_EQ(with_a_flag.output, "") << "only a bare run says so";
}

TEST(QuarloSimCommandLine, ThePanelWithoutATerminalIsRefused) {
  // The output is captured for the test, so the program has no terminal to draw on.
  const ToolRun run = quarlo_sim({"--panel", "--seconds", "1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "") << "no escape sequences into a pipe";
  EXPECT_NE(run.errors.find("--panel needs a terminal, and standard output is none"),
            std::string::npos)
      << run.errors;
}

// ---------------------------------------------------------------- files to write

// A path of each kind that cannot take a file.
struct UnwritableCase {
  const char* what;
  std::string path;
  // Expected in the error message directly after the flag and the path.
  const char* reason;
};

// Needs a file "plain" and a file "read-only" in `dir`, made by the caller; the reasons are the
// system's own texts for a missing path, a path through a file and a refused permission.
std::vector<UnwritableCase> unwritable_paths(const std::filesystem::path& dir) {
  return {
      {"missing directory", (dir / "none" / "f").string(),
       "cannot be written: No such file or directory"},
      {"a file as directory", (dir / "plain" / "f").string(), "cannot be written: Not a directory"},
      {"read-only file", (dir / "read-only").string(), "cannot be written: Permission denied"},
      {"directory", dir.string(), "is a directory, not a file: name a file in it"}};
}

// Root may write a read-only file: the program then runs as nobody.
std::string unprivileged_prefix() {
  // An empty result has two meanings: no change of user is needed, or root has no setpriv to
  // change with. The caller tells them apart by the user id and skips the case in the second.
  if (::geteuid() != 0) return "";
  return std::filesystem::exists("/usr/bin/setpriv")
             ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
             : "";
}

TEST(QuarloSimFiles, AFileThatCannotBeWrittenIsRefusedBeforeTheRun) {
  const TempFile dir;
  // The temporary name serves as a directory here, which is why the test removes the whole tree
  // itself at the end.
  std::filesystem::create_directory(dir.path());
  std::ofstream(std::filesystem::path(dir.path()) / "plain") << "x";
  // 256 bytes is the size --eeprom takes, so the read-only image can be refused only for its
  // permission, and the comparison at the end shows whether a byte was changed.
  const std::string image(256, '\x5A');
  const auto read_only = std::filesystem::path(dir.path()) / "read-only";
  std::ofstream(read_only, std::ios::binary) << image;
  // Replaces all permissions of the file. Others keep the right to read, as the program may run as
  // another user here.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  const std::string untouched = (std::filesystem::path(dir.path()) / "untouched.eeprom").string();
  // Each of the three options that name a file to write is tried with each kind of path.
  for (const char* flag : {"--eeprom", "--log", "--serial-out"}) {
    for (const UnwritableCase& c : unwritable_paths(dir.path())) {
      SCOPED_TRACE(std::string(flag) + " " + c.what);
      const std::string prefix = c.path == read_only ? unprivileged_prefix() : "";
      if (c.path == read_only && ::geteuid() == 0 && prefix.empty()) continue;  // no setpriv
      std::vector<std::string> args = {"--seconds", "1", flag, c.path};
      // Adds a good EEPROM path next to the bad file, to show that a refused run does not create
      // it. Left out when --eeprom is itself the option tried, and when the program runs as
      // another user, who may not be allowed to write in this directory.
      if (std::string(flag) != "--eeprom" && prefix.empty())
        args.insert(args.end(), {"--eeprom", untouched});
      const ToolRun run = quarlo_sim(args, prefix);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.output, "");
      EXPECT_NE(run.errors.find(std::string(flag) + " " + c.path + " " + c.reason),
                std::string::npos)
          << run.errors;
      EXPECT_NE(run.errors.find("nothing was run"), std::string::npos) << run.errors;
      EXPECT_FALSE(std::filesystem::exists(untouched)) << "no file made by the check";
    }
  }
  EXPECT_EQ(file_contents(read_only), image);
  std::filesystem::remove_all(dir.path());
}

// ---------------------------------------------------------------- signals

// Runs the program, sends `signal` once a line containing `cue` is out, and
// collects the rest of what it prints.
ToolRun quarlo_sim_stopped_by(int signal, const std::vector<std::string>& args,
                              const std::string& cue) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's standard output becomes the pipe. Both original descriptors are closed after
    // that, as the copy is all the program needs.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // execv() wants pointers to non-const characters and a null pointer at the end. The strings
    // belong to `args`, which outlives the call.
    std::vector<char*> argv{const_cast<char*>(QUARLO_SIM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QUARLO_SIM, argv.data());
    // Reached only if execv() fails. _exit() ends the child without running the exit handlers or
    // flushing the buffers it has copied from the test program.
    _exit(127);
  }
  // The parent must give up its writing end: read() reports the end of the output only when no
  // writer is left, and the loop below would otherwise wait forever.
  close(out[1]);
  ToolRun run;
  bool signalled = false;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<size_t>(n));
    // Searches all output so far, since one read may end in the middle of the cue. The flag keeps
    // the signal from being sent again with each later read.
    if (!signalled && run.output.find(cue) != std::string::npos) {
      kill(pid, signal);
      signalled = true;
    }
  }
  close(out[0]);
  int status = 0;
  // Collects the child's exit status, and leaves no zombie process behind.
  waitpid(pid, &status, 0);
  // A program killed by the signal did not exit by itself and gives -1, so the check for status 0
  // tells a handled stop from a plain kill.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = lines_of(run.output);
  EXPECT_TRUE(signalled) << "never saw " << cue;
  return run;
}

// The order of the two commands matters: the gate time is sent at 3.5 s and the version asked for
// at 3.7 s, so the reply that triggers the signal comes after the setting was sent. The report
// must then show 250, and so must a second run started from the saved image.
TEST(QuarloSimSignals, EachStopSavesTheEepromAndPrintsTheReport) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const TempFile image;
    // The longest run there is: only the signal ends it.
    const ToolRun stopped =
        quarlo_sim_stopped_by(signal,
                              {"--seconds", "18446700", "--eeprom", image.path(), "--at",
                               "3.5:send:.250A", "--at", "3.7:send:.V", "--report"},
                              "QUARLO-G431");
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(setting_in(stopped.lines, "F1_messzeit"), "250");
    // file_size() throws for a missing file; 0 in its place makes the comparison fail and lets the
    // test go on.
    EXPECT_EQ(std::filesystem::exists(image.path()) ? std::filesystem::file_size(image.path()) : 0,
              256u);
    // No command sets the gate time here, so 250 can come only from the image.
    const ToolRun next = quarlo_sim({"--seconds", "3", "--eeprom", image.path(), "--report"});
    EXPECT_EQ(setting_in(next.lines, "F1_messzeit"), "250") << "kept from the stopped run";
  }
}

}  // namespace

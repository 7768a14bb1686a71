// quarlo-sim run as a program for the tool tests: its standard output, its
// standard error and its exit status; records read back from its lines; a
// file of a test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tool_test {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string output;
  std::string errors;  // standard error
};

inline std::string quoted(const std::string& arg) {
  std::string text = "'";
  for (const char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

inline std::string file_contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  return lines;
}

// Runs the program with `args`, behind `prefix` (another program that starts
// it, such as setpriv); standard error goes through a file of its own.
inline ToolRun quarlo_sim(const std::vector<std::string>& args, const std::string& prefix = "") {
  const std::filesystem::path errors = std::filesystem::temp_directory_path() /
                                       ("quarlo_sim_test.stderr." + std::to_string(::getpid()));
  std::string command = prefix + quoted(QUARLO_SIM);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " 2>" + quoted(errors.string());
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return run;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int wait_status = pclose(pipe);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.errors = file_contents(errors);
  std::filesystem::remove(errors);
  run.lines = lines_of(run.output);
  return run;
}

// A record "KIND@T=VALUE".
struct Record {
  std::string kind;
  double time;
  std::string value;
};

inline std::optional<Record> timed_record(const std::string& line) {
  const size_t at = line.find('@');
  const size_t equals = line.find('=');
  if (at == std::string::npos || equals == std::string::npos || equals < at) return std::nullopt;
  return Record{line.substr(0, at), std::stod(line.substr(at + 1, equals - at - 1)),
                line.substr(equals + 1)};
}

inline std::vector<Record> timed_records(const ToolRun& run) {
  std::vector<Record> records;
  for (const std::string& line : run.lines) {
    if (auto record = timed_record(line)) records.push_back(*record);
  }
  return records;
}

// A file of the test's own in the temporary directory, removed at the end;
// each one of a test has a path of its own.
class TempFile {
 public:
  TempFile()
      : path_(std::filesystem::temp_directory_path() /
              (std::string("quarlo_sim_test.") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
               std::to_string(::getpid()) + "." + std::to_string(next_number()))) {
    std::filesystem::remove(path_);
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  static int next_number() {
    static int made = 0;
    return ++made;
  }
  std::filesystem::path path_;
};

// The report's "setting=NAME VALUE" value of one setting, or "(missing)".
inline std::string setting_in(const std::vector<std::string>& lines, const std::string& name) {
  const std::string prefix = "setting=" + name + " ";
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "(missing)";
}

}  // namespace tool_test

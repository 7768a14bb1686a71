/*
 * Turns a set of curves into an SVG by having a gnuplot child process run a generated script.
 * write_svg first refuses data without a drawable deviation, then puts the text from
 * gnuplot_script into a temporary file, starts the program on it and waits for its end. Each way
 * this can fail, from creating the file to a nonzero exit status, surfaces as a PlotError.
 */
#include "quarlo_stats/gnuplot_plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace quarlo_stats {
namespace {

// A log scale shows only values above zero.
bool plottable(double value) {
  return value > 0.0 && std::isfinite(value);
}

bool has_points(const DeviationCurves& curves) {
  return std::any_of(curves.rows.begin(), curves.rows.end(), [](const DeviationRow& row) {
    return plottable(row.adev.value) || plottable(row.mdev.value);
  });
}

// A script file that is removed when it goes out of scope.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarlo-stats-XXXXXX").string();
    // mkstemp creates the file and replaces the X's in pattern with the name it chose, so path_ is
    // taken from pattern only afterwards.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw PlotError(std::string("cannot make a script file: ") + std::strerror(errno));
    close(fd);
    path_ = pattern;
    std::ofstream out(path_);
    out << text;
    if (!out.flush()) throw PlotError("cannot write the script file " + path_);
  }
  ~ScriptFile() { std::remove(path_.c_str()); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The exit status of `program script`, or PlotError when it cannot start or is killed.
int run_to_end(const std::string& program, const std::string& script) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(script.c_str()),
                          nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns the error number itself instead of setting errno, so
  // the checks below read error.
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error == ENOENT) throw PlotError(program + " is not installed (Debian: gnuplot-nox)");
  if (error != 0) throw PlotError("cannot run " + program + ": " + std::strerror(error));
  int status = 0;
  // A signal handled by this process can interrupt the wait with EINTR while the child still runs,
  // so the wait is repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw PlotError("lost " + program + ": " + std::strerror(errno));
  }
  if (!WIFEXITED(status)) throw PlotError(program + " was stopped by a signal");
  return WEXITSTATUS(status);
}

}  // namespace

void GnuplotPlot::write_svg(const PlotData& data, const std::filesystem::path& svg) const {
  if (std::none_of(data.deviations.begin(), data.deviations.end(), has_points))
    throw PlotError(
        "nothing to plot: no deviation above zero (too few readings, or none that differ)");
  // Kept as a named local so that the file exists until run_to_end has seen gnuplot exit.
  const ScriptFile script(gnuplot_script(data, svg));
  const int status = run_to_end(program_, script.path());
  if (status != 0)
    throw PlotError(program_ + " failed with exit status " + std::to_string(status) + " on " +
                    svg.string());
}

}  // namespace quarlo_stats

/*
 * Turns deviation curves into a gnuplot script, writes it to a temporary file and runs the
 * plotting program on it, which writes the SVG. write_svg() first checks that at least one point
 * can be shown, then keeps the script file alive until the program has ended. Failures at any of
 * these steps are thrown as PlotError.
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
#include <sstream>

namespace quarlo_stats {
namespace {

// A gnuplot string in single quotes, where a quote is written twice.
std::string quoted(const std::string& text) {
  // For example, it's becomes 'it''s'.
  std::string result = "'";
  for (const char c : text) result += c == '\'' ? std::string("''") : std::string(1, c);
  return result + "'";
}

// A log scale shows only values above zero.
bool plottable(double value) {
  return value > 0.0 && std::isfinite(value);
}

// A value gnuplot leaves out where the log scale cannot show it.
std::string point(double value) {
  // The placeholder keeps the columns in place, so a row with a zero ADEV can still show its MDEV.
  if (!plottable(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

bool has_rows(const DeviationCurves& curves) {
  return !curves.rows.empty();
}

// One plottable deviation is enough; rows holding only zeros or non-finite values do not count.
bool has_points(const DeviationCurves& curves) {
  return std::any_of(curves.rows.begin(), curves.rows.end(), [](const DeviationRow& row) {
    return plottable(row.adev.value) || plottable(row.mdev.value);
  });
}

// A script file that is removed when it goes out of scope.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    // mkstemp replaces the XXXXXX in place and creates the file, so the name is unique and cannot
    // clash with another run. The descriptor is closed because the text is written through a
    // stream opened by that name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarlo-stats-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw PlotError(std::string("cannot make a script file: ") + std::strerror(errno));
    close(fd);
    path_ = pattern;
    std::ofstream out(path_);
    out << text;
    // Flushing here brings write errors, such as a full disk, to light before the program reads
    // the script.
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
  // The arguments go to the program directly, without a shell, so spaces in a path need no
  // quoting. The list must end in a null pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(script.c_str()),
                          nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno.
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error == ENOENT) throw PlotError(program + " is not installed (Debian: gnuplot-nox)");
  if (error != 0) throw PlotError("cannot run " + program + ": " + std::strerror(error));
  int status = 0;
  // A signal handler may interrupt the wait; only then is it tried again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw PlotError("lost " + program + ": " + std::strerror(errno));
  }
  if (!WIFEXITED(status)) throw PlotError(program + " was stopped by a signal");
  return WEXITSTATUS(status);
}

}  // namespace

// The data goes into named blocks, which must stand before the plot command that uses them. The
// plot clauses are therefore gathered in `plots` and written last.
std::string gnuplot_script(const std::vector<DeviationCurves>& curves,
                           const std::filesystem::path& svg) {
  std::ostringstream script;
  script << "set encoding utf8\n"
         << "set terminal svg size 800,560 dynamic background rgb 'white'\n"
         << "set output " << quoted(svg.string()) << "\n"
         << "set logscale xy\n"
         << "set grid\n"
         << "set key top right\n"
         << "set xlabel 'τ (s)'\n"
         << "set ylabel 'deviation of the fractional frequency'\n";
  std::string plots;
  for (size_t i = 0; i < curves.size(); ++i) {
    if (!has_rows(curves[i])) continue;
    // Numbered by position in `curves`, so names stay unique when curves without rows are skipped:
    // with the second of three empty, the blocks are $curves0 and $curves2.
    const std::string block = "$curves" + std::to_string(i);
    script << block << " << EOD\n";
    for (const DeviationRow& row : curves[i].rows)
      script << point(row.tau) << " " << point(row.adev.value) << " " << point(row.mdev.value)
             << "\n";
    script << "EOD\n";
    // Column 1 of a block is tau, 2 the Allan and 3 the modified deviation, so each curve gives
    // two plot lines.
    for (const auto& [column, kind] : {std::pair{2, "ADEV"}, std::pair{3, "MDEV"}}) {
      plots += plots.empty() ? "plot " : ", \\\n     ";
      plots += block + " using 1:" + std::to_string(column) + " with linespoints title " +
               quoted(curves[i].name + " " + kind);
    }
  }
  script << plots << "\n";
  return script.str();
}

void GnuplotPlot::write_svg(const std::vector<DeviationCurves>& curves,
                            const std::filesystem::path& svg) const {
  // An empty list of curves ends here too, since none_of is true for it.
  if (std::none_of(curves.begin(), curves.end(), has_points))
    throw PlotError(
        "nothing to plot: no deviation above zero (too few readings, or none that differ)");
  const ScriptFile script(gnuplot_script(curves, svg));
  const int status = run_to_end(program_, script.path());
  if (status != 0)
    throw PlotError(program_ + " failed with exit status " + std::to_string(status) + " on " +
                    svg.string());
}

}  // namespace quarlo_stats

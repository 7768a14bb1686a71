// The plot: the SVG gnuplot draws from the script, and a missing or failing
// gnuplot, or nothing to plot, as an error.
#include "quarlo_stats/gnuplot_plot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace quarlo_stats {
namespace {

// Checks the plot in two stages: first the script as plain text, then write_svg, which runs a
// program and either leaves an SVG in a scratch directory or throws PlotError. Both stages share
// kCurves: one curve of three rows, the last with a modified deviation of zero, and one curve
// without rows.
const std::vector<DeviationCurves> kCurves{{"F1 frequency",
                                            {{1.0, {2e-9, 99}, {2e-9, 98}},
                                             {2.0, {1e-9, 97}, {0.7e-9, 95}},
                                             {4.0, {0.5e-9, 93}, {0.0, 89}}}},
                                           {"F2 frequency", {}}};

size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count too.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST(GnuplotScript, PlotsBothDeviationsOfEachCurveWithRows) {
  const std::string script = gnuplot_script(kCurves, "/tmp/it's.svg");
  // Inside a single-quoted gnuplot string a quote is written twice; a lone one would end the file
  // name early.
  EXPECT_NE(script.find("set output '/tmp/it''s.svg'"), std::string::npos);
  EXPECT_NE(script.find("set logscale xy"), std::string::npos);
  EXPECT_EQ(count_of(script, "title 'F1 frequency ADEV'"), 1u);
  EXPECT_EQ(count_of(script, "title 'F1 frequency MDEV'"), 1u);
  // A curve without rows must leave no trace in the script, not even a title.
  EXPECT_EQ(count_of(script, "F2 frequency"), 0u);
  // A deviation of zero has no place on a log scale.
  EXPECT_NE(script.find("\n4 5e-10 NaN\n"), std::string::npos);
}

TEST(GnuplotPlot, WritesAnSvgWithBothCurves) {
  const ScratchDir dir;
  GnuplotPlot().write_svg(kCurves, dir.file("deviations.svg"));
  const std::string svg = read_text(dir.file("deviations.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("F1 frequency ADEV"), std::string::npos);
  EXPECT_NE(svg.find("F1 frequency MDEV"), std::string::npos);
  // At least two, one for each deviation, since gnuplot may draw other parts of the plot as paths
  // too.
  EXPECT_GE(count_of(svg, "<path"), 2u);
}

TEST(GnuplotPlot, FailuresAreErrors) {
  const ScratchDir dir;
  // Both deviations are zero, so the curve has a row but no point that a log scale can show.
  const std::vector<DeviationCurves> flat{{"F1 frequency", {{1.0, {0.0, 9}, {0.0, 8}}}}};
  struct Case {
    const char* what;
    std::string program;
    std::vector<DeviationCurves> curves;
    std::filesystem::path svg;
    std::string message;
  };
  // The command false exits with status 1 whatever it is given, which stands for a program that
  // starts and then fails.
  const Case cases[] = {
      {"missing", dir.file("no-gnuplot").string(), kCurves, dir.file("a.svg"), "is not installed"},
      {"failing", "false", kCurves, dir.file("a.svg"), "false failed with exit status 1"},
      {"no directory", "gnuplot", kCurves, dir.file("none/a.svg"), "gnuplot failed"},
      {"nothing to plot", "gnuplot", flat, dir.file("a.svg"), "nothing to plot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      GnuplotPlot(c.program).write_svg(c.curves, c.svg);
      ADD_FAILURE() << "no error";
    } catch (const PlotError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quarlo_stats

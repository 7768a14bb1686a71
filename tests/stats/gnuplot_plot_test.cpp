// The plot: the script with the readings against time beside the deviations
// against tau, their confidence bars and formats; the SVG gnuplot draws from
// it, and a missing or failing gnuplot, or nothing to plot, as an error.
#include "quarlo_stats/gnuplot_plot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace quarlo_stats {
namespace {

const std::vector<DeviationCurves> kCurves{{"F1 frequency",
                                            {{1.0, {2e-9, 100}, {2e-9, 98}},
                                             {2.0, {1e-9, 97}, {0.7e-9, 95}},
                                             {4.0, {0.5e-9, 4}, {0.0, 89}}}},
                                           {"F2 frequency", {}}};
const PlotData kPlot{{{"F1 frequency", "Hz", {1.0, 2.0, 3.0}, {1e7, 1e7 + 0.004, 1e7 - 0.002}},
                      {"F2 frequency", "Hz", {}, {}}},
                     kCurves};

size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count too.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST(GnuplotScript, PlotsTheReadingsBesideBothDeviationsWithTheirBars) {
  const std::string script = gnuplot_script(kPlot, "/tmp/it's.svg");
  EXPECT_NE(script.find("set output '/tmp/it''s.svg'"), std::string::npos);
  EXPECT_EQ(count_of(script, "\nset multiplot\n"), 1u);
  // The readings: one panel for F1 (F2 has none), the time and the value in full.
  EXPECT_EQ(count_of(script, "against time'"), 1u);
  EXPECT_NE(script.find("\n2 10000000.004000001\n"), std::string::npos);
  EXPECT_NE(script.find("set format y '%.4f'"), std::string::npos);
  EXPECT_NE(script.find("set ylabel 'F1 frequency (Hz)'"), std::string::npos);
  // The deviations: log-log, fixed formats, a title and the key below the axes.
  EXPECT_NE(script.find("set logscale xy"), std::string::npos);
  EXPECT_NE(script.find("set format y '10^{%L}'"), std::string::npos);
  EXPECT_NE(script.find("set title \"ADEV and MDEV"), std::string::npos);
  EXPECT_NE(script.find("set key outside below"), std::string::npos);
  EXPECT_EQ(count_of(script, "with yerrorlines title 'F1 frequency ADEV'"), 1u);
  EXPECT_EQ(count_of(script, "with yerrorlines title 'F1 frequency MDEV'"), 1u);
  EXPECT_EQ(count_of(script, "F2 frequency"), 0u);
  // tau, ADEV and its bar (1 -+ 1/sqrt(100)), MDEV and its bar.
  EXPECT_NE(script.find("\n1 2e-09 1.8e-09 2.2e-09 2e-09 "), std::string::npos);
  // Four terms: +-1/2. A deviation of zero has no place on a log scale.
  EXPECT_NE(script.find("\n4 5e-10 2.5e-10 7.5e-10 NaN NaN NaN\n"), std::string::npos);
}

TEST(GnuplotScript, TickLabelsTellTheReadingsApart) {
  struct Case {
    std::vector<double> values;
    const char* format;
  };
  for (const Case& c : std::vector<Case>{
           {{1e7, 1e7 + 0.004}, "%.4f"},
           {{1e6, 1e7}, "%.0f"},
           {{999.99, 1000.01}, "%.3f"},
           {{1e-6, 1e-6 + 2e-15}, "%.11g"},
           {{5.0, 5.0}, "%.6g"},
           {{}, "%g"},
       }) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(tick_format(c.values), c.format);
  }
}

TEST(GnuplotPlot, WritesAnSvgWithBothCurves) {
  const ScratchDir dir;
  GnuplotPlot().write_svg(kPlot, dir.file("deviations.svg"));
  const std::string svg = read_text(dir.file("deviations.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("F1 frequency against time"), std::string::npos);
  EXPECT_NE(svg.find("F1 frequency ADEV"), std::string::npos);
  EXPECT_NE(svg.find("F1 frequency MDEV"), std::string::npos);
  EXPECT_GE(count_of(svg, "<path"), 2u);
}

TEST(GnuplotPlot, FailuresAreErrors) {
  const ScratchDir dir;
  const PlotData flat{kPlot.readings, {{"F1 frequency", {{1.0, {0.0, 9}, {0.0, 8}}}}}};
  struct Case {
    const char* what;
    std::string program;
    PlotData data;
    std::filesystem::path svg;
    std::string message;
  };
  const Case cases[] = {
      {"missing", dir.file("no-gnuplot").string(), kPlot, dir.file("a.svg"), "is not installed"},
      {"failing", "false", kPlot, dir.file("a.svg"), "false failed with exit status 1"},
      {"no directory", "gnuplot", kPlot, dir.file("none/a.svg"), "gnuplot failed"},
      {"nothing to plot", "gnuplot", flat, dir.file("a.svg"), "nothing to plot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      GnuplotPlot(c.program).write_svg(c.data, c.svg);
      ADD_FAILURE() << "no error";
    } catch (const PlotError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace quarlo_stats

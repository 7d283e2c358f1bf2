// railmeas plot: pictures drawn by gnuplot from data that is the library's,
// long series thinned without losing spikes, and a clear message when
// gnuplot is missing.
#include "catenaryfilter.h"
#include "fixtures.h"
#include "gnuplot.h"
#include "plotdata.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The rows of the inline data block $name of a gnuplot script.
std::vector<std::string> dataBlock(const std::string& script, const std::string& name)
{
    std::vector<std::string> rows;
    bool inside = false;
    for (const std::string& line : linesOf(script)) {
        if (inside && line == "EOD")
            break;
        if (inside)
            rows.push_back(line);
        inside = inside || line == "$" + name + " << EOD";
    }
    return rows;
}

#define REQUIRE_GNUPLOT()                                                        \
    if (findGnuplot().empty())                                                   \
    GTEST_SKIP() << "gnuplot is not installed (Debian package gnuplot-nox)"

} // namespace

TEST(PlotData, EnvelopeKeepsEachRunsExtremesInOrder)
{
    const std::vector<double> ramp{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(envelope(ramp, 2), (std::vector<std::pair<double, double>>{{0, 0}, {4, 4}, {5, 5}, {9, 9}}));
    EXPECT_EQ(envelope(ramp, 5).size(), 10u); // short enough: every sample

    const double nan = std::nan("");
    const auto gap = envelope(std::vector<double>{nan, nan, nan, nan, 4, 2, 3, 1}, 2);
    ASSERT_EQ(gap.size(), 3u);
    EXPECT_EQ(gap[0].first, 0);
    EXPECT_TRUE(std::isnan(gap[0].second)); // breaks the line where the signal is missing
    EXPECT_EQ(gap[1], (std::pair<double, double>{4, 4}));
    EXPECT_EQ(gap[2], (std::pair<double, double>{7, 1}));

    std::vector<double> flat(100000, 5.0);
    flat[31337] = 250;
    const auto thinned = envelope(flat, 1000);
    EXPECT_LE(thinned.size(), 2000u);
    EXPECT_NE(std::find(thinned.begin(), thinned.end(), std::pair<double, double>{31337, 250}), thinned.end());

    EXPECT_EQ(thinningStep(100, 1000), 1u);
    EXPECT_EQ(thinningStep(1000001, 20000), 51u);
}

TEST(PlotCommand, StaggerPictureDrawsTheLibrarysFilteredChannel)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    const std::vector<float> samples = staggerFixtureSamples(600);
    writeSignalFixture(folder.path("y.dat"), samples);
    const ChildResult r = runRailmeas({"plot", "stagger", "--script", "y.dat"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "y.dat: drawn -> y_stagger.svg (script y_stagger.svg.gp)\n");
    EXPECT_NE(readFile(folder.path("y_stagger.svg")).find("<svg"), std::string::npos);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"y.dat", "y_stagger.svg", "y_stagger.svg.gp"}));

    const std::string script = readFile(folder.path("y_stagger.svg.gp"));
    EXPECT_NE(script.find("set output 'y_stagger.svg'\n"), std::string::npos);
    CatenaryStaggerFilter filter(500.0, 100.0, 3, 10);
    std::vector<std::string> expected;
    int i = 0;
    const auto take = [&](const std::vector<double>& values) {
        for (double v : values)
            expected.push_back(std::to_string(i++) + " " + gnuplotNumber(v));
    };
    for (float s : samples)
        take(filter.filterPoint(s));
    take(filter.flush());
    EXPECT_EQ(dataBlock(script, "filtered"), expected);
    EXPECT_EQ(dataBlock(script, "raw").size(), 600u);
    // The zigzag turns every 40 samples: about 7 maxima and 7 minima.
    EXPECT_GE(dataBlock(script, "maxima").size(), 6u);
    EXPECT_GE(dataBlock(script, "minima").size(), 6u);
}

TEST(PlotCommand, EveryPictureKindIsDrawn)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeSignalFixture(folder.path("z.dat"), heightFixtureSamples(300));
    writeFile(folder.path("square.csv"), "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n");
    writeFile(folder.path("m.csv"), "1,-0.5\n2.5,1\n1,1\n-0.3,2.2\n");
    writeFile(folder.path("scan.csv"), "0,0.15\n0,0.2\n0.001,0.3\n");
    const struct {
        std::vector<std::string> args;
        const char* picture;
    } cases[] = {
        {{"plot", "height", "z.dat"}, "z_height.svg"},
        {{"plot", "height", "--format", "png", "z.dat"}, "z_height.png"},
        {{"plot", "segment", "square.csv"}, "square_profile.svg"},
        {{"plot", "distances", "--reference", "square.csv", "m.csv"}, "m_distances.svg"},
        {{"plot", "wear", "--side", "left", "scan.csv"}, "scan_wear_left.svg"},
    };
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas(c.args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << c.picture << ": " << r.err;
        EXPECT_NE(r.out.find(std::string("drawn -> ") + c.picture), std::string::npos) << r.out;
        const std::string picture = readFile(folder.path(c.picture));
        if (std::string(c.picture).ends_with(".png"))
            EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
        else
            EXPECT_NE(picture.find("<svg"), std::string::npos);
    }
    for (const std::string& name : folder.entries())
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST(PlotCommand, MissingGnuplotSaysHowToInstallIt)
{
    ScratchFolder folder;
    ScratchFolder emptyPath;
    writeFile(folder.path("square.csv"), "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n");
    RunOptions noGnuplot;
    noGnuplot.path = emptyPath.path();
    const ChildResult r = runRailmeas({"plot", "segment", "square.csv"}, folder.path(), noGnuplot);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "railmeas: error: square_profile.svg: cannot draw the picture: gnuplot is not installed; "
                     "install it with: sudo apt-get install gnuplot-nox\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"square.csv"});
}

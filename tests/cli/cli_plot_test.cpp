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

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace railmeas {

namespace {

// The rows of the inline data block $name of a gnuplot script.
std::vector<std::string> dataBlock(const std::string& script, const std::string& name)
{
    // An absent block and an empty one both give an empty vector, so a test that needs to tell
    // them apart must also search the script for the block's header.
    std::vector<std::string> rows;
    bool inside = false;
    for (const std::string& line : linesOf(script)) {
        if (inside && line == "EOD")
            break;
        if (inside)
            rows.push_back(line);
        // Set after the push above, so the header line itself does not become a row. Until then an
        // EOD that closes an earlier block is passed over; the first EOD after the header ends the
        // search.
        inside = inside || line == "$" + name + " << EOD";
    }
    return rows;
}

// A square reference square.csv and four measured points m.csv around it.
void writeProfileFixtures(const ScratchFolder& folder)
{
    // Each row is one line piece x1,y1,x2,y2. The four run round the corners (0,0), (2,0), (2,2),
    // (0,2), each starting where the one before ends, so they join into a closed outline.
    writeFile(folder.path("square.csv"), "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n");
    // In order: half a unit below the bottom side, half a unit right of the right side, the centre
    // of the square, and a point beyond the corner (0,2), nearest to the corner itself.
    writeFile(folder.path("m.csv"), "1,-0.5\n2.5,1\n1,1\n-0.3,2.2\n");
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and the test would run on.
#define REQUIRE_GNUPLOT()                                                        \
    if (findGnuplot().empty())                                                   \
    GTEST_SKIP() << "gnuplot is not installed (Debian package gnuplot-nox)"

} // namespace

// Points are pairs of sample index and value. A column covers samples first up to but not
// including end, and gives the line at most two points, its lowest and its highest, in the order
// they occur in the signal. Ten samples in two columns are 0 to 4 and 5 to 9, hence the points 0,
// 4, 5 and 9.
TEST(PlotData, ColumnEnvelopeKeepsEachColumnsExtremesAndItsGaps)
{
    using Points = std::vector<std::pair<double, double>>;
    const double nan = std::nan("");
    const std::vector<double> ramp{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<EnvelopeColumn> two = columnEnvelope(ramp, 0, 10, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].first, 5u);
    EXPECT_EQ(two[1].end, 10u);
    EXPECT_EQ(envelopeLine(two), (Points{{0, 0}, {4, 4}, {5, 5}, {9, 9}}));
    EXPECT_EQ(columnEnvelope(ramp, 0, 10, 50).size(), 10u); // fewer samples than columns: one each
    // The stretch is half open, samples 3, 4 and 5, and the points keep their index in the whole
    // signal instead of counting from the start of the stretch.
    EXPECT_EQ(envelopeLine(columnEnvelope(ramp, 3, 6, 50)), (Points{{3, 3}, {4, 4}, {5, 5}}));

    // Falling within a column: the high point comes first, as in the signal.
    // A column without a finite value is missing and breaks the line once,
    // however many columns the gap spans.
    const float missing = std::nanf("");
    // Four columns of two samples: {9, 1}, two NaN, {infinity, NaN} and {4, 2}. The middle two
    // have nothing finite, so the line has 2 + 1 + 2 = 5 points, the single NaN point standing at
    // sample 2, where the gap begins.
    const std::vector<float> dropout{9, 1, missing, missing, float(INFINITY), missing, 4, 2};
    const std::vector<EnvelopeColumn> four = columnEnvelope(dropout, 0, 8, 4);
    EXPECT_TRUE(four[1].isMissing());
    EXPECT_TRUE(four[2].isMissing()); // an infinity is no value to draw
    const Points line = envelopeLine(four);
    // The points are compared one by one because NaN is not equal to itself: comparing the whole
    // line with an expected one would fail even when it is right. The assertion on the size keeps
    // the indices below in range.
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(line[0], (std::pair<double, double>{0, 9}));
    EXPECT_EQ(line[1], (std::pair<double, double>{1, 1}));
    EXPECT_EQ(line[2].first, 2);
    EXPECT_TRUE(std::isnan(line[2].second));
    EXPECT_EQ(line[3], (std::pair<double, double>{6, 4}));
    EXPECT_EQ(line[4], (std::pair<double, double>{7, 2}));

    // A single spike in a long flat recording keeps its column's high value.
    std::vector<double> flat(100000, 5.0);
    // With 100000 samples in 1000 columns each column holds 100, so the spike shares its column
    // with 99 flat values. Picking every hundredth sample would miss it, as 31337 is no multiple
    // of 100.
    flat[31337] = 250;
    const Points thinned = envelopeLine(columnEnvelope(flat, 0, flat.size(), 1000));
    EXPECT_LE(thinned.size(), 2000u);
    EXPECT_NE(std::find(thinned.begin(), thinned.end(), std::pair<double, double>{31337, 250}), thinned.end());

    // Runs of missing samples, the short ones left out.
    const std::vector<double> runs{nan, 1, nan, nan, nan, 2, nan, nan, 3, nan};
    // Runs are half open: [0,1), [2,5), [6,8) and [9,10). The last argument is the shortest length
    // reported, so with 2 the single samples at 0 and 9 drop out.
    EXPECT_EQ(missingRuns(runs, 0, 10, 2), (std::vector<std::pair<std::size_t, std::size_t>>{{2, 5}, {6, 8}}));
    // A run that began before the stretch is cut at its start: [2,5) becomes [3,5). Sample 9 lies
    // outside, since the end is exclusive, so it is missing here although the shortest length is
    // now 1.
    EXPECT_EQ(missingRuns(runs, 3, 9, 1), (std::vector<std::pair<std::size_t, std::size_t>>{{3, 5}, {6, 8}}));

    EXPECT_EQ(thinningStep(100, 1000), 1u);
    // The division is rounded up. A step of 50 would keep samples 0, 50, ... 1000000, which are
    // 20001 and one more than allowed; 51 stays below the limit. The result is at least 1, so it
    // can serve as a loop step.
    EXPECT_EQ(thinningStep(1000001, 20000), 51u);
}

TEST(PlotData, MarkersThinnedToOnePerBinKeepTheExtreme)
{
    using Points = std::vector<std::pair<double, double>>;
    // Three bins over 0 to 3 are [0,1), [1,2) and [2,3). The first holds the values 5, 7 and 6, so
    // maxima keep 7 and minima keep 5; each marker kept stays at its own x and is not moved to the
    // bin's middle.
    const Points markers{{0.1, 5}, {0.2, 7}, {0.3, 6}, {1.5, 1}, {2.2, 3}, {2.9, 2}};
    EXPECT_EQ(thinMarkers(markers, 0, 3, 3, true), (Points{{0.2, 7}, {1.5, 1}, {2.2, 3}}));
    EXPECT_EQ(thinMarkers(markers, 0, 3, 3, false), (Points{{0.1, 5}, {1.5, 1}, {2.9, 2}}));
    // Six bins of width 0.5 would merge the first three markers too, but six markers are not more
    // than six bins, so the list comes back untouched.
    EXPECT_EQ(thinMarkers(markers, 0, 3, 6, true), markers); // few enough: all of them
}

TEST(PlotCommand, StaggerPictureDrawsTheLibrarysFilteredChannel)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    const std::vector<float> samples = staggerFixtureSamples(600);
    writeSignalFixture(folder.path("y.dat"), samples);
    const ChildResult r = runRailmeas({"plot", "stagger", "--script", "y.dat"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The program runs inside the scratch folder, so it prints bare names and the whole output can
    // be compared without the folder's changing path.
    EXPECT_EQ(r.out, "y.dat: drawn -> y_stagger.svg (script y_stagger.svg.gp)\n");
    EXPECT_NE(readFile(folder.path("y_stagger.svg")).find("<svg"), std::string::npos);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"y.dat", "y_stagger.svg", "y_stagger.svg.gp"}));

    const std::string script = readFile(folder.path("y_stagger.svg.gp"));
    // The kept script names the finished picture and not a temporary, so running it again in this
    // folder draws the same file.
    EXPECT_NE(script.find("set output 'y_stagger.svg'\n"), std::string::npos);
    // These settings have to match what the plot command uses when no filter option is given. If a
    // default changes there, the comparison of the filtered block fails until the numbers here
    // follow.
    CatenaryStaggerFilter filter(500.0, 100.0, 3, 10);
    std::vector<std::string> expected;
    int i = 0;
    // One call of filterPoint may return any number of values, so i counts the values that came
    // out and not the samples put in. It runs on through flush(), which is why the lambda is
    // shared by both calls and captures i by reference.
    const auto take = [&](const std::vector<double>& values) {
        for (double v : values)
            expected.push_back(std::to_string(i++) + " " + gnuplotNumber(v));
    };
    for (float s : samples)
        take(filter.filterPoint(s));
    // The values the filter still holds back at the end of the recording come out here. Without
    // them the expected rows could stop short of the drawn ones.
    take(filter.flush());
    // Both sides write their numbers with gnuplotNumber, so the rows can be compared as text, with
    // no tolerance.
    EXPECT_EQ(dataBlock(script, "filtered"), expected);
    // One row per sample: 600 samples are few enough to be written unthinned. Longer recordings
    // are reduced to column extremes, and a test that counts rows would then need another number.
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
    writeProfileFixtures(folder);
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
    // All cases run in one folder, and each picture has a name of its own; the two height cases
    // differ only in the extension that --format chooses.
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas(c.args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << c.picture << ": " << r.err;
        EXPECT_NE(r.out.find(std::string("drawn -> ") + c.picture), std::string::npos) << r.out;
        const std::string picture = readFile(folder.path(c.picture));
        // A PNG file starts with the byte 0x89 and the letters PNG. The escape \x89 ends at the P,
        // which is no hexadecimal digit, so the literal is four bytes long.
        if (std::string(c.picture).ends_with(".png"))
            EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
        else
            EXPECT_NE(picture.find("<svg"), std::string::npos);
    }
    // Names with .part belong to unfinished outputs; after successful runs none may remain beside
    // the pictures.
    for (const std::string& name : folder.entries())
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// The example rail side: a foot falling outwards from the edge at 0.2, a
// face tilted by 0.001 over 0.12 with a 0.4 mm wear bump at 0.26, a top at
// 0.35. Its edge point and extended face bottom are one point.
std::string railSideCsv(double yOffset)
{
    // Writes 31 foot points, 150 face points and 30 top points after a header line, in metres.
    // yOffset shifts the whole side along y, so a caller can keep it clear of y = 0.
    std::ostringstream csv;
    csv.precision(17);
    csv << "y,z\n";
    const double k = 0.001 / 0.12;
    // The foot runs inwards from y = 0.030, z = 0.1985 to y = 0, z = 0.2, rising 0.05 mm for each
    // millimetre of y. Its last point is the edge.
    for (int i = 0; i <= 30; ++i)
        csv << yOffset + 0.030 - 0.001 * i << ',' << 0.2 - 0.00005 * (30 - i) << '\n';
    // Starts at 1 because the foot has already written the point at z = 0.2; starting at 0 would
    // give that point twice. The last step reaches z = 0.35, where y is k * 0.15 = 0.00125.
    for (int i = 1; i <= 150; ++i) {
        const double z = 0.2 + 0.001 * i;
        double y = k * (z - 0.2);
        // Half a sine wave from z = 0.25 to 0.27: zero at both ends, so it joins the tilted face
        // without a jump, and 0.0004 m at z = 0.26. That peak is the 0.4 mm the picture's legend
        // has to name.
        if (z > 0.25 && z < 0.27)
            y += 0.0004 * std::sin((z - 0.25) / 0.02 * M_PI);
        csv << yOffset + y << ',' << z << '\n';
    }
    for (int i = 1; i <= 30; ++i)
        csv << yOffset + k * 0.15 + 0.001 * i << ',' << 0.35 << '\n';
    return csv.str();
}

TEST(PlotCommand, WearPictureShowsEveryMarkerInsideTheFrame)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeFile(folder.path("rail.csv"), railSideCsv(0));
    const ChildResult r = runRailmeas({"plot", "wear", "--side", "right", "--script", "rail.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = readFile(folder.path("rail_wear_right.svg.gp"));

    // Reads both ends of "set xrange [low:high]". std::stod stops at the first character that is
    // no part of a number, so the colon and the closing bracket need not be cut off.
    const auto range = [&](const std::string& axis) {
        const std::size_t at = script.find("set " + axis + "range [");
        EXPECT_NE(at, std::string::npos) << script;
        const std::size_t open = script.find('[', at), colon = script.find(':', open);
        return std::make_pair(std::stod(script.substr(open + 1)), std::stod(script.substr(colon + 1)));
    };
    // The scan's y is drawn along gnuplot's x axis and its z along gnuplot's y axis, so the names
    // change sides here.
    const auto [yLow, yHigh] = range("x");
    const auto [zLow, zHigh] = range("y");
    // Every marker: one point strictly inside the frame, a symbol of its own.
    std::set<std::string> symbols;
    double edgeSize = 0, bottomSize = 0;
    std::size_t edgeAt = 0, bottomAt = 0;
    for (const std::string name : {"edge", "bottom", "top", "maxwear"}) {
        const std::vector<std::string> rows = dataBlock(script, name);
        ASSERT_EQ(rows.size(), 1u) << name;
        std::istringstream row(rows[0]);
        double y = 0, z = 0;
        row >> y >> z;
        EXPECT_GT(y, yLow) << name;
        EXPECT_LT(y, yHigh) << name;
        EXPECT_GT(z, zLow) << name;
        EXPECT_LT(z, zHigh) << name;
        const std::size_t at = script.find("$" + name + " using 1:2 with points pt ");
        ASSERT_NE(at, std::string::npos) << name;
        // From the dollar sign to the symbol number are 1 + name.size() + 26 characters. Skipping
        // name.size() + 26 lands on the blank before the number, which the stream passes over. The
        // offset depends on the exact text searched for above and must change with it.
        std::istringstream style(script.substr(at + name.size() + 26));
        std::string pt, ps;
        double size = 0;
        style >> pt >> ps >> size;
        // insert() reports false when the symbol is already in the set, so a second marker with
        // the same symbol fails here under its own name.
        EXPECT_TRUE(symbols.insert(pt).second) << name << " shares the symbol " << pt;
        if (name == "edge")
            edgeSize = size, edgeAt = at;
        if (name == "bottom")
            bottomSize = size, bottomAt = at;
    }
    // The edge point and the face bottom coincide here: the larger edge
    // marker is drawn first, the face bottom on top of it.
    EXPECT_EQ(dataBlock(script, "edge"), dataBlock(script, "bottom"));
    // The plots of one gnuplot command are painted in the order they are listed, so an earlier
    // place in the script means lying underneath.
    EXPECT_LT(edgeAt, bottomAt);
    EXPECT_GT(edgeSize, bottomSize);
    // Drawn in mm, the scan read in m.
    EXPECT_NE(script.find("title 'maximum wear 0.4 mm'"), std::string::npos) << script;
    EXPECT_NE(script.find("set xlabel 'y (mm)'"), std::string::npos);
    EXPECT_NE(script.find("set ylabel 'z (mm)'"), std::string::npos);
    EXPECT_NE(dataBlock(script, "top")[0].find(" 310"), std::string::npos) << dataBlock(script, "top")[0]; // z 0.31 m

    // The wrong side: the scan is still drawn, and the picture and the line
    // say that no face line was found.
    const ChildResult wrong = runRailmeas({"plot", "wear", "--side", "left", "--script", "rail.csv"}, folder.path());
    ASSERT_EQ(wrong.exitCode, 0) << wrong.err;
    // The leading line break checks that the note starts a line of its own, indented below the
    // line that names the picture.
    EXPECT_NE(wrong.out.find("\n  left side: no face line; "), std::string::npos) << wrong.out;
    EXPECT_NE(readFile(folder.path("rail_wear_left.svg.gp")).find("set title 'rail.csv: left side: no face line found'"),
              std::string::npos);

    // Both sides of one scan: one picture each.
    std::string both = railSideCsv(0.01);
    // Mirrors the side by putting a minus before each row, which turns its y around. That works
    // because the offset 0.01 keeps every y positive; a negative one would become "--". Going from
    // the last row down to 1 leaves out the header and runs from the top to the foot, so the right
    // side, appended from its foot upwards, carries on where the left one ends.
    std::string left = "y,z\n";
    std::vector<std::string> lines = linesOf(both);
    for (std::size_t i = lines.size() - 1; i > 0; --i)
        left += "-" + lines[i] + "\n";
    writeFile(folder.path("both.csv"), left + both.substr(both.find('\n') + 1));
    const ChildResult two = runRailmeas({"plot", "wear", "--side", "both", "both.csv"}, folder.path());
    ASSERT_EQ(two.exitCode, 0) << two.err;
    EXPECT_EQ(two.out, "both.csv: drawn -> both_wear_left.svg (left side)\n"
                       "both.csv: drawn -> both_wear_right.svg (right side)\n");
}

TEST(PlotCommand, WearSideWithoutPointsIsDrawnAsAnEmptyFrame)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    // Points only at y >= 0: both sides asked, the left one has none.
    writeFile(folder.path("right.csv"), railSideCsv(0.01));
    // A side without points is no error: the call succeeds and still draws both pictures. The hint
    // about the empty side comes after both picture lines.
    const ChildResult r = runRailmeas({"plot", "wear", "--side", "both", "--script", "right.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "right.csv: drawn -> right_wear_left.svg (script right_wear_left.svg.gp) (left side)\n"
                     "right.csv: drawn -> right_wear_right.svg (script right_wear_right.svg.gp) (right side)\n"
                     "  left side: no point at y < 0; does the scan hold both sides?\n")
        << r.err;
    const std::string empty = readFile(folder.path("right_wear_left.svg.gp"));
    EXPECT_NE(empty.find("set title 'right.csv: left side: no scan points'"), std::string::npos) << empty;
    EXPECT_NE(readFile(folder.path("right_wear_left.svg")).find("no scan points on the left side"), std::string::npos);
    // The empty left side must not disturb the right one, which still gets its wear marker.
    EXPECT_FALSE(dataBlock(readFile(folder.path("right_wear_right.svg.gp")), "maxwear").empty());
    for (const std::string& name : folder.entries())
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST(PlotCommand, MissingGnuplotSaysHowToInstallIt)
{
    ScratchFolder folder;
    // An empty folder serves as the program search path, so gnuplot is not found even where it is
    // installed. For that reason this test needs no REQUIRE_GNUPLOT and runs everywhere.
    ScratchFolder emptyPath;
    writeFile(folder.path("square.csv"), "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n");
    RunOptions noGnuplot;
    noGnuplot.path = emptyPath.path();
    const ChildResult r = runRailmeas({"plot", "segment", "square.csv"}, folder.path(), noGnuplot);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "railmeas: error: square_profile.svg: cannot draw the picture: gnuplot is not installed; "
                     "install it with: sudo apt-get install gnuplot-nox\n");
    // The failure leaves neither a picture nor a temporary behind, only the input.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"square.csv"});
}

TEST(PlotData, RangesMarginsAndTickSteps)
{
    const double nan = std::nan("");
    // Of the first four values NaN and minus infinity are passed over, which leaves 3 and -2. With
    // no finite value at all, as in the check on two floats below, there is no range.
    const std::vector<double> values{nan, 3, -INFINITY, -2, 7, INFINITY, 100};
    const auto range = finiteRange(values, 0, 4); // the stretch ends before 7 and 100
    ASSERT_TRUE(range);
    EXPECT_EQ(range->low, -2);
    EXPECT_EQ(range->high, 3);
    EXPECT_FALSE(finiteRange(std::vector<float>{float(nan), float(INFINITY)}, 0, 2));

    // The margins are shares of the span, low end first: 0.1 of 10 takes 1 off the bottom and 0.2
    // adds 2 at the top.
    const AxisRange wide = withMargins({0, 10}, 0.1, 0.2);
    EXPECT_EQ(wide.low, -1);
    EXPECT_EQ(wide.high, 12);
    // A range without height cannot be scaled to a frame, and shares of a zero span are zero, so
    // widening here needs a rule of its own.
    const AxisRange flat = withMargins({5000, 5000}, 0, 0); // one value: widened around it
    EXPECT_LT(flat.low, 5000);
    EXPECT_GT(flat.high, 5000);

    const struct {
        AxisRange range;
        double step;
        int decimals;
    } cases[] = {
        {{0, 10}, 2, 0},
        {{-300, 300}, 100, 0},
        {{0, 7}, 1, 0},
        {{100.2, 100.245}, 0.01, 2}, // a 50 m stretch in km: five labels
        {{5500.1, 5500.3}, 0.05, 2},
        {{-0.004, 0.004}, 0.001, 3},
        {{0, 10000000}, 2000000, 0},
    };
    for (const auto& c : cases) {
        const double step = tickStep(c.range);
        EXPECT_DOUBLE_EQ(step, c.step) << c.range.low << ".." << c.range.high;
        // Counts the multiples of the step inside the range. For 0 to 7 with step 1 this is 7 - 0
        // + 1 = 8; for -300 to 300 with step 100 it is 3 + 3 + 1 = 7. Between four and nine labels
        // keep an axis readable without crowding it.
        const double ticks = std::floor(c.range.high / step) - std::ceil(c.range.low / step) + 1;
        EXPECT_GE(ticks, 4) << c.range.low << ".." << c.range.high;
        EXPECT_LE(ticks, 9) << c.range.low << ".." << c.range.high;
        EXPECT_EQ(stepDecimals(step), c.decimals) << step;
    }

    // Titles: the span shown with at least two significant digits.
    const struct {
        AxisRange range;
        const char* low;
        const char* high;
    } titles[] = {
        {{100.2, 100.245}, "100.200", "100.245"},
        {{0.2, 0.4}, "0.20", "0.40"},
        {{12, 480}, "12", "480"},
        {{-0.0001, 0.5}, "0.00", "0.50"}, // never "-0.00"
    };
    for (const auto& t : titles) {
        // The decimals follow from the span, not from the size of the values: 100.2 to 100.245
        // spans 0.045 and needs three, 0.2 to 0.4 needs two, and 12 to 480 none. Both ends are
        // written with the same number, so they line up in the title.
        const int decimals = rangeDecimals(t.range);
        EXPECT_EQ(fixedNumber(t.range.low, decimals), t.low);
        EXPECT_EQ(fixedNumber(t.range.high, decimals), t.high);
    }
}

namespace {

// "set NAME [low:high]" of a script, as the two numbers.
std::pair<double, double> scriptRange(const std::string& script, const std::string& name)
{
    const std::string key = "set " + name + " [";
    const std::size_t at = script.find(key);
    // NaN makes every comparison false, so a test that checks the range with EXPECT_LT or
    // EXPECT_GT fails when the script sets none.
    if (at == std::string::npos)
        return {std::nan(""), std::nan("")};
    const std::size_t colon = script.find(':', at);
    return {std::stod(script.substr(at + key.size())), std::stod(script.substr(colon + 1))};
}

std::string secondColumn(const std::string& row)
{
    // In a row without a blank, find() gives npos, and adding 1 wraps round to 0, so the whole row
    // comes back.
    return row.substr(row.find(' ') + 1);
}

} // namespace

TEST(PlotCommand, ChannelRangeFollowsTheFilteredValuesAndMarksRawBeyondIt)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeSignalFixture(folder.path("y.dat"), staggerFixtureSamples(600)); // sample 150 is 900, beyond 500
    const ChildResult r = runRailmeas({"plot", "stagger", "--script", "y.dat"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = readFile(folder.path("y_stagger.svg.gp"));
    const auto [low, high] = scriptRange(script, "yrange");
    // The raw value 900 must not stretch the axis, or the filtered zigzag would be pressed into a
    // small part of the frame.
    EXPECT_LT(high, 900);
    EXPECT_GT(high, 300); // the filtered zigzag and room for the legend
    EXPECT_LT(low, -280);
    EXPECT_GT(low, -400);
    const std::vector<std::string> raw = dataBlock(script, "raw");
    ASSERT_EQ(raw.size(), 600u);
    // A raw value beyond the range is written as the range's end, not left out: the trace runs up
    // to the frame and the block still has one row per sample.
    EXPECT_EQ(raw[150], "150 " + gnuplotNumber(high)); // the trace leaves the frame there ...
    const std::vector<std::string> above = dataBlock(script, "above");
    EXPECT_NE(std::find(above.begin(), above.end(), "150 " + gnuplotNumber(high)), above.end()); // ... marked on the frame
    EXPECT_NE(script.find("set ylabel 'stagger (mm)'"), std::string::npos);
    EXPECT_NE(script.find("set xlabel 'sample'"), std::string::npos);
    EXPECT_NE(script.find("set ytics 100\nset format y '%.0f'"), std::string::npos);
    EXPECT_NE(script.find("set key outside below"), std::string::npos); // off the data
}

TEST(PlotCommand, OneStretchOfARecordingInSamplesOrKilometres)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeSignalFixture(folder.path("y.dat"), staggerFixtureSamples(600));
    ASSERT_EQ(runRailmeas({"plot", "stagger", "--script", "y.dat"}, folder.path()).exitCode, 0);
    // The reference for all stretches below: the filtered values of the full recording, indexed by
    // sample number.
    const std::vector<std::string> whole = dataBlock(readFile(folder.path("y_stagger.svg.gp")), "filtered");
    ASSERT_EQ(whole.size(), 600u);

    // 2 m between samples: km 0.2 to 0.4 are samples 100 to 200; a position
    // per sample the same, from km 10; against the km direction from km 5,
    // km 4.8 to 4.6 are samples 100 to 200 too.
    std::string positions;
    // std::to_string writes six decimals, enough for the 0.002 km step. Sample i lies at km 10 +
    // 0.002 * i, so km 10.2 is sample 100 and km 10.4 sample 200.
    for (int i = 0; i < 600; ++i)
        positions += std::to_string(10 + 0.002 * i) + "\n";
    writeFile(folder.path("km.txt"), positions);
    // Both ends belong to the stretch: samples 100 to 199 give 100 rows, km 0.2 to 0.4 give
    // samples 100 to 200 and so 101. Without --to it runs to the last sample, 599 at km 1.198.
    // With decreasing kilometres --from is still the smaller number, but the picture starts at km
    // 4.8, because the samples keep their recorded order.
    const struct {
        std::vector<std::string> view;
        std::size_t first, last;
        const char* firstX;
        const char* xlabel;
        const char* title;
    } cases[] = {
        {{"--from", "100", "--to", "199"}, 100, 199, "100", "'sample'", "stagger, samples 100 to 199'"},
        {{"--sample-spacing", "2", "--from", "0.2", "--to", "0.4"}, 100, 200, "0.2", "'position (km)'",
         "stagger, km 0.20 to 0.40'"},
        {{"--sample-spacing", "2", "--from", "1.1"}, 550, 599, "1.1", "'position (km)'", "stagger, km 1.100 to 1.198'"},
        {{"--positions", "km.txt", "--from", "10.2", "--to", "10.4"}, 100, 200, "10.2", "'position (km)'",
         "stagger, km 10.20 to 10.40'"},
        {{"--sample-spacing", "2", "--start-km", "5", "--decreasing-km", "--from", "4.6", "--to", "4.8"}, 100, 200,
         "4.8", "'position (km)'", "stagger, km 4.80 to 4.60'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"plot", "stagger", "--script"};
        args.insert(args.end(), c.view.begin(), c.view.end());
        args.push_back("y.dat");
        const ChildResult r = runRailmeas(args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << c.title << r.err;
        const std::string script = readFile(folder.path("y_stagger.svg.gp"));
        const std::vector<std::string> shown = dataBlock(script, "filtered");
        // Checked with ASSERT because the lines below take the first row and index the full
        // recording by c.first + k; an empty or overlong block would read past the end.
        ASSERT_EQ(shown.size(), c.last - c.first + 1) << c.title;
        EXPECT_EQ(shown.front().substr(0, shown.front().find(' ')), c.firstX) << c.title;
        // The whole recording is filtered; the picture shows a stretch of it.
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_EQ(secondColumn(shown[k]), secondColumn(whole[c.first + k])) << c.title << " row " << k;
        EXPECT_NE(script.find(std::string("set xlabel ") + c.xlabel), std::string::npos) << c.title;
        EXPECT_NE(script.find(c.title), std::string::npos) << c.title;
    }

    // Exit code 2 is for options that are wrong whatever the recording holds, code 1 for a stretch
    // that only turns out to be empty against it. Sample 600 is the first one past the end. At 2 m
    // spacing samples 100 and 101 lie at km 0.200 and 0.202, so nothing falls between 0.2001 and
    // 0.2015.
    const struct {
        std::vector<std::string> view;
        int exitCode;
        const char* message;
    } refused[] = {
        {{"--from", "300", "--to", "300"}, 2, "--from must be below --to"},
        {{"--from", "-1"}, 2, "--from and --to must be sample numbers of 0 or more"},
        {{"--sample-spacing", "2", "--from", "0.4", "--to", "0.2"}, 2, "--from must be below --to (both in km)"},
        {{"--sample-spacing", "0"}, 2, "--sample-spacing"},
        {{"--from", "600"}, 1, "y.dat: the stretch to draw lies beyond the recording, which ends at sample 599 (600 "
                               "samples); check --from and --to\n"},
        {{"--sample-spacing", "2", "--from", "1.3"}, 1, "y.dat: the stretch to draw lies beyond the recording, which "
                                                        "runs from km 0.000 to km 1.198 (600 samples)"},
        {{"--sample-spacing", "2", "--from", "0.2001", "--to", "0.2015"}, 1,
         "y.dat: no sample lies between --from and --to (km, samples 2 m apart); widen the stretch\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args{"plot", "stagger"};
        args.insert(args.end(), c.view.begin(), c.view.end());
        args.push_back("y.dat");
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(PlotCommand, EveryAxisNamesItsUnit)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeSignalFixture(folder.path("z.dat"), heightFixtureSamples(30000));
    writeProfileFixtures(folder);
    // Both height cases write the same script name, so the second replaces the first; each script
    // is read right after its own run. The sample spacing alone turns the axis from sample numbers
    // to kilometres.
    const struct {
        std::vector<std::string> args;
        const char* script;
        std::vector<const char*> labels;
    } cases[] = {
        {{"plot", "height", "--script", "z.dat"}, "z_height.svg.gp",
         {"set xlabel 'sample'", "set format x '%.0f'", "set ylabel 'contact wire height (mm)'"}},
        {{"plot", "height", "--script", "--sample-spacing", "0.5", "z.dat"}, "z_height.svg.gp",
         {"set xlabel 'position (km)'", "set ylabel 'contact wire height (mm)'"}},
        {{"plot", "segment", "--script", "square.csv"}, "square_profile.svg.gp",
         {"set xlabel 'x (m)'", "set ylabel 'y (m)'"}},
        {{"plot", "distances", "--script", "--reference", "square.csv", "m.csv"}, "m_distances.svg.gp",
         {"set xlabel 'x (m)'", "set ylabel 'y (m)'", "set cblabel 'signed distance (m), outside +, inside -'"}},
    };
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas(c.args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << c.script << r.err;
        const std::string script = readFile(folder.path(c.script));
        // The line break after the label makes it the end of its line, so a label with anything
        // added behind the unit does not pass.
        for (const char* label : c.labels)
            EXPECT_NE(script.find(std::string(label) + "\n"), std::string::npos) << c.script << ": " << label;
    }
}

} // namespace railmeas

namespace railmeas {

namespace {

// The drawn picture read back: gnuplot's SVG draws each plot of a picture in
// a group "gnuplot_plot_N" (N from 1, in the order of the plot command),
// its lines as paths of "M x,y" (a new line) and "L x,y" (drawn to there).
struct SvgPoint
{
    double x = 0, y = 0;
};
using SvgLine = std::vector<SvgPoint>;

struct SvgBox
{
    // In SVG y grows downwards, so top is the smaller number. The default box has no area, which
    // svgFrame uses as its starting value.
    double left = 0, top = 0, right = 0, bottom = 0;
};

std::string svgGroup(const std::string& svg, int plot)
{
    // The closing quote belongs to the search text: without it plot 1 would also match plot 10.
    const std::string start = "<g id=\"gnuplot_plot_" + std::to_string(plot) + "\"";
    const std::size_t at = svg.find(start);
    if (at == std::string::npos)
        return {};
    // The text is cut where the next plot starts. The last plot has no successor, so its part runs
    // to the end of the picture and includes whatever is drawn after it.
    const std::size_t next = svg.find("<g id=\"gnuplot_plot_", at + start.size());
    return svg.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// The values of every attribute `name='...'` in text.
std::vector<std::string> attributes(const std::string& text, const std::string& name)
{
    std::vector<std::string> values;
    const std::string key = name + "='";
    // Each round continues at the closing quote of the value just read. If that quote is missing,
    // end is npos, the rest of the text becomes the last value and the next search ends the loop.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        const std::size_t end = text.find('\'', at);
        values.push_back(text.substr(at, end - at));
        at = end;
    }
    return values;
}

// The lines of every path of text: each begins at an M.
std::vector<SvgLine> pathLines(const std::string& text)
{
    std::vector<SvgLine> lines;
    for (const std::string& d : attributes(text, "d")) {
        std::istringstream in(d);
        std::string token;
        while (in >> token) {
            // Tokens are split at blanks, so a letter and its point come as one word such as
            // "L12.5,7": std::stod reads 12.5 from behind the letter and stops at the comma, and 7
            // follows it. A closing Z carries no point and is skipped.
            if (token[0] != 'M' && token[0] != 'L')
                continue;
            SvgPoint p;
            p.x = std::stod(token.substr(1));
            p.y = std::stod(token.substr(token.find(',') + 1));
            // The second condition covers a path that begins with an L: without it back() would be
            // called on an empty vector.
            if (token[0] == 'M' || lines.empty())
                lines.emplace_back();
            lines.back().push_back(p);
        }
    }
    return lines;
}

SvgBox boundsOf(const SvgLine& line)
{
    // Starts inside out, so the first point sets all four sides. A line without points keeps the
    // infinities.
    SvgBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const SvgPoint& p : line)
        box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
    return box;
}

// The frame around the data: the largest closed path of five points.
SvgBox svgFrame(const std::string& svg)
{
    SvgBox frame;
    for (const std::string& d : attributes(svg, "d")) {
        if (d.find('Z') == std::string::npos)
            continue;
        // pathLines looks for d attributes, so the bare value is wrapped in one again. The frame
        // then shows as a single line of five points: four corners and the return to the first.
        const std::vector<SvgLine> lines = pathLines("d='" + d + "'");
        if (lines.size() != 1 || lines[0].size() != 5)
            continue;
        const SvgBox box = boundsOf(lines[0]);
        // Smaller closed boxes may have the same shape, so the largest area wins. If nothing
        // matches, the box stays all zero, and a test can notice that by its width.
        if ((box.right - box.left) * (box.bottom - box.top) > (frame.right - frame.left) * (frame.bottom - frame.top))
            frame = box;
    }
    return frame;
}

// The lines of plot number `plot` that lie inside the frame (the legend's
// sample line lies below it).
std::vector<SvgLine> plotLines(const std::string& svg, int plot, const SvgBox& frame)
{
    std::vector<SvgLine> inside;
    for (const SvgLine& line : pathLines(svgGroup(svg, plot))) {
        const SvgBox box = boundsOf(line);
        // A line counts only as a whole: one that leaves the frame above or below by more than one
        // unit is dropped. The sides are not checked, as the legend is kept apart by height alone.
        if (box.top >= frame.top - 1 && box.bottom <= frame.bottom + 1)
            inside.push_back(line);
    }
    return inside;
}

// The bounds of every polygon filled with colour (as gnuplot writes it,
// e.g. "rgb(246, 213, 200)").
std::vector<SvgBox> filledPolygons(const std::string& svg, const std::string& colour)
{
    std::vector<SvgBox> boxes;
    // The blanks around the equals signs and within the colour are part of gnuplot's own spelling;
    // the text has to match it character by character.
    const std::string key = "<polygon fill = '" + colour + "' points = '";
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at)) {
        at += key.size();
        std::istringstream in(svg.substr(at, svg.find('\'', at) - at));
        SvgLine corners;
        std::string pair;
        while (in >> pair)
            corners.push_back({std::stod(pair), std::stod(pair.substr(pair.find(',') + 1))});
        boxes.push_back(boundsOf(corners));
    }
    return boxes;
}

std::vector<std::string> svgTexts(const std::string& svg)
{
    std::vector<std::string> texts;
    for (std::size_t at = svg.find("<text>"); at != std::string::npos; at = svg.find("<text>", at)) {
        // Six is the length of "<text>". Only tags without attributes are found, and any markup
        // inside the text is returned with it.
        at += 6;
        texts.push_back(svg.substr(at, svg.find("</text>", at) - at));
    }
    return texts;
}

// Where sample s of a whole recording of n samples is drawn: the x axis
// holds the recording with a margin of 1 % at both ends.
double sampleX(const SvgBox& frame, double s, std::size_t n)
{
    // For 1000 samples the axis runs from -9.99 to 1008.99, so sample 0 is drawn 9.99 / 1018.98,
    // just under 1 %, of the width in from the left. If the margin of whole recordings changes,
    // this must change with it, or the checks on positions look in the wrong place.
    const double low = -0.01 * double(n - 1), high = 1.01 * double(n - 1);
    return frame.left + (s - low) / (high - low) * (frame.right - frame.left);
}

// The fill of missing stretches, as it appears in the picture. With another colour in the drawing,
// filledPolygons finds nothing and the shading check fails.
const char* const SHADING = "rgb(246, 213, 200)";

} // namespace

TEST(PlotPicture, AGapInTheRecordingIsABreakInEveryDrawnLineAndShaded)
{
    REQUIRE_GNUPLOT();
    const struct {
        std::size_t samples, gapFirst, gapEnd;
        const char* sampleLabel; // the axis counts samples in plain numbers
    } cases[] = {
        {1000, 400, 600, "1000"},               // about one pixel per sample
        {200000, 80000, 120000, "200000"}, // drawn as each pixel column's extremes
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        std::vector<float> samples = staggerFixtureSamples(int(c.samples));
        std::fill(samples.begin() + std::ptrdiff_t(c.gapFirst), samples.begin() + std::ptrdiff_t(c.gapEnd),
                  std::nanf(""));
        writeSignalFixture(folder.path("y.dat"), samples);
        const ChildResult r = runRailmeas({"plot", "stagger", "y.dat"}, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string svg = readFile(folder.path("y_stagger.svg"));
        const SvgBox frame = svgFrame(svg);
        ASSERT_GT(frame.right - frame.left, 500) << c.samples;

        // The middle 80 % of the gap: the filter's windows may reach a few
        // samples into it, no line may cross it.
        const double quarter = 0.1 * double(c.gapEnd - c.gapFirst);
        // A tenth of the gap is cut off at each end: for samples 400 to 600 that is 20, which
        // leaves 420 to 580.
        const double gapLeft = sampleX(frame, double(c.gapFirst) + quarter, c.samples);
        const double gapRight = sampleX(frame, double(c.gapEnd) - quarter, c.samples);
        for (const int plot : {1, 2}) { // raw, filtered
            const std::vector<SvgLine> lines = plotLines(svg, plot, frame);
            ASSERT_FALSE(lines.empty()) << c.samples << " plot " << plot;
            // Both sides of the gap must hold points. Otherwise a picture that stops at the gap
            // would pass, since nothing crosses it there either.
            bool before = false, after = false;
            for (const SvgLine& line : lines)
                for (std::size_t k = 0; k < line.size(); ++k) {
                    const double x = line[k].x;
                    before = before || x < gapLeft;
                    after = after || x > gapRight;
                    EXPECT_FALSE(x > gapLeft && x < gapRight) << c.samples << " plot " << plot << " x " << x;
                    if (k > 0) {
                        // The check above sees only points inside the gap. A straight line from
                        // its left to its right has none there, so each pair of neighbouring
                        // points is tested for spanning it.
                        EXPECT_FALSE(std::min(x, line[k - 1].x) <= gapLeft && std::max(x, line[k - 1].x) >= gapRight)
                            << c.samples << " plot " << plot << ": a line across the gap";
                    }
                }
            EXPECT_TRUE(before && after) << c.samples << " plot " << plot;
        }
        const std::vector<SvgBox> shaded = filledPolygons(svg, SHADING);
        EXPECT_TRUE(std::any_of(shaded.begin(), shaded.end(), [&](const SvgBox& b) {
            // The shading may reach further than the middle 80 %, but has to cover all of it and
            // the full height of the frame, give or take one unit.
            return b.left <= gapLeft && b.right >= gapRight && b.top <= frame.top + 1 && b.bottom >= frame.bottom - 1;
        })) << c.samples;
        const std::vector<std::string> texts = svgTexts(svg);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "missing (1 stretch)"), texts.end()) << c.samples;
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.sampleLabel), texts.end()) << c.samples;
    }
}

TEST(PlotPicture, AGapBetweenProfilePiecesIsNoPiece)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    // Two open pieces far apart, and a reference with the same gap.
    const std::string pieces = "0,0,1,0\n1,0,1,1\n3,3,4,3\n4,3,4,2\n";
    // Two corners, (0,0) (1,0) (1,1) and (3,3) (4,3) (4,2), each made of two joined pieces, which
    // gives three points. They do not close, hence the options for an open outline, and the way
    // from the last end back to the start is not counted as a second gap.
    writeFile(folder.path("gap.csv"), pieces);
    writeFile(folder.path("m.csv"), "0.5,0.1\n3.5,2.9\n");
    const struct {
        std::vector<std::string> args;
        const char* picture;
        // gnuplot numbers its groups in plotting order: the profile comes first in the segment
        // picture and second in the distances picture. A plot added before it shifts this number.
        int plot; // the profile's line among the plots
    } cases[] = {
        {{"plot", "segment", "--open", "gap.csv"}, "gap_profile.svg", 1},
        {{"plot", "distances", "--open-reference", "--reference", "gap.csv", "m.csv"}, "m_distances.svg", 2},
    };
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas(c.args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << c.picture << r.err;
        const std::string svg = readFile(folder.path(c.picture));
        const std::vector<SvgLine> lines = plotLines(svg, c.plot, svgFrame(svg));
        // Each piece a line of its own, three points each.
        ASSERT_EQ(lines.size(), 2u) << c.picture;
        EXPECT_EQ(lines[0].size(), 3u) << c.picture;
        EXPECT_EQ(lines[1].size(), 3u) << c.picture;
        const std::vector<std::string> texts = svgTexts(svg);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "1 gap"), texts.end()) << c.picture;
    }
}

TEST(PlotPicture, TenMillionSamplesStaySmallAndKeepASingleSpike)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    // 7654321 leaves 1 when divided by 80, so without the spike the sample would be -285, an
    // ordinary value on a slope and no turning point.
    const std::size_t n = 10000000, spike = 7654321;
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int phase = int(i % 80); // the zigzag between -300 and +300
        samples[i] = float(phase < 40 ? -300 + 15 * phase : 300 - 15 * (phase - 40));
    }
    samples[spike] = 2000;
    writeSignalFixture(folder.path("y.dat"), samples);
    const ChildResult r = runRailmeas({"plot", "stagger", "y.dat"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string svg = readFile(folder.path("y_stagger.svg"));
    // Two million bytes for ten million samples is a fifth of a byte each, which can be kept only
    // if the lines are reduced to what the picture's width can show.
    EXPECT_LT(svg.size(), 2000000u);

    // The spike is drawn up to the frame at its place, and counted.
    const SvgBox frame = svgFrame(svg);
    const double x = sampleX(frame, double(spike), n);
    bool reached = false;
    for (const SvgLine& line : plotLines(svg, 1, frame))
        for (const SvgPoint& p : line)
            reached = reached || (std::abs(p.x - x) < 1.5 && p.y <= frame.top + 0.5);
    EXPECT_TRUE(reached);
    const std::vector<std::string> texts = svgTexts(svg);
    // The legend counts samples in the recording, not drawn points.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "raw above the range (1)"), texts.end());
    // 125000 turning points of each kind, thinned to what can be told apart.
    const auto maxima = std::find_if(texts.begin(), texts.end(),
                                     [](const std::string& t) { return t.starts_with("maxima (125000, "); });
    ASSERT_NE(maxima, texts.end());
    // "maxima (125000, " has 16 characters, so the number of markers shown starts there. The
    // 125000 is ten million samples divided by the zigzag's period of 80.
    EXPECT_LE(std::stoul(maxima->substr(16)), 300u) << *maxima;
}

TEST(PlotPicture, AFiftyMetreStretchHasLabelledTicksAndAPreciseTitle)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeSignalFixture(folder.path("y.dat"), staggerFixtureSamples(100)); // 5 m apart from km 100: to km 100.495
    // At 5 m per sample, km 100.2 to 100.245 are samples 40 to 49: ten points in 45 m. Labels
    // rounded to whole kilometres or hundreds of metres would all read alike here.
    const ChildResult r = runRailmeas({"plot", "stagger", "--sample-spacing", "5", "--start-km", "100", "--from",
                                       "100.2", "--to", "100.245", "y.dat"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> texts = svgTexts(readFile(folder.path("y_stagger.svg")));
    std::set<std::string> kilometres;
    for (const std::string& text : texts) {
        std::size_t used = 0;
        double km = 0;
        try {
            // Throws for texts that do not begin with a number, such as titles, which are then
            // skipped. A text that merely begins with one is caught below, where used falls short
            // of its length.
            km = std::stod(text, &used);
        } catch (const std::exception&) {
            continue;
        }
        // The narrow window also keeps out labels of the stagger axis, where 100 is a likely
        // value. The set holds each text once, so three entries mean three different labels.
        if (used == text.size() && km >= 100.19 && km <= 100.25)
            kilometres.insert(text);
    }
    EXPECT_GE(kilometres.size(), 3u);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "y.dat: stagger, km 100.200 to 100.245"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "position (km)"), texts.end());
}

} // namespace railmeas

namespace railmeas {

TEST(PlotCommand, FindingsOfTheLimitsAreMarkedAndCounted)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeSignalFixture(folder.path("y.dat"), staggerFixtureSamples(600));
    // The findings the stagger command writes for the same limit.
    ASSERT_EQ(runRailmeas({"stagger", "--stagger-limit", "250", "y.dat"}, folder.path()).exitCode, 0);
    // Only the number of findings is compared below, one mark per row that begins with "stagger,";
    // that word and its comma are the 8 characters skipped. 600 samples are 7.5 periods of 80, so
    // two passes a period give about 15 rows.
    std::vector<std::string> firstSamples;
    for (const std::string& row : linesOf(readFile(folder.path("y_findings.csv"))))
        if (row.starts_with("stagger,"))
            firstSamples.push_back(row.substr(8, row.find(',', 8) - 8));
    ASSERT_GE(firstSamples.size(), 10u); // the zigzag passes 250 twice a period

    const ChildResult r = runRailmeas({"plot", "stagger", "--script", "--stagger-limit", "250", "y.dat"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = readFile(folder.path("y_stagger.svg.gp"));
    const std::vector<std::string> marks = dataBlock(script, "finding_stagger");
    ASSERT_EQ(marks.size(), firstSamples.size());
    for (const std::string& mark : marks)
        EXPECT_GT(std::abs(std::stod(secondColumn(mark))), 250) << mark; // at the run's peak
    EXPECT_NE(script.find("title 'finding stagger (" + std::to_string(marks.size()) + ")'"), std::string::npos);
    // Without limits or positions nothing is looked for.
    ASSERT_EQ(runRailmeas({"plot", "stagger", "--script", "y.dat"}, folder.path()).exitCode, 0);
    // The word must be missing altogether, from the data blocks as well as from the legend.
    EXPECT_EQ(readFile(folder.path("y_stagger.svg.gp")).find("finding"), std::string::npos);
}

} // namespace railmeas

namespace railmeas {

TEST(PlotCommand, ThinnedDistancesKeepTheirExtremes)
{
    REQUIRE_GNUPLOT();
    ScratchFolder folder;
    writeProfileFixtures(folder); // the square 0..2 as reference
    // 20001 points half a unit below the square, and one far below at an
    // odd place, which thinning to every second point would leave out.
    std::ostringstream points;
    // x runs from 0.5 to 1.4999 twice, always below the bottom side, so each of these points is
    // exactly 0.5 away. Point 1001 replaces one of them and is the only one at distance 3.
    for (int i = 0; i <= 20000; ++i)
        points << (i == 1001 ? "1,-3\n" : std::to_string(0.5 + 1e-4 * (i % 10000)) + ",-0.5\n");
    writeFile(folder.path("many.csv"), points.str());
    const ChildResult r =
        runRailmeas({"plot", "distances", "--script", "--reference", "square.csv", "many.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = readFile(folder.path("many_distances.svg.gp"));
    // Every second of 20001 points, 0, 2, ... 20000, makes 10001. Point 1001 is not among them.
    EXPECT_EQ(dataBlock(script, "measured").size(), 10001u);
    EXPECT_NE(script.find("title 'measured (20001, 10001 shown)'"), std::string::npos);
    // The largest distance is looked for among all the points and drawn from a block of its own,
    // so it survives the thinning.
    EXPECT_EQ(dataBlock(script, "largest"), std::vector<std::string>{"1 -3"});
    EXPECT_NE(script.find("title 'largest 3 m'"), std::string::npos) << script.substr(script.rfind("plot "));
}

} // namespace railmeas

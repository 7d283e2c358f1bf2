// railmeas segment / distances end to end: hand-worked outlines and
// distances, and longer inputs compared with the library called directly.
#include "distancecalculator.h"
#include "fixtures.h"
#include "profiles.h"
#include "runrailmeas.h"
#include "scratchfolder.h"
#include "signalfiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace railmeas {

namespace {

// The four sides of a 2 by 2 square in counter-clockwise order, under one header row that the
// reader has to skip.
const char* const SQUARE = "x1,y1,x2,y2\n0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n";

// n line pieces around a circle, listed in a scrambled order and directions.
std::string circleProfile(int n, double radius)
{
    std::ostringstream csv;
    // Seventeen significant digits let a double be written and read back unchanged, so the ends
    // shared by neighbouring pieces do not drift apart in the text.
    csv.precision(17);
    for (int k = 0; k < n; ++k) {
        // With n = 90 this gives 0, 7, 14 and so on to 84, then 91 % 90 = 1, until all 90 pieces
        // have come up once. An n divisible by 7 would repeat some pieces and leave out others.
        const int i = (k * 7) % n; // 7 and n coprime
        // The last piece ends at the angle 2 * pi, whose computed sine is tiny but not 0. It meets
        // the first piece within rounding, not bit for bit, so the outline needs a glue distance
        // above 0 to close.
        const double a = 2 * M_PI * i / n, b = 2 * M_PI * (i + 1) / n;
        if (k % 2)
            csv << radius * std::cos(b) << ',' << radius * std::sin(b) << ',' << radius * std::cos(a) << ','
                << radius * std::sin(a) << '\n';
        else
            csv << radius * std::cos(a) << ',' << radius * std::sin(a) << ',' << radius * std::cos(b) << ','
                << radius * std::sin(b) << '\n';
    }
    return csv.str();
}

// Gives n points at equal angles from angle 0 on, without repeating the first at the end. centreY
// lifts the circle, so its distance from a circle around the origin changes along the way.
std::string circlePoints(int n, double radius, double centreY)
{
    std::ostringstream csv;
    csv.precision(17);
    for (int j = 0; j < n; ++j) {
        const double a = 2 * M_PI * j / n;
        csv << radius * std::cos(a) << ',' << centreY + radius * std::sin(a) << '\n';
    }
    return csv.str();
}

} // namespace

TEST(SegmentCommand, SquareBecomesTheCounterClockwiseOutline)
{
    ScratchFolder folder;
    writeFile(folder.path("square.csv"), SQUARE);
    const ChildResult r = runRailmeas({"segment", "square.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "square.csv: 4 line pieces (header rows skipped: 1) -> 5 points, closed outline -> "
                     "square_points.csv\n");
    // Four pieces give five points because the closed outline repeats its first point, (0, 2), at
    // the end.
    EXPECT_EQ(readFile(folder.path("square_points.csv")), "0,2\n0,0\n2,0\n2,2\n0,2\n");
}

TEST(SegmentCommand, GlueDistanceDecidesWhetherAGapIsClosed)
{
    ScratchFolder folder;
    // The first piece ends at (2, 0) and the second starts at (2, 0.03). The miss of 0.03 lies
    // between the two glue distances tried, 0.05 and 0.02.
    writeFile(folder.path("gap.csv"), "0,0,2,0\n2,0.03,2,2\n2,2,0,2\n0,2,0,0\n");
    ChildResult r = runRailmeas({"segment", "--glue-distance", "0.05", "gap.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(folder.path("gap_points.csv")), "0,2\n0,0\n2,0\n2,2\n0,2\n"); // glued at (2, 0)

    r = runRailmeas({"segment", "--glue-distance", "0.02", "gap.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ProfileLines lines;
    ASSERT_TRUE(readProfileCsv(lines, folder.path("gap.csv"), ','));
    ProfilePoints points;
    // The same 0.02 goes to the library, so the comparison below ties the tool's file to the
    // library's result, while the last check pins the gap itself by hand.
    scanLineSegments(lines, points, 0.02);
    ASSERT_TRUE(writePointsCsv(points, folder.path("expected.csv")));
    EXPECT_EQ(readFile(folder.path("gap_points.csv")), readFile(folder.path("expected.csv")));
    EXPECT_NE(readFile(folder.path("gap_points.csv")).find("2,0\nnan,nan\n2,0.03\n"), std::string::npos);
}

TEST(SegmentCommand, GapRowsStandOnlyBetweenPoints)
{
    // A floor of two runs (the closed form breaks it once more): a nan,nan
    // row at each gap, none after the last point.
    ScratchFolder folder;
    writeFile(folder.path("floor.csv"), "0,0,1,0\n1,0,2,0\n3,0,4,0\n");
    // rows counts points and gap rows together. The open form has runs of 3 and 2 points and 1 gap
    // row, 6 in all; the closed form has three runs of 2 points and 2 gap rows, 8 in all.
    const struct { const char* form; std::size_t rows, gaps; } cases[] = {
        {"--glue-distance=0.05", 8, 2},
        {"--open", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const ChildResult r = runRailmeas({"segment", c.form, "--stdout", "floor.csv"}, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> rows = linesOf(r.out);
        ASSERT_EQ(c.rows, rows.size()) << r.out;
        EXPECT_EQ(c.gaps, std::size_t(std::count(rows.begin(), rows.end(), "nan,nan"))) << r.out;
        EXPECT_NE("nan,nan", rows.front());
        EXPECT_NE("nan,nan", rows.back());
    }
}

TEST(SegmentCommand, PointsReadBackTheSame)
{
    // A profile with a kilometre offset: six digits would move it by millimetres.
    ScratchFolder folder;
    writeFile(folder.path("far.csv"), "1000.123456,2000.654321,1001.5,2000.654321\n"
                                      "1001.5,2000.654321,1001.5,2001.987654321\n");
    const ChildResult r = runRailmeas({"segment", "--open", "far.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The coordinates must come back digit for digit as they went in. Two pieces sharing a joint
    // give three points.
    EXPECT_EQ("1000.123456,2000.654321\n1001.5,2000.654321\n1001.5,2001.987654321\n",
              readFile(folder.path("far_points.csv")));
}

TEST(SegmentCommand, WithoutAGlueDistanceTheHintIsTheGlueDistance)
{
    // Every joint of this square misses by a micrometre: with a glue distance
    // it closes; without one it breaks at each joint, in either form.
    ScratchFolder folder;
    writeFile(folder.path("square.csv"), "0,0,2,0\n2,1e-6,2,2\n2,2,1e-6,2\n0,2,0,1e-6\n");
    const struct { const char* glue; const char* hint; const char* notHint; } cases[] = {
        {"0", "with --glue-distance 0 only pieces that meet exactly are joined", "try --open"},
        {"0.05", "closed outline", "--glue-distance"},
    };
    // Both texts matter: the summary has to name the setting that explains the result, and must
    // not send the user to the other one.
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas({"segment", "--glue-distance", c.glue, "square.csv"}, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.hint), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.notHint), std::string::npos) << r.out;
    }
}

TEST(DistanceCommand, TriangleGivesTheWorkedDistances)
{
    ScratchFolder folder;
    writeFile(folder.path("triangle.csv"), "-3,-1,3,-1\n3,-1,0,2\n0,2,-3,-1\n");
    writeFile(folder.path("measured.csv"), "x,y\n0,-2\n4,-2\n-2,1\n0,0\n");
    const ChildResult r = runRailmeas({"distances", "--reference", "triangle.csv", "measured.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 1 below the base, sqrt(2) from the corner (3,-1), sqrt(2)/2 outside the
    // left side, 1 inside below the top.
    EXPECT_EQ(readFile(folder.path("measured_distances.csv")),
              "x,y,distance\n0,-2,1\n4,-2,1.4142135623730951\n-2,1,0.7071067811865475\n0,0,-1\n");
    EXPECT_NE(r.out.find("measured.csv: 4 points (header rows skipped: 1) -> measured_distances.csv; smallest -1 m at (0, 0) m, largest "
                         "1.41421 m at (4, -2) m\n"),
              std::string::npos)
        << r.out;

    // Seen from a centre at (10, -3), the point (4, -2) lies nearer the centre
    // than its nearest segment end (3, -1): 37 < 53, so it counts as inside.
    const ChildResult moved = runRailmeas(
        {"distances", "--reference", "triangle.csv", "--center", "10", "-3", "measured.csv"}, folder.path());
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    const std::vector<std::string> movedRows = linesOf(readFile(folder.path("measured_distances.csv")));
    // Row 0 is the header and row 2 is the second measured point, so the index below needs at
    // least three rows.
    ASSERT_GE(movedRows.size(), 3u);
    EXPECT_EQ(movedRows[2], "4,-2,-1.4142135623730951");
}

TEST(DistanceCommand, LongReferenceEqualsTheLibraryWithAnyPartCount)
{
    ScratchFolder folder;
    // 90 is not divisible by 7, as circleProfile needs. A piece is 2 * 2 * sin(2 degrees) = 0.14
    // long, well above the glue distance of 0.05, so gluing cannot merge a piece's own two ends.
    writeFile(folder.path("ref.csv"), circleProfile(90, 2.0));
    writeFile(folder.path("m.csv"), circlePoints(500, 2.3, 0.1));

    // The library on the same inputs, with the tool's defaults for the rest.
    ProfileLines lines;
    ASSERT_TRUE(readProfileCsv(lines, folder.path("ref.csv"), ','));
    ProfilePoints reference;
    scanLineSegments(lines, reference, 0.05);
    std::vector<double> rx, ry;
    for (const auto& p : reference) {
        rx.push_back(p.x());
        ry.push_back(p.y());
    }
    std::vector<double> mx, my;
    // The points are parsed from the same text that the tool reads, not taken from the formula, so
    // both sides start from equal doubles.
    for (const std::string& row : linesOf(circlePoints(500, 2.3, 0.1))) {
        std::istringstream parse(row);
        char comma;
        double x, y;
        parse >> x >> comma >> y;
        mx.push_back(x);
        my.push_back(y);
    }
    for (const int parts : {1, 3}) {
        S_DistanceCalcParameters parameters;
        parameters.numParts = parts;
        parameters.precision = 10;
        parameters.lmsCenter = Eigen::Vector2d(0, 1);
        parameters.engine = DistanceEngine::exact; // the tool's default
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters);
        std::vector<double> distances(500);
        S_DistanceExtremes extremes;
        // Each group is a count followed by pointers to that many x and y values. The vectors
        // behind them must outlive the call, and distances must already have room for all 500
        // results.
        calculator.calcProfilesDistances({std::uint32_t(rx.size()), rx.data(), ry.data()},
                                         {500, mx.data(), my.data()}, distances.data(), extremes);

        const ChildResult r = runRailmeas(
            {"distances", "--reference", "ref.csv", "--parts", std::to_string(parts), "m.csv"}, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> rows = linesOf(readFile(folder.path("m_distances.csv")));
        ASSERT_EQ(rows.size(), 501u);
        EXPECT_EQ(rows[0], "x,y,distance");
        for (std::size_t i = 0; i < 500; ++i) {
            const std::size_t lastComma = rows[i + 1].rfind(',');
            // Compared without a tolerance: the distance in the last column must read back as
            // exactly the library's double, for 1 part as for 3.
            EXPECT_EQ(std::strtod(rows[i + 1].c_str() + lastComma + 1, nullptr), distances[i]) << parts << ", " << i;
        }
        // Points on the measured circle lie 2.2 to 2.4 from the origin and the reference has
        // radius 2, so the distances run from 0.2 to about 0.4. The straight pieces cut at most
        // 0.0012 off the circle, which the margin of 0.11 covers.
        for (double d : distances)
            EXPECT_NEAR(std::abs(d), 0.3, 0.11); // the measured circle lies 0.3 off, in both directions
    }
}

} // namespace railmeas

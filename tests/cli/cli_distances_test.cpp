// railmeas distances on scans as they come: a rail head seen by a
// profilometer (noise, dropouts, spikes, in the reference's order and in the
// scanner's), a scan that covers only part of the reference, and a shuffled
// file. With its default options the tool must give, for every point, what
// the brute-force engine gives; the windowed search, asked for by --engine
// window or --window N, is shown to miss on the same files.
#include "distancecalculatorbruteforce.h"
#include "fixtures.h"
#include "profiles.h"
#include "railheadoutline.h"
#include "runrailmeas.h"
#include "scanlinesegments.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace railmeas {

namespace {

// Marks a dropout. It compares unequal even to itself, so the checks below ask isnan or hasNaN
// instead of using ==.
const double NaN = std::nan("");

// Shortest round-trip text, as the tool writes it, so that both read the same doubles.
std::string text(double value)
{
    // Seventeen significant digits bring any double back exactly. The longest text, with sign,
    // point and a three-digit exponent, takes 24 characters and fits the buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string profileFile(const ProfilePoints& outline)
{
    // n points give n - 1 rows, and an inner point is written twice, as the end of one row and the
    // start of the next, so the pieces can be joined again on reading. Writing k + 1 < size keeps
    // an empty outline from wrapping round below zero.
    std::string csv = "x1,y1,x2,y2\n";
    for (std::size_t k = 0; k + 1 < outline.size(); ++k)
        csv += text(outline[k].x()) + "," + text(outline[k].y()) + "," + text(outline[k + 1].x()) + "," +
               text(outline[k + 1].y()) + "\n";
    return csv;
}

std::string pointFile(const ProfilePoints& points)
{
    // A point with either coordinate missing is written as nan in both.
    std::string csv = "x,y\n";
    for (const Eigen::Vector2d& p : points)
        csv += p.hasNaN() ? "nan,nan\n" : text(p.x()) + "," + text(p.y()) + "\n";
    return csv;
}

// What the brute-force engine gives for the points against the reference
// file as the tool segments and orients it.
std::vector<double> bruteForceDistances(const std::string& referencePath, const ProfilePoints& points,
                                        const Eigen::Vector2d& centre, bool open = false)
{
    ProfileLines pieces;
    EXPECT_TRUE(readProfileCsv(pieces, referencePath, ','));
    ProfilePoints outline;
    if (open)
        scanOpenLineSegments(pieces, outline, 0.05);
    else
        scanLineSegments(pieces, outline, 0.05);
    orientOpenOutline(outline, centre);
    std::vector<double> ox, oy, mx, my;
    for (const Eigen::Vector2d& p : outline) {
        ox.push_back(p.x());
        oy.push_back(p.y());
    }
    for (const Eigen::Vector2d& p : points) {
        mx.push_back(p.x());
        my.push_back(p.y());
    }
    ProfileLines lines;
    linesFromPoints({std::uint32_t(ox.size()), ox.data(), oy.data()}, lines);
    std::vector<double> distances(points.size());
    S_DistanceExtremes extremes;
    C_DistanceCalculatorBruteForce engine(0, 1);
    engine.calcDistances(lines, {std::uint32_t(mx.size()), mx.data(), my.data()}, distances.data(), extremes,
                         centre);
    return distances;
}

// points and distances run in parallel: entry i of both comes from the same row of the file.
struct S_Table
{
    bool headerRight = false;
    std::vector<Eigen::Vector2d> points;
    std::vector<double> distances;
};

S_Table readTable(const std::string& csv)
{
    S_Table table;
    const std::vector<std::string> rows = linesOf(csv);
    table.headerRight = !rows.empty() && rows[0] == "x,y,distance";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const char* at = rows[i].c_str();
        // strtod leaves end on the comma behind the number, so end + 1 is the start of the next
        // field. It also reads nan, so dropouts come back as NaN.
        char* end = nullptr;
        const double x = std::strtod(at, &end);
        const double y = std::strtod(end + 1, &end);
        const double d = std::strtod(end + 1, &end);
        table.points.emplace_back(x, y);
        table.distances.push_back(d);
    }
    return table;
}

// Mismatches against brute force, counted over every point.
std::size_t mismatches(const std::vector<double>& expected, const S_Table& table, double& worst)
{
    // The table is indexed by the length of expected, so it must hold at least that many rows.
    std::size_t wrong = 0;
    worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Exact equality is meant: the tool's text gives the doubles back unchanged, so a
        // tolerance would just hide wrong neighbours. Two NaNs count as agreement.
        const bool same = (std::isnan(expected[i]) && std::isnan(table.distances[i])) || expected[i] == table.distances[i];
        if (!same) {
            ++wrong;
            // When just one side is NaN the difference is NaN and std::max keeps the old worst, so
            // such a row is counted in wrong but does not show in worst.
            worst = std::max(worst, std::fabs(expected[i] - table.distances[i]));
        }
    }
    return wrong;
}

// The nominal rail head outline in millimetres.
ProfilePoints railHead()
{
    ProfilePoints outline = railHeadOutlinePoints();
    for (Eigen::Vector2d& p : outline)
        p *= 1000;
    return outline;
}

// n points along the outline, 30 micrometres of noise across it, one in
// fifty a dropout, one in a hundred a spike up to 3 mm off.
ProfilePoints scanOf(const ProfilePoints& outline, int n, double from, double to, std::uint32_t seed)
{
    // A fixed seed repeats the same scan, so a failure can be run again. n must be at least 2,
    // because the step is divided by n - 1.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.03);
    std::uniform_real_distribution<double> spike(-3, 3);
    std::uniform_int_distribution<int> chance(0, 99);
    ProfilePoints points;
    const double pieces = double(outline.size() - 1);
    for (int i = 0; i < n; ++i) {
        // Position measured in pieces, not in length: from 0 to 1 walks the whole outline, and
        // 0.35 to 0.8 just the middle part. Short pieces therefore get as many points as long
        // ones.
        const double at = pieces * (from + (to - from) * i / (n - 1));
        // At the very end the position equals the number of pieces and would select a piece past
        // the last. With 5 points and position 4, k becomes 3 and the factor at - k becomes 1,
        // which is the end point itself.
        const std::size_t k = std::min(std::size_t(at), outline.size() - 2);
        const Eigen::Vector2d along = outline[k + 1] - outline[k];
        // The piece turned by a right angle and scaled to length 1, so off is a distance in
        // millimetres.
        const Eigen::Vector2d across = Eigen::Vector2d(along.y(), -along.x()).normalized();
        // One roll decides: 0 is a spike, 1 and 2 are dropouts, and the other 97 values give an
        // ordinary noisy point.
        const int roll = chance(rng);
        const double off = roll == 0 ? spike(rng) : noise(rng);
        const Eigen::Vector2d p = outline[k] + along * (at - double(k)) + across * off;
        points.push_back(roll == 1 || roll == 2 ? Eigen::Vector2d(NaN, NaN) : p);
    }
    return points;
}

struct S_Case
{
    std::string name;
    ProfilePoints reference;
    ProfilePoints measured;
};

std::vector<S_Case> realisticCases()
{
    const ProfilePoints head = railHead();
    // Same seed and range as the first case below, so these are the same points and just their
    // order differs.
    ProfilePoints leftToRight = scanOf(head, 1280, 0, 1, 1);
    // Dropouts go to the end and count as equal among themselves. A plain < on NaN would break the
    // strict ordering std::sort relies on, and its behaviour would be undefined.
    std::sort(leftToRight.begin(), leftToRight.end(), [](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        return a.hasNaN() ? false : b.hasNaN() ? true : a.x() < b.x();
    });
    ProfilePoints circle;
    // Half-degree steps with both ends included, so the last point falls on the first and closes
    // the circle.
    for (int i = 0; i <= 720; ++i)
        circle.emplace_back(20 * std::cos(2 * M_PI * i / 720), 20 * std::sin(2 * M_PI * i / 720));
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> ring(15, 25), angle(0, 2 * M_PI);
    ProfilePoints scattered;
    // Up to 5 on either side of the radius 20 and at random angles, so neighbours in the file are
    // not neighbours on the outline.
    for (int i = 0; i < 2000; ++i) {
        const double r = ring(rng), a = angle(rng);
        scattered.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return {
        {"rail head, points in the reference's order", head, scanOf(head, 1280, 0, 1, 1)},
        {"rail head, points in the scanner's left-to-right order", head, leftToRight},
        {"scan covering a part of the reference", head, scanOf(head, 976, 0.35, 0.8, 2)},
        {"shuffled points round a circle", circle, scattered},
    };
}

} // namespace

TEST(DistanceCommand, RealisticScansAgreeWithBruteForceOnEveryPoint)
{
    const Eigen::Vector2d centre(0, 300); // a scanner above the head
    for (const S_Case& c : realisticCases()) {
        ScratchFolder folder;
        writeFile(folder.path("reference.csv"), profileFile(c.reference));
        writeFile(folder.path("scan.csv"), pointFile(c.measured));
        // The rail head is an open chain of pieces, the circle an outline.
        const bool open = c.name.find("circle") == std::string::npos;
        const std::vector<double> expected =
            bruteForceDistances(folder.path("reference.csv"), c.measured, centre, open);
        std::vector<std::string> args = {"distances", "--reference", "reference.csv", "--center", "0", "300",
                                         "scan.csv"};
        if (open)
            args.insert(args.begin() + 1, "--open-reference");
        const ChildResult r = runRailmeas(args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        const auto missing = std::count_if(c.measured.begin(), c.measured.end(),
                                           [](const Eigen::Vector2d& p) { return p.hasNaN(); });
        const std::string without =
            missing ? std::to_string(missing) + " points without a distance (missing coordinates); " : "";
        EXPECT_NE(r.out.find("scan.csv: " + std::to_string(c.measured.size()) +
                             " points (header rows skipped: 1) -> scan_distances.csv; " + without + "smallest "),
                  std::string::npos)
            << r.out;
        const S_Table table = readTable(readFile(folder.path("scan_distances.csv")));
        EXPECT_TRUE(table.headerRight) << c.name;
        ASSERT_EQ(table.distances.size(), c.measured.size()) << c.name;
        for (std::size_t i = 0; i < c.measured.size(); ++i) {
            if (!c.measured[i].hasNaN()) {
                ASSERT_EQ(table.points[i], c.measured[i]) << c.name << ": row " << i + 2 << " holds its point";
            }
        }
        double worst = 0;
        EXPECT_EQ(0u, mismatches(expected, table, worst)) << c.name << ", worst by " << worst;

        // The windowed search on the same file: it relies on an order these
        // points do not have.
        args.insert(args.end() - 1, {"--window", "10"});
        const ChildResult windowed = runRailmeas(args, folder.path());
        ASSERT_EQ(windowed.exitCode, 0) << windowed.err;
        const std::size_t wrong = mismatches(expected, readTable(readFile(folder.path("scan_distances.csv"))), worst);
        if (c.name.find("reference's order") == std::string::npos) {
            EXPECT_GT(wrong, c.measured.size() / 20) << c.name << ": the windowed search missed only " << wrong;
        }
    }
}

// One word per engine: exact and brute give the same distances, --window N
// alone is short for --engine window with that window, and a window with
// another engine, or a word that is no engine, is refused before anything is
// read.
TEST(DistanceCommand, TheEngineIsChosenByOneWord)
{
    const S_Case c = realisticCases().back(); // shuffled: the window search misses
    ScratchFolder folder;
    writeFile(folder.path("reference.csv"), profileFile(c.reference));
    writeFile(folder.path("scan.csv"), pointFile(c.measured));
    const auto distancesWith = [&](std::vector<std::string> engine) {
        std::vector<std::string> args = {"distances", "--reference", "reference.csv", "scan.csv"};
        args.insert(args.end(), engine.begin(), engine.end());
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(folder.path("scan_distances.csv"));
    };
    const std::string exact = distancesWith({});
    EXPECT_EQ(exact, distancesWith({"--engine", "exact"}));
    EXPECT_EQ(exact, distancesWith({"--engine", "brute"}));
    const std::string window = distancesWith({"--engine", "window"});
    EXPECT_NE(exact, window);
    EXPECT_EQ(window, distancesWith({"--window", "10"}));
    const std::string window4 = distancesWith({"--window", "4"});
    EXPECT_NE(window, window4);
    EXPECT_EQ(window4, distancesWith({"--window", "4", "--engine", "window"}));

    const struct {
        std::vector<std::string> engine;
        std::string message;
    } refused[] = {
        {{"--engine", "auto"}, "'auto' is not one of exact, window or brute"},
        {{"--engine", "exact", "--window", "4"}, "--window N is the window engine's search length; it cannot go "
                                                 "with --engine exact"},
        {{"--window", "4", "--engine", "brute"}, "it cannot go with --engine brute"},
        {{"--window", "0"}, "--window must be at least 1 reference segment"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = {"distances", "--reference", "reference.csv", "-o", "out", "scan.csv"};
        args.insert(args.end(), r.engine.begin(), r.engine.end());
        const ChildResult result = runRailmeas(args, folder.path());
        EXPECT_EQ(result.exitCode, 2) << r.message;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
        EXPECT_FALSE(std::ifstream(folder.path("out/scan_distances.csv")).good()) << r.message;
    }
}

// One coordinate rule, the readers' (COORDINATE_LIMIT): what they take is
// measured, what lies beyond is refused naming the file and the line.
TEST(DistanceCommand, CoordinatesFollowTheReadersOneLimit)
{
    ScratchFolder folder;
    writeFile(folder.path("triangle.csv"), "-3,-1,3,-1\n3,-1,0,2\n0,2,-3,-1\n");
    writeFile(folder.path("huge.csv"), "-3,-1,3,-1\n3,-1,1e160,2\n1e160,2,-3,-1\n");
    writeFile(folder.path("wide.csv"), "-3,-1,3e12,-1\n3e12,-1,0,2\n0,2,-3,-1\n");
    writeFile(folder.path("fine.csv"), "x,y\n0,-2\n4,-2\n");
    writeFile(folder.path("far.csv"), "x,y\n0,-2\n1e160,0\n");
    writeFile(folder.path("distant.csv"), "x,y\n0,-2\n1e12,0\n");
    writeFile(folder.path("near.csv"), "x,y\n0,-2\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"distances", "--reference", "triangle.csv", "far.csv", "fine.csv"}, 1,
         "far.csv: line 3: \"1e160,0\" is not two numbers x,y: a coordinate must be a finite number below 1e+150"},
        {{"distances", "--reference", "huge.csv", "fine.csv"}, 1, "huge.csv: line 2: \"3,-1,1e160,2\""},
        {{"distances", "--reference", "triangle.csv", "--center", "0", "2e150", "fine.csv"}, 2,
         "--center must be two coordinates x, y, each a finite number below 1e+150 in magnitude (given: 0 and "
         "2e+150)"},
        {{"distances", "--reference", "triangle.csv", "distant.csv"}, 0, ""},
        {{"distances", "--reference", "wide.csv", "--center", "0", "1e12", "near.csv"}, 0, ""},
    };
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas(c.args, folder.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The refused file has no output; the good one beside it was measured.
    EXPECT_FALSE(std::ifstream(folder.path("far_distances.csv")).good());
    EXPECT_EQ(readFile(folder.path("fine_distances.csv")), "x,y,distance\n0,-2,1\n4,-2,1.4142135623730951\n");
    EXPECT_EQ(readFile(folder.path("distant_distances.csv")), "x,y,distance\n0,-2,1\n1e+12,0,999999999997\n");
}


// A long scan is read, checked and written in parts on several threads: the
// first coordinate beyond the limit is still the one reported, and the table
// is the text of its rows one after the other.
TEST(DistanceCommand, LongScansAreCheckedAndWrittenAsRowByRow)
{
    ScratchFolder folder;
    writeFile(folder.path("triangle.csv"), "-3,-1,3,-1\n3,-1,0,2\n0,2,-3,-1\n");
    constexpr std::size_t POINTS = 300000;
    std::string scan = "x,y\n";
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < POINTS; ++i) {
        const double x = -2.5 + 5.0 * double(i) / POINTS, y = i % 2 ? -2.0 : 0.25;
        points.push_back({x, y});
        char row[64];
        const int n = std::snprintf(row, sizeof row, "%.17g,%.17g\n", x, y);
        scan.append(row, std::size_t(n));
    }
    std::string far = scan;
    // Lines 250002 and 200002: rows 250000 and 200000.
    for (const std::size_t row : {250000u, 200000u}) {
        std::size_t at = 0;
        for (std::size_t line = 0; line <= row; ++line)
            at = far.find('\n', at) + 1;
        far.replace(at, far.find('\n', at) - at, "1e160,0");
    }
    writeFile(folder.path("long.csv"), scan);
    writeFile(folder.path("far.csv"), far);
    const ChildResult refused = runRailmeas({"distances", "--reference", "triangle.csv", "far.csv"}, folder.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("far.csv: line 200002: \"1e160,0\" is not two numbers x,y: a coordinate must be"),
              std::string::npos)
        << refused.err;

    const ChildResult measured = runRailmeas({"distances", "--reference", "triangle.csv", "long.csv"}, folder.path());
    ASSERT_EQ(measured.exitCode, 0) << measured.err;
    // The rows as one thread writes them: each x and y as read and the
    // brute force's distance, in their shortest text, in order.
    ProfilePoints asPoints;
    for (const auto& [x, y] : points)
        asPoints.emplace_back(x, y);
    const std::vector<double> distances =
        bruteForceDistances(folder.path("triangle.csv"), asPoints, Eigen::Vector2d(0, 1));
    std::string expected = "x,y,distance\n";
    for (std::size_t i = 0; i < POINTS; ++i) {
        char row[96];
        char* p = std::to_chars(row, row + sizeof row, points[i].first).ptr;
        *p++ = ',';
        p = std::to_chars(p, row + sizeof row, points[i].second).ptr;
        *p++ = ',';
        p = std::to_chars(p, row + sizeof row, distances[i]).ptr;
        *p++ = '\n';
        expected.append(row, std::size_t(p - row));
    }
    const std::string table = readFile(folder.path("long_distances.csv"));
    EXPECT_EQ(table, expected);
}


TEST(DistanceCommand, OpenReferencesAreNegativeOnTheCentresSide)
{
    // Floors below the centre, measured by points half a metre above (the
    // centre's side) and below. A closed segmentation and an open one both
    // give a chain that runs either way; the signs must not follow it.
    ScratchFolder folder;
    const auto arcFloor = [](double bulge) { // nine pieces on a circle of 100 m through x = -0.9 ... 0.9
        ProfilePoints floor;
        const double radius = 100;
        for (int k = 0; k <= 9; ++k) {
            const double x = -0.9 + 0.2 * k;
            const double sag = radius - std::sqrt(radius * radius - x * x) - (radius - std::sqrt(radius * radius - 0.81));
            floor.push_back({x, bulge > 0 ? -sag : sag});
        }
        return floor;
    };
    writeFile(folder.path("floor.csv"), "-1,0,-0.5,0\n-0.5,0,0,0\n0,0,0.5,0\n0.5,0,1,0\n");
    writeFile(folder.path("long.csv"), "0,0,1,0\n1,0,2,0\n2,0,3,0\n3,0,4,0\n");
    writeFile(folder.path("bulge.csv"), profileFile(arcFloor(1)));
    writeFile(folder.path("bent.csv"), profileFile(arcFloor(-1)));
    writeFile(folder.path("points.csv"), "x,y\n0.2,0.5\n0.1,0.5\n0.2,-0.5\n0.1,-0.5\n");
    writeFile(folder.path("pointsLong.csv"), "x,y\n1.1,0.5\n1.1,-0.5\n");
    // closedRefused: the closed form's chain does not run once around the
    // centre of the pieces (the straight floors pass through it, the bent
    // one breaks at every joint); the bulge's one run with its chord does.
    const struct { const char* reference; const char* points; const char* cx; bool closedRefused; } cases[] = {
        {"floor.csv", "points.csv", "0", true}, {"long.csv", "pointsLong.csv", "2", true},
        {"bulge.csv", "points.csv", "0", false}, {"bent.csv", "points.csv", "0", true},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--glue-distance=0.05", "--open-reference"}) {
            SCOPED_TRACE(std::string(c.reference) + " " + mode);
            const ChildResult r = runRailmeas(
                {"distances", mode, "--reference", c.reference, "--center", c.cx, "1", "--stdout", c.points},
                folder.path());
            if (std::string(mode) != "--open-reference" && c.closedRefused) {
                // A floor is no outline around the centre of its pieces: the
                // closed form's reference is refused, naming the open form.
                EXPECT_EQ(1, r.exitCode) << r.out;
                EXPECT_NE(r.err.find("an open chain of pieces wants --open-reference"), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ(0, r.exitCode) << r.err;
            const S_Table table = readTable(r.out);
            ASSERT_FALSE(table.distances.empty());
            for (std::size_t i = 0; i < table.distances.size(); ++i) {
                const double expectedSign = table.points[i].y() > 0 ? -1 : 1;
                EXPECT_EQ(expectedSign, std::copysign(1.0, table.distances[i])) << "point " << i << ": " << r.out;
                EXPECT_NEAR(0.5, std::fabs(table.distances[i]), 0.005);
            }
        }
    }
}


TEST(DistanceCommand, PointsWithoutADistanceAreCountedOrFailTheFile)
{
    // A square outline round a circle of points, two of its sixteen pieces
    // missing: a window of one segment sees only the gaps for some points.
    ScratchFolder folder;
    std::ostringstream square;
    square.precision(17);
    const Eigen::Vector2d corners[] = {{-3, -0.6}, {3, -0.6}, {3, 5.4}, {-3, 5.4}};
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 4; ++k) {
            if ((side == 0 && k == 2) || (side == 2 && k == 1))
                continue;
            const Eigen::Vector2d a = corners[side], b = corners[(side + 1) % 4];
            const Eigen::Vector2d p = a + (b - a) * (k / 4.0), q = a + (b - a) * ((k + 1) / 4.0);
            square << p.x() << ',' << p.y() << ',' << q.x() << ',' << q.y() << '\n';
        }
    writeFile(folder.path("floor.csv"), square.str());
    ProfilePoints circle;
    for (int i = 0; i < 200; ++i)
        circle.emplace_back(1.8 * std::cos(2 * M_PI * i / 200), 2.4 + 1.8 * std::sin(2 * M_PI * i / 200));
    writeFile(folder.path("circle.csv"), pointFile(circle));
    writeFile(folder.path("gaps.csv"), "x,y\nnan,nan\nnan,nan\n");
    writeFile(folder.path("some.csv"), "x,y\nnan,nan\n0.5,0.5\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string stream, message, output;
    } cases[] = {
        // The same count whatever the part count (the default follows the
        // processors).
        {{"--window", "1", "circle.csv"}, 1, "err",
         "circle.csv: 42 points of 200 got no distance: the window of 1 "
         "reference segment saw only gaps of the reference there", ""},
        {{"--window", "1", "--parts", "1", "circle.csv"}, 1, "err", "circle.csv: 42 points of 200", ""},
        {{"--window", "1", "--parts", "8", "circle.csv"}, 1, "err", "circle.csv: 42 points of 200", ""},
        {{"--window", "1", "--parts", "15", "circle.csv"}, 1, "err", "circle.csv: 42 points of 200", ""},
        {{"circle.csv"}, 0, "out", "circle.csv: 200 points (header rows skipped: 1) -> circle_distances.csv; smallest",
         "circle_distances.csv"},
        {{"gaps.csv"}, 1, "err", "gaps.csv: no point got a distance: every point is missing (nan coordinates)", ""},
        {{"some.csv"}, 0, "out", "some_distances.csv; 1 point without a distance (missing coordinates); smallest -1.2083 m",
         "some_distances.csv"},
    };
    for (const auto& c : cases) {
        std::string call;
        for (const std::string& a : c.args)
            call += a + " ";
        SCOPED_TRACE(call);
        std::vector<std::string> args = {"distances", "--reference", "floor.csv", "--summary", "summary.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(c.exitCode, r.exitCode) << r.err;
        EXPECT_NE((c.stream == "out" ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
        const std::string name = c.args.back().substr(0, c.args.back().size() - 4) + "_distances.csv";
        EXPECT_EQ(!c.output.empty(), std::ifstream(folder.path(name)).good()) << name;
        std::remove(folder.path(name).c_str());
    }
    // The summary counts the points without a distance.
    const ChildResult r = runRailmeas(
        {"distances", "--reference", "floor.csv", "--summary", "summary.json", "some.csv"}, folder.path());
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(readFile(folder.path("summary.json")).find("\"nan_in\":1,\"nan_out\":1"), std::string::npos)
        << readFile(folder.path("summary.json"));
}

} // namespace railmeas

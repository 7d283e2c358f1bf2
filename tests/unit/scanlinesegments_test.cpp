#include "scanlinesegments.h"

#include "diagnostics.h"
#include "preconditioncheck.h"
#include "profileexpectations.h"
#include "profiles.h"
#include "quietnan.h"
#include "railheadoutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace railmeas {

namespace {

const double NaN = quietNaN();
constexpr double pi = std::numbers::pi;

ProfileLines reversed(ProfileLines lines)
{
    for (ProfileLine& l : lines)
        std::swap(l.first, l.second);
    return lines;
}

ProfilePoints segment(const ProfileLines& lines, double maxGlueDistance)
{
    ProfilePoints points = {{7, 7}};
    scanLineSegments(lines, points, maxGlueDistance);
    return points;
}

TEST(DirectionAngle, HorizontalDirectionsHaveNoSignedZero)
{
    const struct { double x, y, angle; } cases[] = {
        {1, 0, 0}, {-1, 0, pi}, {0, 0, 0}, {-0.0, 0, 0}, {1, -0.0, 0}, {-1, -0.0, pi},
        {0, 1, pi / 2}, {0, -2, -pi / 2}, {-1, -1, -3 * pi / 4}, {-1, 1e-300, pi},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.angle, directionAngle(Eigen::Vector2d(c.x, c.y))) << c.x << "," << c.y;
    EXPECT_TRUE(std::isnan(directionAngle(Eigen::Vector2d(1, NaN))));
}

TEST(SegmentIntersection, ClosedSegments)
{
    const struct { const char* name; ProfileLine ab, cd; bool crosses; double x, y; } cases[] = {
        {"cross", line(0, 0, 2, 2), line(0, 2, 2, 0), true, 1, 1},
        {"cross off the origin", line(1, 1, 3, 1), line(2, 0, 2, 4), true, 2, 1},
        {"c->d ends on the axis from below", line(0, 0, 2, 0), line(1, -1, 1, 0), true, 1, 0},
        {"c->d ends on the axis from above", line(0, 0, 2, 0), line(1, 1, 1, 0), false, 0, 0},
        {"both ends above", line(0, 0, 2, 0), line(0, 1, 2, 3), false, 0, 0},
        {"both ends below", line(0, 0, 2, 0), line(0, -1, 2, -3), false, 0, 0},
        {"crossing beyond b", line(0, 0, 2, 0), line(3, -1, 3, 1), false, 0, 0},
        {"crossing before a", line(0, 0, 2, 0), line(-1, -1, -1, 1), false, 0, 0},
        {"crossing at b", line(0, 0, 2, 0), line(2, -1, 2, 1), true, 2, 0},
        {"shared end point", line(0, 0, 2, 0), line(2, 0, 1, 1), false, 0, 0},
        {"a equals b", line(1, 1, 1, 1), line(0, 0, 2, 2), false, 0, 0},
        {"c equals d", line(0, 0, 2, 2), line(1, 1, 1, 1), false, 0, 0},
        {"parallel", line(0, 0, 2, 0), line(0, 1, 2, 1), false, 0, 0},
    };
    for (const auto& c : cases) {
        Eigen::Vector2d r(-99, -99);
        EXPECT_EQ(c.crosses, segmentIntersection(c.ab.first, c.ab.second, c.cd.first, c.cd.second, r)) << c.name;
        if (c.crosses) {
            EXPECT_NEAR(c.x, r.x(), 1e-12) << c.name;
            EXPECT_NEAR(c.y, r.y(), 1e-12) << c.name;
        } else {
            EXPECT_EQ(Eigen::Vector2d(-99, -99), r) << c.name; // left alone
        }
    }
}

TEST(ScanLineSegments, EmptyAndSingleLine)
{
    EXPECT_TRUE(segment({}, 0.05).empty());
    // Midpoint is the centre: both angles 0, so the line is turned round.
    expectPoints({{1, 0}, {0, 0}, {NaN, NaN}}, segment({line(0, 0, 1, 0)}, 0.05), 0);
}

const ProfileLines SQUARE = {line(0, 0, 2, 0), line(2, 0, 2, 2), line(2, 2, 0, 2), line(0, 2, 0, 0)};
const ProfilePoints SQUARE_POINTS = {{0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}};

TEST(ScanLineSegments, SquareRunsCounterClockwiseFromTheLastLine)
{
    expectPoints(SQUARE_POINTS, segment(SQUARE, 0.05), 0);
    expectPoints(SQUARE_POINTS, segment(reversed(SQUARE), 0.05), 0);
    ProfileLines clockwise = {line(0, 0, 0, 2), line(0, 2, 2, 2), line(2, 2, 2, 0), line(2, 0, 0, 0)};
    expectPoints({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, segment(clockwise, 0.05), 0);
}

TEST(ScanLineSegments, GluesOnlyWithinTheDistance)
{
    ProfileLines square = SQUARE;
    square[1].first = Eigen::Vector2d(2, 0.03);
    expectPoints(SQUARE_POINTS, segment(square, 0.05), 1e-15);
    expectPoints({{0, 2}, {0, 0}, {2, 0}, {NaN, NaN}, {2, 0.03}, {2, 2}, {0, 2}}, segment(square, 0.02), 0);
    // Overlapping ends are cut back to the corner as well.
    square[1].first = Eigen::Vector2d(2, -0.04);
    square[0].second = Eigen::Vector2d(2.01, 0);
    expectPoints(SQUARE_POINTS, segment(square, 0.05), 1e-15);
}

TEST(ScanLineSegments, LastAndFirstLineOfTheChainAreGlued)
{
    ProfileLines square = SQUARE;
    square[2].second = Eigen::Vector2d(0.03, 2); // chain: line 4, 1, 2, 3; 3 ends short of 4
    expectPoints(SQUARE_POINTS, segment(square, 0.05), 1e-15);
    expectPoints({{0, 2}, {0, 0}, {2, 0}, {2, 2}, {0.03, 2}, {NaN, NaN}}, segment(square, 0.02), 0);
}

// The gluing scenario of the profile suite, to four decimals of the exact
// intersections (the suite itself compares within 0.1).
TEST(ScanLineSegments, ImperfectJointsToFourDecimals)
{
    const ProfileLines lines = {
        line(1, -4, 3, -1),        line(-4.1, 2, -2.6, 0.26), line(5.1, 2, 1.58, 4.58),
        line(5, 2, 3.08, -0.88),   line(-1, 4.9, -4, 2),      line(-1.32, -1.21, 1.1, -4),
        line(1.1, 5, -1, 5),
    };
    const ProfilePoints expected = {
        {1.1, 5}, {-0.8966, 5}, {-4.0545, 1.9473}, {-2.6, 0.26}, {NaN, NaN}, {-1.32, -1.21}, {1.0435, -3.9348},
        {3, -1}, {NaN, NaN}, {3.08, -0.88}, {5.0328, 2.0492}, {1.58, 4.58}, {NaN, NaN},
    };
    expectPoints(expected, segment(lines, 0.2), 0.5e-4);
}

TEST(ScanLineSegments, InputIsNotChanged)
{
    const ProfileLines input = reversed(SQUARE);
    const ProfileLines copy = input;
    segment(input, 0.05);
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(copy[i].first, input[i].first);
        EXPECT_EQ(copy[i].second, input[i].second);
    }
}

TEST(ScanLineSegments, NaNCoordinateThrows)
{
    ProfileLines square = SQUARE;
    square[2].second.x() = NaN;
    ProfilePoints points;
    EXPECT_PRECONDITION(scanLineSegments(square, points, 0.05), "!l.first.hasNaN() && !l.second.hasNaN()");
}

TEST(ChainLines, NearestStartFollowsTheChainEnd)
{
    const ProfileLines lines = {line(5, 5, 6, 6), line(1, 0, 2, 0), line(2.1, 0, 3, 0), line(0, 0, 1, 0)};
    const ProfileLines chain = chainLines(lines);
    ASSERT_EQ(4u, chain.size());
    EXPECT_EQ(Eigen::Vector2d(0, 0), chain[0].first);
    EXPECT_EQ(Eigen::Vector2d(1, 0), chain[1].first);
    EXPECT_EQ(Eigen::Vector2d(2.1, 0), chain[2].first);
    EXPECT_EQ(Eigen::Vector2d(5, 5), chain[3].first);
    EXPECT_TRUE(chainLines({}).empty());

    // Every start 32767 or more away: the first remaining line is taken.
    const ProfileLines far = {line(1e5, 0, 1e5, 1), line(2e5, 0, 2e5, 1), line(0, 0, 1, 0)};
    const ProfileLines farChain = chainLines(far);
    EXPECT_EQ(Eigen::Vector2d(1e5, 0), farChain[1].first);
    EXPECT_EQ(Eigen::Vector2d(2e5, 0), farChain[2].first);
}

TEST(GlueImperfectlyJoinedEdges, DegenerateLineIsNeverGlued)
{
    // A zero-length line has no direction: its line equation is NaN, so
    // neither it nor its neighbours move, although all ends lie within 0.05.
    ProfileLines lines = {line(0, 0, 1, 0), line(1, 0.01, 1, 0.01), line(1, 0.02, 1, 1)};
    const ProfileLines before = lines;
    glueImperfectlyJoinedEdges(lines, 0.05);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(before[i].first, lines[i].first) << i;
        EXPECT_EQ(before[i].second, lines[i].second) << i;
    }
}

TEST(GlueImperfectlyJoinedEdges, ParallelAndOppositeLines)
{
    // Same direction: left alone even though the ends are close.
    ProfileLines same = {line(0, 0, 1, 0), line(1.01, 0, 2, 0)};
    glueImperfectlyJoinedEdges(same, 0.05);
    EXPECT_EQ(Eigen::Vector2d(1, 0), same[0].second);
    EXPECT_EQ(Eigen::Vector2d(1.01, 0), same[1].first);

    // Opposite directions on y = 0.5 and y = 0.52: the point taken on the
    // first line is (1, 0.5) (normal (0, 1), offset -0.5), within 0.05 of
    // both ends, so both ends move there.
    ProfileLines opposite = {line(0, 0.5, 1.01, 0.5), line(1.02, 0.52, 0, 0.52)};
    glueImperfectlyJoinedEdges(opposite, 0.05);
    EXPECT_NEAR(1, opposite[0].second.x(), 1e-15);
    EXPECT_NEAR(0.5, opposite[0].second.y(), 1e-15);
    EXPECT_EQ(opposite[0].second, opposite[1].first);
}

TEST(OrientLines, HiddenLinesRunTheOtherWay)
{
    // Seen from (0, 0), the short line at x = 2 hides behind the long one at x = 1.
    ProfileLines lines = {line(1, -1, 1, 1), line(2, -0.5, 2, 0.5)};
    orientLines(lines, Eigen::Vector2d(0, 0));
    EXPECT_EQ(Eigen::Vector2d(1, -1), lines[0].first); // visible: counter-clockwise, kept
    EXPECT_EQ(Eigen::Vector2d(2, 0.5), lines[1].first); // hidden: clockwise, turned round
}

// The plain forms of the orientation and chaining steps: every line against
// every other one. The library's indexed forms must give exactly these lines.
void plainOrientLines(ProfileLines& lines, const Eigen::Vector2d& centre)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ProfileLine& l = lines[i];
        const Eigen::Vector2d mid = (l.first + l.second) * 0.5;
        bool hidden = false;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            Eigen::Vector2d r;
            if (j != i && segmentIntersection(centre, mid, lines[j].first, lines[j].second, r))
                hidden = !hidden;
        }
        const double f = std::fmod(directionAngle(mid - centre) - directionAngle(l.second - l.first) + 2 * pi, 2 * pi);
        if (f < pi ? !hidden : hidden)
            std::swap(l.first, l.second);
    }
}

ProfileLines plainChainLines(const ProfileLines& lines)
{
    ProfileLines remaining = lines;
    ProfileLines chain;
    if (remaining.empty())
        return chain;
    chain.push_back(remaining.back());
    remaining.pop_back();
    while (!remaining.empty()) {
        double best = 32767;
        std::size_t bestIndex = 0;
        for (std::size_t k = 0; k < remaining.size(); ++k) {
            const double d = (remaining[k].first - chain.back().second).norm();
            if (d < best) {
                best = d;
                bestIndex = k;
            }
        }
        chain.push_back(remaining[bestIndex]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestIndex));
    }
    return chain;
}

// Bit for bit, NaN where NaN.
bool sameCoordinates(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    for (int c = 0; c < 2; ++c)
        if (!(a[c] == b[c] || (std::isnan(a[c]) && std::isnan(b[c]))))
            return false;
    return true;
}

void expectSameLines(const ProfileLines& expected, const ProfileLines& actual, const std::string& name)
{
    ASSERT_EQ(expected.size(), actual.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(sameCoordinates(expected[i].first, actual[i].first) && sameCoordinates(expected[i].second, actual[i].second))
            << name << ": line " << i << " (" << actual[i].first.transpose() << ") -> (" << actual[i].second.transpose()
            << "), expected (" << expected[i].first.transpose() << ") -> (" << expected[i].second.transpose() << ")";
    }
}

void shuffleAndTurn(ProfileLines& lines, std::mt19937& random)
{
    std::shuffle(lines.begin(), lines.end(), random);
    for (ProfileLine& l : lines)
        if (random() % 2)
            std::swap(l.first, l.second);
}

ProfileLines roundOutline(std::size_t n, double radius, double wobble, std::mt19937& random)
{
    std::uniform_real_distribution<double> noise(-wobble, wobble);
    ProfileLines lines;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        const double b = 2 * pi * static_cast<double>(i + 1) / static_cast<double>(n);
        const double ra = radius * (1 + noise(random)), rb = radius * (1 + noise(random));
        lines.push_back({{ra * std::cos(a), ra * std::sin(a)}, {rb * std::cos(b), rb * std::sin(b)}});
    }
    return lines;
}

// Test scans that stress the indices: their sectors, kept-aside lines and
// ties.
std::vector<std::pair<std::string, ProfileLines>> testScans()
{
    std::mt19937 random(20261224);
    std::vector<std::pair<std::string, ProfileLines>> scans;
    for (int k = 0; k < 6; ++k) {
        // Pieces thrown anywhere in a box, of every length: many cross each
        // other, many pass near or through the centre.
        std::uniform_real_distribution<double> coordinate(-5, 5);
        ProfileLines lines;
        const std::size_t n = 50 + 150 * k;
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector2d a(coordinate(random), coordinate(random));
            const double length = std::pow(10.0, -3 + (random() % 4000) / 1000.0);
            const double angle = (random() % 6283) / 1000.0;
            lines.push_back({a, a + length * Eigen::Vector2d(std::cos(angle), std::sin(angle))});
        }
        scans.emplace_back("random pieces " + std::to_string(k), lines);
    }
    for (int k = 0; k < 4; ++k) {
        // Both ends on a small integer lattice: pieces through the centre
        // and collinear with rays to midpoints, ends touching or lying on
        // other pieces' midpoints, zero-length pieces, duplicates.
        std::uniform_int_distribution<int> knot(-3, 3);
        ProfileLines lines;
        for (int i = 0; i < 120 + 60 * k; ++i)
            lines.push_back(line(knot(random), knot(random), knot(random), knot(random)));
        scans.emplace_back("lattice pieces " + std::to_string(k), lines);
    }
    {
        // Long pieces crossing everywhere: most lines span many sectors, and
        // a good share of them is kept aside.
        std::uniform_real_distribution<double> coordinate(-5, 5);
        ProfileLines lines(1500);
        for (ProfileLine& l : lines)
            l = line(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
        scans.emplace_back("long crossing pieces", lines);
    }
    for (int k = 0; k < 3; ++k) {
        ProfileLines lines = roundOutline(200 + 400 * k, 2.0, 0.01, random);
        shuffleAndTurn(lines, random);
        scans.emplace_back("shuffled round outline " + std::to_string(k), lines);
    }
    {
        // A star with deep folds: most rays pass behind other pieces.
        ProfileLines lines;
        const int spikes = 40;
        ProfilePoints corners;
        for (int s = 0; s < 2 * spikes; ++s) {
            const double a = pi * s / spikes;
            const double r = s % 2 ? 0.3 : 3.0;
            corners.push_back({r * std::cos(a) + 0.2, r * std::sin(a) - 0.1});
        }
        corners.push_back(corners.front());
        lines = piecesOf(corners);
        shuffleAndTurn(lines, random);
        scans.emplace_back("star with concave folds", lines);
    }
    {
        // The concave outline of the profile suite, twice over, with
        // duplicate and zero-length pieces and pieces through the centre.
        ProfileLines lines = {
            line(2, -4, 2, 3), line(-2, -4, -2, 0), line(-3, 2, -3, 0), line(1.8, -2, -1.8, -2),
            line(-2, 2, -2, 3), line(2, 3, -2, 3), line(-2, 0, -3, 0), line(1.8, -2, 1.8, -4),
            line(2, -4, 1.8, -4), line(-2, -4, -1.8, -4), line(-1.8, -4, -1.8, -2),
        };
        const ProfileLines copy = lines;
        lines.insert(lines.end(), copy.begin(), copy.end());
        lines.push_back(line(0, 0, 0, 0));
        lines.push_back(line(1, 1, 1, 1));
        lines.push_back(line(-1, -0.5, 1, -0.5));
        lines.push_back(line(-0.5, -1.5, 0.5, 0.5));
        scans.emplace_back("duplicates, zero-length and central pieces", lines);
    }
    {
        // Starts at equal distances from every chain end: a lattice.
        ProfileLines lines;
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 12; ++y)
                lines.push_back(line(x, y, x + (y % 3 == 0 ? 1 : 0), y + (x % 2 ? 1 : 0)));
        std::shuffle(lines.begin(), lines.end(), random);
        scans.emplace_back("lattice of equal distances", lines);
    }
    {
        // Starts farther than 32767 from each other, and tiny coordinates.
        ProfileLines lines = {line(1e5, 0, 1e5, 1), line(-7e4, 3, -7e4, 9), line(0, 0, 1, 0), line(4e4, 4e4, 0, 1),
                              line(2e-200, 0, 3e-200, 1e-200), line(0, 2e-200, 1e-300, 5e-324)};
        scans.emplace_back("far and tiny", lines);
    }
    return scans;
}

TEST(OrientAndChain, IndexedFormsGiveThePlainResult)
{
    for (const auto& [name, lines] : testScans()) {
        const ProfileLines chain = chainLines(lines);
        expectSameLines(plainChainLines(lines), chain, name + " (chain)");
        ProfileLines oriented = lines;
        ProfileLines plain = lines;
        // Around the bounding box centre, as the segmentation does, and
        // around points on and off the pieces.
        std::vector<Eigen::Vector2d> centres = {lines[0].first, (lines[1].first + lines[1].second) / 2, {0.1, -0.2}};
        for (const Eigen::Vector2d& centre : centres) {
            orientLines(oriented, centre);
            plainOrientLines(plain, centre);
            expectSameLines(plain, oriented, name + " (orientation)");
        }
    }
}

TEST(OrientAndChain, NonFiniteCoordinatesAsThePlainForms)
{
    ProfileLines lines = {line(0, 0, 2, 0), line(2, 0, 2, 2), line(NaN, 2, 0, 2), line(0, 2, 0, 0),
                          line(1, std::numeric_limits<double>::infinity(), 3, 3), line(0.5, 0.5, 1, 1)};
    expectSameLines(plainChainLines(lines), chainLines(lines), "chain");
    for (const Eigen::Vector2d& centre : {Eigen::Vector2d(1, 1), Eigen::Vector2d(NaN, 0)}) {
        ProfileLines oriented = lines, plain = lines;
        orientLines(oriented, centre);
        plainOrientLines(plain, centre);
        expectSameLines(plain, oriented, "orientation");
    }
    ProfilePoints points;
    EXPECT_THROW(scanLineSegments(lines, points, 0.05), PreconditionError);
    EXPECT_THROW(scanOpenLineSegments(lines, points, 0.05), PreconditionError);
}

// Interior gap points: the NaN points between two runs (the one that ends an
// outline which does not close is not counted).
std::size_t gapsOf(const ProfilePoints& points)
{
    std::size_t gaps = 0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        gaps += points[k].hasNaN();
    return gaps;
}

ProfilePoints openSegment(const ProfileLines& lines, double glue = 0.05e-3)
{
    ProfilePoints points = {{7, 7}};
    scanOpenLineSegments(lines, points, glue);
    return points;
}

TEST(ScanOpenLineSegments, RailHeadFromOneSideInAnyOrder)
{
    const ProfilePoints outline = railHeadOutlinePoints();
    const ProfileLines scanned = piecesOf(outline);
    ASSERT_EQ(492u, scanned.size());
    ProfilePoints expected = outline; // already counter-clockwise around the centre
    expected.push_back({NaN, NaN});

    ProfileLines reversedOrder(scanned.rbegin(), scanned.rend());
    ProfileLines shuffled = scanned;
    std::mt19937 random(492);
    shuffleAndTurn(shuffled, random);
    for (const auto& [name, lines] : {std::pair{"scanner order", scanned}, std::pair{"reversed", reversedOrder},
                                      std::pair{"reversed pieces", reversed(reversedOrder)},
                                      std::pair{"shuffled and turned", shuffled}}) {
        SCOPED_TRACE(name);
        expectPoints(expected, openSegment(lines), 0);
    }
    // The closed form falls apart on it: that is what the open form is for.
    EXPECT_GT(gapsOf(segment(scanned, 0.05e-3)), 100u);
}

TEST(ScanOpenLineSegments, MissingCrownPiecesLeaveExactlyOneGap)
{
    const ProfilePoints outline = railHeadOutlinePoints();
    ProfileLines scanned = piecesOf(outline);
    const std::size_t top = scanned.size() / 2 - 3;
    scanned.erase(scanned.begin() + static_cast<std::ptrdiff_t>(top), scanned.begin() + static_cast<std::ptrdiff_t>(top + 6));
    ProfilePoints expected(outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(top + 1));
    expected.push_back({NaN, NaN});
    expected.insert(expected.end(), outline.begin() + static_cast<std::ptrdiff_t>(top + 6), outline.end());
    expected.push_back({NaN, NaN});

    std::mt19937 random(6);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const ProfilePoints points = openSegment(scanned);
        EXPECT_EQ(1u, gapsOf(points));
        expectPoints(expected, points, 0);
        shuffleAndTurn(scanned, random);
    }
}

TEST(ScanOpenLineSegments, GapsGoOnAtAFreeEndAndEndsAreGlued)
{
    // After (1, 0) the nearest end is the joint of the second run at
    // (1.3, 0), a real gap: the chain goes on at that run's nearer free end
    // (3, -2) and follows the run to its other end, with one gap in all.
    const ProfileLines lines = {line(0, 0, 1, 0), line(3, -2, 1.3, 0), line(1.3, 0, 3, 2.5)};
    expectPoints({{0, 0}, {1, 0}, {NaN, NaN}, {3, -2}, {1.3, 0}, {3, 2.5}, {NaN, NaN}}, openSegment(lines, 0.05), 0);

    // An arc whose joints miss by a little is glued into one run; the same
    // pieces as a closed scan fall apart at nearly every joint.
    ProfilePoints arc;
    for (int k = 0; k <= 20; ++k)
        arc.push_back({std::cos(pi * k / 40), std::sin(pi * k / 40)});
    ProfileLines pieces = piecesOf(arc);
    for (std::size_t k = 0; k < pieces.size(); ++k)
        pieces[k].second += Eigen::Vector2d(0.0005, 0) * (k % 2 ? 1.0 : -1.0);
    const ProfilePoints points = openSegment(pieces, 0.05);
    EXPECT_EQ(0u, gapsOf(points));
    EXPECT_EQ(22u, points.size()); // 21 points and the end of the open outline
    EXPECT_GE(gapsOf(segment(pieces, 0.05)), 10u);
}

TEST(ScanOpenLineSegments, ClosedOutlineRunsCounterClockwise)
{
    for (const ProfileLines& square : {SQUARE, reversed(SQUARE)}) {
        const ProfilePoints points = openSegment(square, 0.05);
        ASSERT_EQ(5u, points.size());
        EXPECT_TRUE(isClosedProfile(points));
        double twiceArea = 0;
        for (std::size_t k = 1; k < points.size(); ++k)
            twiceArea += points[k - 1].x() * points[k].y() - points[k].x() * points[k - 1].y();
        EXPECT_EQ(8.0, twiceArea);
    }
    EXPECT_TRUE(openSegment({}).empty());
    expectPoints({{1, 0}, {0, 0}, {NaN, NaN}}, openSegment({line(0, 0, 1, 0)}), 0);
}


TEST(ScanOpenLineSegments, FreeEndsStayWhereTheyWereMeasured)
{
    // Chains whose two free ends lie within the glue distance of the
    // crossing of the end pieces' lines: the chain stays open, and every
    // point is a measured one (no joint needs gluing here).
    ProfilePoints arc; // 300 degrees of radius 20 mm: pieces far shorter than the glue distance
    for (int k = 0; k <= 200; ++k) {
        const double a = (300.0 / 180.0) * pi * k / 200;
        arc.push_back({0.02 * std::cos(a), 0.02 * std::sin(a)});
    }
    ProfileLines arcPieces = piecesOf(arc);
    std::mt19937 random(300);
    shuffleAndTurn(arcPieces, random);
    // A square's side left open, short slanted pieces at both free ends.
    const ProfileLines shortEnds = {line(0, 0, 0.1, 0), line(0.1, 0, 0.1, 0.1), line(0.1, 0.1, 0, 0.1),
                                    line(0, 0, -0.02, 0.02), line(0, 0.1, -0.02, 0.08)};
    const struct { const char* name; ProfileLines lines; Eigen::Vector2d freeA, freeB; } cases[] = {
        {"300 degree arc in 200 shuffled pieces", arcPieces, arc.front(), arc.back()},
        {"short pieces at the free ends", shortEnds, {-0.02, 0.02}, {-0.02, 0.08}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfilePoints points = openSegment(c.lines, 0.05);
        ASSERT_EQ(c.lines.size() + 2, points.size());
        EXPECT_TRUE(points.back().hasNaN());
        EXPECT_EQ(0u, gapsOf(points));
        const auto measured = [&](const Eigen::Vector2d& p) {
            return std::any_of(c.lines.begin(), c.lines.end(),
                               [&](const ProfileLine& l) { return l.first == p || l.second == p; });
        };
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            EXPECT_TRUE(measured(points[k])) << "point " << k << " (" << points[k].transpose() << ") was never measured";
        const Eigen::Vector2d first = points.front();
        const Eigen::Vector2d last = points[points.size() - 2];
        EXPECT_TRUE((first == c.freeA && last == c.freeB) || (first == c.freeB && last == c.freeA))
            << first.transpose() << " ... " << last.transpose();
    }
}

// The closed form's result judged against the pieces: outlines round their
// centre pass (shuffled, with a dropout, with a piece overshooting a gap);
// a chain that crosses itself, runs round the centre the wrong way or not at
// all, passes through the centre or folds pieces away does not.
TEST(RunsOnceAroundItsCentre, TellsOutlinesFromGarbledChains)
{
    const auto polygon = [](std::vector<Eigen::Vector2d> corners) {
        ProfileLines lines;
        for (std::size_t k = 0; k < corners.size(); ++k)
            lines.push_back({corners[k], corners[(k + 1) % corners.size()]});
        return lines;
    };
    const auto shuffled = [](ProfileLines lines) {
        std::mt19937 random(5);
        std::shuffle(lines.begin(), lines.end(), random);
        for (ProfileLine& l : lines)
            if (random() % 2)
                std::swap(l.first, l.second);
        return lines;
    };
    ProfileLines dropout = polygon({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 2}, {0, 2}});
    dropout.erase(dropout.begin() + 3);
    ProfileLines crown; // 40 pieces of an arc of 24 degrees: an open scan
    for (int k = 0; k < 40; ++k) {
        const double a = (k / 40.0 - 0.5) * 0.4189, b = ((k + 1) / 40.0 - 0.5) * 0.4189;
        crown.push_back({Eigen::Vector2d(std::sin(a), std::cos(a)), Eigen::Vector2d(std::sin(b), std::cos(b))});
    }
    const struct
    {
        const char* name;
        ProfileLines lines;
        bool around;
    } cases[] = {
        {"square, shuffled", shuffled(polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}})), true},
        {"square with a dropout", shuffled(dropout), true},
        {"a piece overshooting a gap", {{{0, 0}, {2, 0}}, {{2, 0}, {2, 2}}, {{2, 2}, {0, 2}}, {{0, 2.5}, {0, 0}}}, true},
        {"the crown of a rail head, shuffled", shuffled(crown), false},
        {"a floor through the centre", {{{-1, 0}, {0, 0}}, {{0, 0}, {1, 0}}}, false},
        {"a U round the outside of its centre", shuffled(polygon({{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 3}, {3, 3}, {3, 10}, {0, 10}})), false},
    };
    for (const auto& c : cases) {
        ProfilePoints points;
        scanLineSegments(c.lines, points, 0.05);
        EXPECT_EQ(c.around, runsOnceAroundItsCentre(c.lines, points)) << c.name;
    }
    // Polylines given directly: a figure of eight crosses itself; a square
    // run clockwise goes round the wrong way; one with a piece folded onto
    // its neighbour has lost its length.
    const ProfileLines square = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_TRUE(runsOnceAroundItsCentre(square, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    EXPECT_FALSE(runsOnceAroundItsCentre(square, {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}})) << "crosses itself";
    EXPECT_FALSE(runsOnceAroundItsCentre(square, {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}})) << "clockwise";
    EXPECT_FALSE(runsOnceAroundItsCentre(square, {{0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 0}})) << "a piece folded away";
    EXPECT_TRUE(runsOnceAroundItsCentre({}, {})) << "nothing to judge";
}

TEST(OrientOpenOutline, OpenChainsRunCounterClockwiseAroundTheCentre)
{
    const Eigen::Vector2d above(0, 1);
    const ProfilePoints square = {{0, 2}, {2, 2}, {2, 0}, {0, 0}, {0, 2}}; // closed, clockwise
    const struct { const char* name; ProfilePoints points; Eigen::Vector2d centre; ProfilePoints expected; } cases[] = {
        {"floor right to left", {{1, 0}, {0, 0}, {-1, 0}, {NaN, NaN}}, above, {{-1, 0}, {0, 0}, {1, 0}, {NaN, NaN}}},
        {"floor left to right stays", {{-1, 0}, {0, 0}, {1, 0}, {NaN, NaN}}, above, {{-1, 0}, {0, 0}, {1, 0}, {NaN, NaN}}},
        {"centre below the floor", {{-1, 0}, {0, 0}, {1, 0}, {NaN, NaN}}, {0, -1}, {{1, 0}, {0, 0}, {-1, 0}, {NaN, NaN}}},
        {"runs turned and put in order",
         {{2, 0}, {1, 0}, {NaN, NaN}, {-1, 0}, {0, 0}, {NaN, NaN}, {-2, 0}, {-3, 0}, {NaN, NaN}}, above,
         {{-3, 0}, {-2, 0}, {NaN, NaN}, {-1, 0}, {0, 0}, {NaN, NaN}, {1, 0}, {2, 0}, {NaN, NaN}}},
        {"a leading NaN point stays in front",
         {{NaN, NaN}, {2, 0}, {1, 0}, {NaN, NaN}, {-1, 0}, {-2, 0}, {NaN, NaN}}, above,
         {{NaN, NaN}, {-2, 0}, {-1, 0}, {NaN, NaN}, {1, 0}, {2, 0}, {NaN, NaN}}},
        // A run on a ray from the centre sweeps no angle: it keeps its order,
        // either way round, beside a run that does turn.
        {"a run on a ray from the centre stays", {{0, -1}, {0, -2}, {0, -3}, {NaN, NaN}}, {0, 0},
         {{0, -1}, {0, -2}, {0, -3}, {NaN, NaN}}},
        {"a run on a ray before a turning run", {{0, -3}, {0, -2}, {NaN, NaN}, {1, -2}, {2, -2}, {NaN, NaN}}, {0, 0},
         {{0, -3}, {0, -2}, {NaN, NaN}, {1, -2}, {2, -2}, {NaN, NaN}}},
        {"closed outline left as it is", square, {1, 1}, square},
        {"closed outline off the centre too", square, {5, 5}, square},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilePoints points = c.points;
        orientOpenOutline(points, c.centre);
        expectPoints(c.expected, points, 0);
    }
}

} // namespace

} // namespace railmeas

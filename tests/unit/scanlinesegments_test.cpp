#include "scanlinesegments.h"

#include "diagnostics.h"
#include "preconditioncheck.h"
#include "profileexpectations.h"
#include "profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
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

} // namespace

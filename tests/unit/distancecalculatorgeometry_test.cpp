/*
 * Pins down the plane geometry behind the signed distances with small cases worked by hand. The
 * result of lineEquation goes, with the same two end points, into segmentSignedSquaredDistance,
 * and signedRoot turns the signed square into a signed distance. NaN means "no value" along that
 * path, and zero has to count as positive. The nearest-point index and side helpers are checked on
 * short point lists instead.
 */
#include "distancecalculatorgeometry.h"

#include "diagnostics.h"
#include "distancetestsupport.h"
#include "preconditioncheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace railmeas {

namespace {

using distancetest::NaN;
using Eigen::Vector2d;

TEST(LineEquation, NormalPointsToTheRightOffsetTakenAtTheEnd)
{
    const S_LineEquation along = lineEquation(Vector2d(0, 0), Vector2d(2, 0));
    EXPECT_DOUBLE_EQ(0, along.normalX);
    EXPECT_DOUBLE_EQ(-1, along.normalY);
    EXPECT_DOUBLE_EQ(0, along.offset);
    // (1,1)->(4,5): d = (3,4), n = (0.8,-0.6), offset = -(0.8*4 - 0.6*5) = -0.2
    const S_LineEquation slanted = lineEquation(Vector2d(1, 1), Vector2d(4, 5));
    EXPECT_DOUBLE_EQ(0.8, slanted.normalX);
    EXPECT_DOUBLE_EQ(-0.6, slanted.normalY);
    EXPECT_NEAR(-0.2, slanted.offset, 1e-15);
    // Equal ends leave no direction to normalise, so all three values must be NaN. The
    // single-point cases of the next test pass on such an equation and still expect 4 and -1.
    const S_LineEquation point = lineEquation(Vector2d(1, 1), Vector2d(1, 1));
    EXPECT_TRUE(std::isnan(point.normalX) && std::isnan(point.normalY) && std::isnan(point.offset));
}

TEST(SegmentSignedSquaredDistance, Cases)
{
    // Segment (0,0)->(2,0): its right side (y < 0) is outside. The centre
    // (1,3) decides the sign where an end is nearest.
    const Vector2d centre(1, 3);
    // Where an end is nearest, squared distances from the centre decide the sign; P and Q both lie
    // 1 + 9 = 10 from it. The point (-0.5,0.5) lies 2.25 + 6.25 = 8.5 from it, less than 10, so
    // its 0.5 turns negative. The point (-2,2) lies 9 + 1 = 10 from it, a tie, so its 8 stays
    // positive.
    const struct {
        Vector2d p, q, x;
        double expected;
        const char* what;
    } cases[] = {
        {{0, 0}, {2, 0}, {1, -2}, 4, "foot inside, right side: +s^2"},
        {{0, 0}, {2, 0}, {1, 1}, -1, "foot inside, left side: -s^2"},
        {{0, 0}, {2, 0}, {1, 0}, 0, "on the segment"},
        {{0, 0}, {2, 0}, {-1, 0}, 1, "P nearest, farther from the centre than P"},
        {{0, 0}, {2, 0}, {-0.5, 0.5}, -0.5, "P nearest, nearer to the centre than P"},
        {{0, 0}, {2, 0}, {-2, 2}, 8, "P nearest, exactly as far from the centre as P: positive"},
        {{0, 0}, {2, 0}, {3, 1}, -2, "Q nearest, nearer to the centre than Q"},
        {{0, 0}, {2, 0}, {2, 0}, 0, "at Q"},
        {{0, 0}, {2, 0}, {0, 0}, 0, "at P"},
        {{1, 1}, {1, 1}, {1, -1}, 4, "single-point segment: distance to the point"},
        {{1, 1}, {1, 1}, {1, 2}, -1, "single-point segment, nearer to the centre"},
    };
    for (const auto& c : cases) {
        const double v = segmentSignedSquaredDistance(c.p, c.q, lineEquation(c.p, c.q), c.x, centre);
        EXPECT_DOUBLE_EQ(c.expected, v) << c.what;
        // -0.0 passes the comparison above as equal to 0, so only the sign bit can show a zero
        // that would count as inside.
        EXPECT_FALSE(std::signbit(signedRoot(v)) && c.expected == 0) << c.what << ": zero counts positive";
    }
}

TEST(SegmentSignedSquaredDistance, NaNCoordinatesGiveNoValue)
{
    const Vector2d centre(1, 3);
    const struct {
        Vector2d p, q, x;
        const char* what;
    } cases[] = {
        {{0, 0}, {2, 0}, {NaN, 0}, "measured point NaN"},
        {{0, 0}, {2, 0}, {0, NaN}, "measured y NaN"},
        // Taking Q whenever P is not nearest would give 1 here.
        {{NaN, NaN}, {2, 0}, {3, 0}, "segment start NaN"},
        {{0, 0}, {NaN, NaN}, {-1, 0}, "segment end NaN"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(std::isnan(segmentSignedSquaredDistance(c.p, c.q, lineEquation(c.p, c.q), c.x, centre)))
            << c.what;
}

TEST(SignedRoot, KeepsTheSignAndMakesZeroPositive)
{
    EXPECT_EQ(2, signedRoot(4));
    EXPECT_EQ(-2, signedRoot(-4));
    EXPECT_FALSE(std::signbit(signedRoot(-0.0)));
    EXPECT_TRUE(std::isnan(signedRoot(NaN)));
}

TEST(NearestPointIndex, FirstOfEquallyNearAndZeroWithoutFinitePoints)
{
    ProfilePoints points = {{NaN, NaN}, {2, 0}, {0, 2}, {2, 0}};
    EXPECT_EQ(1u, nearestPointIndex({points.data(), 4}, Vector2d(3, 0)));
    EXPECT_EQ(1u, nearestPointIndex({points.data(), 4}, Vector2d(1, 1))) << "tie between 1, 2 and 3";
    // Only the NaN point is in view, so 0 here means that nothing was found; a caller can't tell
    // it from a real hit at index 0.
    EXPECT_EQ(0u, nearestPointIndex({points.data(), 1}, Vector2d(1, 1)));
}

TEST(SideOfNearestPoint, ComparesDistancesFromTheOrigin)
{
    ProfilePoints points = {{2, 0}, {0, 5}};
    const S_ProfileView view{points.data(), 2};
    EXPECT_EQ(1, sideOfNearestPoint(view, Vector2d(3, 0)));
    EXPECT_EQ(-1, sideOfNearestPoint(view, Vector2d(1, 0)));
    EXPECT_EQ(1, sideOfNearestPoint(view, Vector2d(2, 0))) << "as far as the point: +1";
    // The nearest point is (0,5), and 4.5 < 5 gives -1. Comparing with the first point instead,
    // 4.5 > 2, would give +1.
    EXPECT_EQ(-1, sideOfNearestPoint(view, Vector2d(0, 4.5)));
    EXPECT_PRECONDITION(sideOfNearestPoint(S_ProfileView{points.data(), 0}, Vector2d(1, 0)), "reference.numPoints > 0");
}

} // namespace

} // namespace railmeas

#include "ppwccurve.h"

#include "childprocess.h"
#include "diagnostics.h"
#include "preconditioncheck.h"
#include "quietnan.h"

#include <Poco/FPEnvironment.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// Point i of a curve as stored: (y, z) with the tests' swapped orientation.
double yOf(const C_Curve& c, int i) { return c.getPoints()[2 * i]; }
double zOf(const C_Curve& c, int i) { return c.getPoints()[2 * i + 1]; }

TEST(Curve, NewCurveIsEmpty)
{
    C_Curve c(nullptr, 0, 5000, true);
    EXPECT_EQ(0, c.getCount());
    EXPECT_EQ(0u, c.getCapacity());
    EXPECT_EQ(nullptr, c.getPoints());
    EXPECT_EQ(5000, c.vertPPU);
}

TEST(Curve, DiagonalStraightSegmentIsSwappedAndSpansItsEnds)
{
    C_Curve c(nullptr, 0, 5000, true);
    c.addStraightSegment(0.2, 1.0, 0.3, 0.9);
    ASSERT_EQ(500, c.getCount());
    EXPECT_EQ(500u, c.getCapacity());
    EXPECT_EQ(1.0, yOf(c, 0));
    EXPECT_EQ(0.2, zOf(c, 0));
    EXPECT_EQ(0.9, yOf(c, 499));
    EXPECT_EQ(0.3, zOf(c, 499));
    // Evenly spaced: point 100 lies a fifth of the way, 0.1 * 100 / 499 up.
    EXPECT_NEAR(0.2 + 0.1 * 100 / 499, zOf(c, 100), 1e-15);
    EXPECT_NEAR(1.0 - 0.1 * 100 / 499, yOf(c, 100), 1e-15);
}

TEST(Curve, VerticalLineKeepsItsLateralValue)
{
    C_Curve c(nullptr, 0, 5000, true);
    c.addStraightSegment(0.2, 1.0, 0.3, 1.0);
    ASSERT_EQ(500, c.getCount());
    for (int i = 0; i < c.getCount(); ++i)
        ASSERT_EQ(1.0, yOf(c, i)) << i;
}

TEST(Curve, JoinedSegmentsStoreTheJunctionTwiceAndGrowExactly)
{
    C_Curve c(nullptr, 0, 5000, true);
    c.addStraightSegment(0.2, 1.0, 0.205, 0.995);
    EXPECT_EQ(25, c.getCount());
    EXPECT_EQ(25u, c.getCapacity());
    c.addStraightSegment(0.205, 0.995, 0.305, 0.995);
    ASSERT_EQ(525, c.getCount());
    EXPECT_EQ(525u, c.getCapacity());
    EXPECT_EQ(0.995, yOf(c, 24));
    EXPECT_EQ(0.205, zOf(c, 24));
    EXPECT_EQ(0.995, yOf(c, 25));
    EXPECT_EQ(0.205, zOf(c, 25));
}

TEST(Curve, BentSegmentBulgesTowardsSmallerHeightAndLateralValue)
{
    C_Curve c(nullptr, 0, 5000, true);
    c.addBentSegment(0.2, 1.0, 0.205, 0.995, 0.0025);
    ASSERT_EQ(25, c.getCount());
    // Ends on the chord.
    EXPECT_NEAR(1.0, yOf(c, 0), 1e-15);
    EXPECT_NEAR(0.2, zOf(c, 0), 1e-15);
    EXPECT_NEAR(0.995, yOf(c, 24), 1e-15);
    EXPECT_NEAR(0.205, zOf(c, 24), 1e-15);
    // The chord runs at 45 degrees; its middle (y 0.9975, z 0.2025) moves by
    // 0.0025 / sqrt(2) down in both coordinates.
    const double shift = 0.0025 / std::sqrt(2.0);
    EXPECT_NEAR(0.9975 - shift, yOf(c, 12), 1e-12);
    EXPECT_NEAR(0.2025 - shift, zOf(c, 12), 1e-12);
}

TEST(Curve, UnswappedCurveStoresCoordinatesAsGiven)
{
    C_Curve c(nullptr, 0, 10, false);
    c.addStraightSegment(0.0, 5.0, 1.0, 6.0);
    ASSERT_EQ(10, c.getCount());
    EXPECT_EQ(0.0, c.getPoints()[0]);
    EXPECT_EQ(5.0, c.getPoints()[1]);
    EXPECT_EQ(1.0, c.getPoints()[18]);
    EXPECT_EQ(6.0, c.getPoints()[19]);
}

TEST(Curve, SegmentCounts)
{
    const double nan = quietNaN();
    C_Curve c(nullptr, 0, 5000, true);
    c.addStraightSegment(0.2, 1.0, 0.2, 2.0); // no extent along the first coordinate
    EXPECT_EQ(0, c.getCount());
    c.addBentSegment(0.2, 1.0, 0.2, 2.0, 0.1);
    EXPECT_EQ(0, c.getCount());
    c.addStraightSegment(nan, 1.0, 0.3, 2.0);
    ASSERT_EQ(1, c.getCount());
    EXPECT_TRUE(Poco::FPE::isNaN(yOf(c, 0)));
    EXPECT_TRUE(Poco::FPE::isNaN(zOf(c, 0)));
    c.addBentSegment(0.2, 1.0, nan, 2.0, 0.1); // a NaN end counts like a NaN start
    ASSERT_EQ(2, c.getCount());
    EXPECT_TRUE(Poco::FPE::isNaN(zOf(c, 1)));
    // Extent 0.0001 at 5000 per unit: half a point, rounded up to one, the midpoint.
    c.addStraightSegment(0.2, 1.0, 0.2001, 3.0);
    ASSERT_EQ(3, c.getCount());
    EXPECT_DOUBLE_EQ(2.0, yOf(c, 2));
    EXPECT_DOUBLE_EQ(0.20005, zOf(c, 2));
    c.addBentSegment(0.2, 1.0, 0.2001, 3.0, 0.5); // one point: no bulge
    EXPECT_DOUBLE_EQ(2.0, yOf(c, 3));
    EXPECT_EQ(4u, c.getCapacity());
}

TEST(Curve, BulkConstructorAddsWholeSegmentsOnly)
{
    const double nan = quietNaN();
    const S_CurveSegment segments[] = {
        {0.0, 1.0, 1.0, 1.0},   // 10 points
        {nan, 0.0, 0.0, 0.0},   // one NaN point
        {1.0, 1.0, 1.5, 2.0},   // 5 points
    };
    C_Curve all(segments, sizeof(segments), 10, true);
    EXPECT_EQ(16, all.getCount());
    EXPECT_EQ(16u, all.getCapacity());
    EXPECT_TRUE(Poco::FPE::isNaN(zOf(all, 10)));
    EXPECT_EQ(2.0, yOf(all, 15));
    EXPECT_EQ(1.5, zOf(all, 15));

    // A size that is not a multiple of a segment ignores the remainder.
    C_Curve two(segments, 2 * sizeof(S_CurveSegment) + 31, 10, true);
    EXPECT_EQ(11, two.getCount());
    C_Curve none(segments, 31, 10, true);
    EXPECT_EQ(0, none.getCount());
    EXPECT_EQ(nullptr, none.getPoints());
}

TEST(Curve, NegativeDensityIsRejected)
{
    EXPECT_PRECONDITION(C_Curve(nullptr, 0, -1, true), "vertPPU_ >= 0");
}

TEST(Curve, TooManyPointsEndTheProcessWithTheAllocationMessage)
{
    // 1e9 units at 5000 points per unit do not fit a 32-bit point count.
    const ChildResult r = runInChild([] {
        C_Curve c(nullptr, 0, 5000, true);
        c.addStraightSegment(0.0, 0.0, 1e9, 0.0);
    });
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("FAILED to allocate points for a new curve.", r.out);

    const S_CurveSegment huge[] = {{0.0, 0.0, 1e9, 0.0}};
    const ChildResult bulk = runInChild([&huge] { C_Curve c(huge, sizeof(huge), 5000, true); });
    EXPECT_EQ(1, bulk.exitCode);
    EXPECT_EQ("FAILED to allocate points for a new curve.", bulk.out);

    const ChildResult inf = runInChild([] {
        C_Curve c(nullptr, 0, 5000, true);
        c.addBentSegment(0.0, 0.0, std::numeric_limits<double>::infinity(), 0.0, 1.0);
    });
    EXPECT_EQ(1, inf.exitCode);
}

} // namespace

} // namespace railmeas

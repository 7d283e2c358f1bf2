/*
 * Runs the windowed nearest-point engine over small hand-computed shapes and large generated ones,
 * and compares its sequential and parallel forms with each other and with brute force. The tests
 * go through runNearest, which copies the points into arrays, calls the form that Mode selects and
 * returns distances and extremes together. The central rule is that the window, the reference and
 * the order of the measured points may decide a result, while the number of parts may not. NaN
 * marks a missing point on the way in and a missing distance on the way out.
 */
#include "distancecalculatornearestpoints.h"

#include "distancecalculatorbruteforce.h"
#include "distancetestsupport.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace railmeas {

namespace {

using distancetest::NaN;
using Eigen::Vector2d;

struct NearestRun
{
    std::vector<double> distances;
    S_DistanceExtremes extremes;
};

enum class Mode { Sequential, Parallel, FromCenter };

// Takes the engine from the caller, so that one engine can serve several calls and its state
// between them can be tested.
NearestRun runNearest(C_DistanceCalculator& engine, const ProfilePoints& reference, const ProfilePoints& measured,
                      const Vector2d& centre, Mode mode)
{
    // Both copies are locals of this function, so the arrays behind the profiles outlive the
    // engine call whichever mode is chosen.
    const ProfileArraysCopy ref(reference);
    const ProfileArraysCopy prf(measured);
    // The distances start at 0 and not at NaN, so a NaN found by a test was written by the engine
    // and is not left over from here.
    NearestRun run{std::vector<double>(measured.size(), 0.0), {}};
    switch (mode) {
    case Mode::Sequential:
        engine.calcDistances(ref.profile(), prf.profile(), run.distances.data(), run.extremes, centre);
        break;
    case Mode::Parallel:
        engine.calcDistancesParallel(ref.profile(), prf.profile(), run.distances.data(), run.extremes, centre);
        break;
    // The reference takes no part in this mode; callers may pass an empty one.
    case Mode::FromCenter:
        engine.calcDistancesFromCenter(centre, prf.profile(), run.distances.data(), run.extremes);
        break;
    }
    return run;
}

// Builds a fresh engine for each run, so nothing carries over from one run to the next. The
// defaults give a window of 10 and a single part.
NearestRun runNearest(const ProfilePoints& reference, const ProfilePoints& measured, const Vector2d& centre,
                      std::int32_t window = 10, std::int32_t parts = 1, Mode mode = Mode::Sequential)
{
    C_DistanceCalculator engine(window, 0, parts);
    return runNearest(engine, reference, measured, centre, mode);
}

// Gives the expected values for the windowed engine: this one gets the reference as separate lines
// and has no window that could miss the nearest of them.
std::vector<double> bruteForceDistances(const ProfilePoints& reference, const ProfilePoints& measured,
                                        const Vector2d& centre)
{
    C_DistanceCalculatorBruteForce engine(0, 1);
    const ProfileArraysCopy prf(measured);
    std::vector<double> distances(measured.size());
    S_DistanceExtremes extremes;
    engine.calcDistances(distancetest::linesOf(reference), prf.profile(), distances.data(), extremes, centre);
    return distances;
}

TEST(NearestPointsEngine, TriangleScenarioWithAWindowLongerThanTheReference)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    for (Mode mode : {Mode::Sequential, Mode::Parallel}) {
        const NearestRun run = runNearest(triangle, measured, Vector2d(0, 1), 10, 1, mode);
        // Worked by hand: (0,-2) is 1 below the base; (4,-2) is nearest to the corner (3,-1), at
        // sqrt(1 + 1); (-2,1) lies outside the edge on x - y + 2 = 0, at |-2 - 1 + 2| / sqrt(2);
        // (0,0) is inside and nearer to the base, at 1, than to the slanted edges, at sqrt(2). The
        // largest is therefore sqrt(2) at x = 4.
        const double expected[] = {1, std::sqrt(2.0), std::sqrt(2.0) / 2, -1};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(expected[i], run.distances[i], 1e-12) << i;
        EXPECT_NEAR(-1, run.extremes.min.distance, 1e-12);
        EXPECT_EQ(4, run.extremes.max.x);
    }
}

// A dense closed ellipse and measured points that run round it in the same
// order, some inside, some outside: the window always holds the nearest
// segment, so the result is the brute-force one.
TEST(NearestPointsEngine, AgreesWithBruteForceOnPointsThatFollowTheReference)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    std::vector<double> offsets(997);
    for (double& o : offsets)
        o = offset(rng);
    const Vector2d centre(0.5, -1);
    const ProfilePoints reference = distancetest::ellipsePoints(centre, 6, 4, 400, true);
    const ProfilePoints measured = distancetest::ellipsePoints(centre, 6, 4, 9001, false, offsets); // parts of several pieces
    const std::vector<double> expected = bruteForceDistances(reference, measured, centre);
    for (std::int32_t parts : {1, 4, 7}) {
        for (Mode mode : {Mode::Sequential, Mode::Parallel}) {
            const NearestRun run = runNearest(reference, measured, centre, 10, parts, mode);
            // The comparison is exact, without a tolerance: both engines must arrive at the same
            // double for a point, so a change in the order of arithmetic in one of them can fail
            // here.
            for (std::size_t i = 0; i < measured.size(); ++i)
                ASSERT_EQ(expected[i], run.distances[i]) << parts << " parts, point " << i;
        }
    }
}

// The window is anchored once, at the first finite point of all, and moves
// on by one step per point: how the points are cut into parts (and each part
// into pieces) changes nothing, even where the points do not follow the
// reference and a window of one segment mostly misses the nearest one.
TEST(NearestPointsEngine, TheResultDoesNotDependOnThePartCount)
{
    const Vector2d centre(0, 0);
    ProfilePoints reference = distancetest::ellipsePoints(centre, 5, 4, 101, true);
    // One NaN point takes out two segments, the one that ends in it and the one that starts from
    // it.
    reference[30] = Vector2d(NaN, NaN); // a gap: windows that see only it give no distance
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    // The indices set to NaN below go up to 8191, so this size must stay above that; a smaller
    // PIECE_POINTS would need other indices.
    ProfilePoints measured(3 * PIECE_POINTS + 17);
    for (Vector2d& p : measured) {
        // Random angles make neighbouring points jump round the reference, so the moving window
        // mostly looks in the wrong place. A part that anchored its own window afresh would then
        // give other distances.
        const double a = angle(rng);
        p = Vector2d(5.5 * std::cos(a), 4.4 * std::sin(a));
    }
    // Leading NaN points, and NaN runs across where the parts are cut.
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 4099u, 4100u, 6143u, 6144u, 6145u, 8191u})
        measured[i] = Vector2d(NaN, i % 2 ? 0.0 : NaN);
    const NearestRun whole = runNearest(reference, measured, centre, 1, 1, Mode::Sequential);
    std::size_t withoutDistance = 0;
    for (double d : whole.distances)
        withoutDistance += std::isnan(d);
    // Exactly 11 measured points were set to NaN above, so a count over 11 proves that finite
    // points went without a distance too. Without such points the comparison of NaN results below
    // would show little.
    ASSERT_GT(withoutDistance, 11u) << "some windows see only the gap";
    for (std::int32_t parts : {1, 2, 3, 7, 15}) {
        for (std::int32_t window : {1, 3}) {
            const NearestRun sequential = runNearest(reference, measured, centre, window, 1, Mode::Sequential);
            const NearestRun run = runNearest(reference, measured, centre, window, parts, Mode::Parallel);
            for (std::size_t i = 0; i < measured.size(); ++i) {
                // NaN is unequal to itself, so whether there is a distance is compared first, and
                // the values only where there is one.
                ASSERT_EQ(std::isnan(sequential.distances[i]), std::isnan(run.distances[i]))
                    << parts << " parts, window " << window << ", point " << i;
                if (!std::isnan(sequential.distances[i])) {
                    ASSERT_EQ(sequential.distances[i], run.distances[i])
                        << parts << " parts, window " << window << ", point " << i;
                }
            }
            EXPECT_EQ(sequential.extremes.min.x, run.extremes.min.x) << parts;
            EXPECT_EQ(sequential.extremes.max.distance, run.extremes.max.distance) << parts;
        }
    }
    // All points NaN but the last: the run is anchored in the last part.
    ProfilePoints late(40, Vector2d(NaN, NaN));
    late.back() = measured[7];
    late[38] = measured[8];
    // Points 38 and 39 are finite, so the window is anchored at 38 and has moved on by one step at
    // 39. The parallel runs must get this right although the points before them offer no anchor.
    // The equality below also fails on NaN, so point 39 needs a distance in both runs.
    const NearestRun lateWhole = runNearest(reference, late, centre, 1, 1, Mode::Sequential);
    for (std::int32_t parts : {2, 7, 15})
        EXPECT_EQ(lateWhole.distances[39], runNearest(reference, late, centre, 1, parts, Mode::Parallel).distances[39])
            << parts;
}

TEST(NearestPointsEngine, SkipsNaNReferencePointsAndGivesNaNForNaNPoints)
{
    const ProfilePoints house = {{-2, -1}, {2, -1}, {2, 2}, {NaN, NaN}, {0, 3}, {-2, 2}, {-2, -1}};
    const ProfilePoints measured = {{NaN, NaN}, {NaN, 0}, {2, 4}, {0, NaN}, {0.5, 2.5}, {3, 3}};
    for (Mode mode : {Mode::Sequential, Mode::Parallel}) {
        // The gap removes the segments on both sides of it, but their finite ends still belong to
        // other segments. So (2,4) is 2 from (2,2), which is nearer than (0,3) at sqrt(5). For
        // (0.5,2.5) the nearest is (0,3), at sqrt(0.25 + 0.25); its squared distance from the
        // centre (0,1) is 2.5, less than the 4 of (0,3), hence the minus sign.
        const NearestRun run = runNearest(house, measured, Vector2d(0, 1), 10, 2, mode);
        EXPECT_TRUE(std::isnan(run.distances[0]));
        EXPECT_TRUE(std::isnan(run.distances[1]));
        EXPECT_DOUBLE_EQ(2, run.distances[2]);
        EXPECT_TRUE(std::isnan(run.distances[3]));
        EXPECT_DOUBLE_EQ(-std::sqrt(0.5), run.distances[4]);
        EXPECT_DOUBLE_EQ(std::sqrt(2.0), run.distances[5]);
        EXPECT_EQ(0.5, run.extremes.min.x);
        EXPECT_EQ(2, run.extremes.max.x) << "2 and sqrt(2): the largest is (2,4)";
    }
    // A window whose segments all touch the gap gives NaN: window 1 anchored
    // at (2,2) searches only the segment from (2,2) to the NaN point.
    const NearestRun gap = runNearest(house, {{2.5, 2.5}}, Vector2d(0, 1), 1, 1, Mode::Sequential);
    EXPECT_TRUE(std::isnan(gap.distances[0]));
}

TEST(NearestPointsEngine, AllNaNPointsGiveNaNExtremes)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    for (Mode mode : {Mode::Sequential, Mode::Parallel, Mode::FromCenter}) {
        const NearestRun run = runNearest(triangle, {{NaN, NaN}, {NaN, 2}}, Vector2d(0, 1), 10, 3, mode);
        EXPECT_TRUE(std::isnan(run.distances[0]) && std::isnan(run.distances[1]));
        EXPECT_TRUE(distancetest::allNaN(run.extremes.min));
        EXPECT_TRUE(distancetest::allNaN(run.extremes.max));
    }
}

TEST(NearestPointsEngine, FewerThanTwoReferencePointsGiveNaN)
{
    // No point or a single one makes no segment, so there is nothing to measure to, even for
    // finite points.
    for (const ProfilePoints& reference : {ProfilePoints{}, ProfilePoints{{1, 1}}})
        for (Mode mode : {Mode::Sequential, Mode::Parallel}) {
            const NearestRun run = runNearest(reference, {{0, 0}, {2, 2}}, Vector2d(0, 1), 10, 2, mode);
            EXPECT_TRUE(std::isnan(run.distances[0]) && std::isnan(run.distances[1])) << reference.size();
            EXPECT_TRUE(distancetest::allNaN(run.extremes.min));
        }
}

TEST(NearestPointsEngine, MorePartsThanPointsChangeNothing)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}};
    const NearestRun sequential = runNearest(triangle, measured, Vector2d(0, 1), 10, 1, Mode::Sequential);
    const NearestRun parallel = runNearest(triangle, measured, Vector2d(0, 1), 10, 8, Mode::Parallel);
    // Comparing whole vectors works because none of these three distances is NaN; a NaN would make
    // equal runs look different.
    EXPECT_EQ(sequential.distances, parallel.distances);
    EXPECT_TRUE(distancetest::sameExtremes(sequential.extremes, parallel.extremes));
    // With no measured points there are no distances to write, yet the extremes must still be set
    // to NaN.
    const NearestRun none = runNearest(triangle, {}, Vector2d(0, 1), 10, 3, Mode::Parallel);
    EXPECT_TRUE(distancetest::allNaN(none.extremes.min) && distancetest::allNaN(none.extremes.max));
}

// Extremes are the first of equal smallest and largest values, in the
// parallel form as well.
TEST(NearestPointsEngine, ExtremesAreTheFirstOfEqualValues)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    // The distances are -1, 1, -1, 1, 1, -1. Cut into three parts of two points, each part holds
    // one -1 and one 1, so the merge has to keep the earlier part's point on a tie.
    const ProfilePoints measured = {{0, 0}, {0, -2}, {0.5, 0}, {0, -2}, {0.5, -2}, {-0.5, 0}};
    for (std::int32_t parts : {1, 2, 3}) {
        const NearestRun run = runNearest(triangle, measured, Vector2d(0, 1), 10, parts, Mode::Parallel);
        EXPECT_EQ(0, run.extremes.min.x) << parts << " parts: (0,0), not (0.5,0) or (-0.5,0)";
        EXPECT_EQ(0, run.extremes.max.x) << parts << " parts: (0,-2), not (0.5,-2)";
        EXPECT_EQ(-2, run.extremes.max.y);
    }
}

TEST(NearestPointsEngine, DistancesFromCenter)
{
    const Vector2d centre(0, 1);
    // (3,5) is 3 and 4 away from (0,1) along the axes, so 5. These distances have no inside: the
    // smallest possible is 0, at the centre itself.
    const NearestRun run = runNearest({}, {{3, 5}, {0, 1}, {NaN, 0}, {-1, 1}}, centre, 10, 1, Mode::FromCenter);
    EXPECT_EQ(5, run.distances[0]);
    EXPECT_EQ(0, run.distances[1]) << "at the centre";
    EXPECT_TRUE(std::isnan(run.distances[2]));
    EXPECT_EQ(1, run.distances[3]);
    EXPECT_EQ(0, run.extremes.min.distance);
    EXPECT_EQ(3, run.extremes.max.x);
}

TEST(NearestPointsEngine, BuffersGrowAcrossCalls)
{
    C_DistanceCalculator engine(10, 2, 2);
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    for (int call = 0; call < 2; ++call) {
        // The second call meets whatever the first one left in the engine and must still give -1
        // for (0,0).
        const NearestRun run = runNearest(engine, triangle, measured, Vector2d(0, 1), Mode::Parallel);
        EXPECT_NEAR(-1, run.distances[3], 1e-12) << "call " << call;
    }
}

TEST(NearestPointsEngine, PoolRejectsFewerThanOnePart)
{
    EXPECT_THROW(C_DistanceCalculator(10, 0, 0), Poco::AssertionViolationException);
}

} // namespace

} // namespace railmeas

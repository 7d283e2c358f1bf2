/*
 * Runs the brute-force distance engine on small hand-computed shapes and on seeded random
 * outlines, and checks the signed distances and the two extremes it reports. The runBruteForce
 * overloads carry each scenario from measured points through the sequential or parallel call into
 * a BruteForceRun. Distances are positive outside the outline and negative on the side of the
 * centre, and NaN marks a point or extreme without a result. Parallel results are compared either
 * with a sequential run of the same input or with known values. Tests of state kept between calls
 * pass in their own engine, while the others get a fresh one per run.
 */
#include "distancecalculatorbruteforce.h"

#include "diagnostics.h"
#include "distancetestsupport.h"
#include "preconditioncheck.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace railmeas {

namespace {

using distancetest::NaN;
using Eigen::Vector2d;

// Owns the output of one call, so results from several engines or part counts can be held side by
// side and compared.
struct BruteForceRun
{
    std::vector<double> distances;
    S_DistanceExtremes extremes;
};

// Takes the engine by reference so that a test can make several calls on one instance and see
// whether earlier calls affect later ones.
BruteForceRun runBruteForce(C_DistanceCalculatorBruteForce& engine, const ProfileLines& lines,
                            const ProfilePoints& measured, const Vector2d& centre, bool parallel)
{
    const ProfileArraysCopy arrays(measured);
    // The engine writes through a raw pointer, so the vector must have one element per measured
    // point before the call. The 0.0 fill also means that a NaN found later was written by the
    // engine.
    BruteForceRun run{std::vector<double>(measured.size(), 0.0), {}};
    if (parallel)
        engine.calcDistancesParallel(lines, arrays.profile(), run.distances.data(), run.extremes, centre);
    else
        engine.calcDistances(lines, arrays.profile(), run.distances.data(), run.extremes, centre);
    return run;
}

// With the default arguments this gives the sequential reference result. The value of parts
// matters to a test only together with parallel = true.
BruteForceRun runBruteForce(const ProfileLines& lines, const ProfilePoints& measured, const Vector2d& centre,
                            std::int32_t parts = 1, bool parallel = false)
{
    C_DistanceCalculatorBruteForce engine(0, parts);
    return runBruteForce(engine, lines, measured, centre, parallel);
}

TEST(BruteForceEngine, TriangleScenario)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    const BruteForceRun run = runBruteForce(distancetest::linesOf(triangle), measured, Vector2d(0, 1));
    // (0, -2) is 1 below the bottom edge. (4, -2) is nearest to the corner (3, -1), giving sqrt(1
    // + 1). (-2, 1) lies off the edge y = x + 2 by |-2 - 1 + 2| / sqrt(2). (0, 0) is 1 above the
    // bottom edge but inside, hence -1.
    const double expected[] = {1, std::sqrt(2.0), std::sqrt(2.0) / 2, -1};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], run.distances[i], 1e-12) << i;
    // Extremes carry the measured point's own coordinates, here (0, 0) and (4, -2), so these are
    // compared exactly, while the calculated distances get a tolerance.
    EXPECT_EQ(0, run.extremes.min.x);
    EXPECT_EQ(0, run.extremes.min.y);
    EXPECT_NEAR(-1, run.extremes.min.distance, 1e-12);
    EXPECT_EQ(4, run.extremes.max.x);
    EXPECT_EQ(-2, run.extremes.max.y);
    EXPECT_NEAR(std::sqrt(2.0), run.extremes.max.distance, 1e-12);
}

// Seeded random convex outlines around the centre, against the plain
// distance written in the test.
TEST(BruteForceEngine, AgreesWithPlainDistanceOnRandomOutlines)
{
    // One generator feeds the centres, outlines and points, so an added or removed draw changes
    // all the cases after it.
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<double> place(-5, 5);
    std::uniform_int_distribution<int> corners(3, 30);
    for (int outlineNo = 0; outlineNo < 40; ++outlineNo) {
        const Vector2d centre(place(rng), place(rng));
        const ProfilePoints outline = distancetest::randomConvexOutline(rng, centre, corners(rng));
        const ProfilePoints measured = distancetest::randomPoints(rng, centre, 15, 200);
        const BruteForceRun run = runBruteForce(distancetest::linesOf(outline), measured, centre);
        for (std::size_t i = 0; i < measured.size(); ++i) {
            const double expected = distancetest::plainSignedDistance(outline, measured[i]);
            ASSERT_NEAR(std::fabs(expected), std::fabs(run.distances[i]), 1e-9) << "outline " << outlineNo << " point " << i;
            // The sign is compared only when the point is clearly off the outline. Closer than
            // 1e-9, rounding alone can decide the side.
            if (std::fabs(expected) > 1e-9) {
                ASSERT_EQ(expected > 0, run.distances[i] > 0) << "outline " << outlineNo << " point " << i;
            }
        }
    }
}

TEST(BruteForceEngine, SameResultsWithAnyNumberOfParts)
{
    std::mt19937 rng(5);
    const Vector2d centre(1, 2);
    const ProfileLines lines = distancetest::linesOf(distancetest::randomConvexOutline(rng, centre, 25));
    // 1001 points do not divide evenly by 2, 3 or 16, so those runs also cover parts of unequal
    // size.
    ProfilePoints measured = distancetest::randomPoints(rng, centre, 12, 1001);
    for (std::size_t i : {0u, 1u, 2u, 500u, 1000u})
        measured[i] = Vector2d(NaN, NaN); // part 0 starts with gaps
    const BruteForceRun sequential = runBruteForce(lines, measured, centre);
    for (std::int32_t parts : {1, 2, 3, 7, 16}) {
        const BruteForceRun parallel = runBruteForce(lines, measured, centre, parts, true);
        for (std::size_t i = 0; i < measured.size(); ++i)
            ASSERT_TRUE(distancetest::sameDouble(sequential.distances[i], parallel.distances[i]))
                << parts << " parts, point " << i;
        EXPECT_TRUE(distancetest::sameExtremes(sequential.extremes, parallel.extremes)) << parts << " parts";
    }
}

// Extremes merged from the parts must not stay NaN because the first part
// happens to hold only gap points.
TEST(BruteForceEngine, ExtremesFoundWhenTheFirstPartHoldsOnlyGaps)
{
    const ProfileLines lines = distancetest::linesOf({{-3, -1}, {3, -1}, {0, 2}, {-3, -1}});
    // With two parts for four points, both finite points fall to the second part: (0, -2) at
    // distance 1 and (0, 0) at -1.
    const ProfilePoints measured = {{NaN, NaN}, {NaN, NaN}, {0, -2}, {0, 0}};
    const BruteForceRun parallel = runBruteForce(lines, measured, Vector2d(0, 1), 2, true);
    EXPECT_NEAR(-1, parallel.extremes.min.distance, 1e-12);
    EXPECT_NEAR(1, parallel.extremes.max.distance, 1e-12);
    EXPECT_EQ(-2, parallel.extremes.max.y);
}

TEST(BruteForceEngine, MorePartsThanPointsChangeNothing)
{
    const ProfileLines lines = distancetest::linesOf({{-3, -1}, {3, -1}, {0, 2}, {-3, -1}});
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}};
    const BruteForceRun sequential = runBruteForce(lines, measured, Vector2d(0, 1));
    const BruteForceRun parallel = runBruteForce(lines, measured, Vector2d(0, 1), 8, true);
    // Plain vector equality works here because all three points are finite. A single NaN would
    // make equal runs compare as different.
    EXPECT_EQ(sequential.distances, parallel.distances);
    EXPECT_TRUE(distancetest::sameExtremes(sequential.extremes, parallel.extremes));
    // With no points at all, the parallel call must still set both extremes to NaN.
    const BruteForceRun none = runBruteForce(lines, {}, Vector2d(0, 1), 3, true);
    EXPECT_TRUE(distancetest::allNaN(none.extremes.min) && distancetest::allNaN(none.extremes.max));
}

TEST(BruteForceEngine, NaNPointsAndMissingLinesGiveNaN)
{
    const ProfileLines lines = distancetest::linesOf({{-3, -1}, {3, -1}, {0, 2}, {-3, -1}});
    const Vector2d centre(0, 1);
    for (bool parallel : {false, true}) {
        // One NaN coordinate is enough to make a point a gap, whichever of the two it is. The gaps
        // must not disturb the finite point between them.
        const BruteForceRun mixed = runBruteForce(lines, {{NaN, 0}, {0, -2}, {0, NaN}}, centre, 2, parallel);
        EXPECT_TRUE(std::isnan(mixed.distances[0]));
        EXPECT_NEAR(1, mixed.distances[1], 1e-12);
        EXPECT_TRUE(std::isnan(mixed.distances[2]));
        EXPECT_EQ(-2, mixed.extremes.min.y) << "the only finite point is both extremes";
        EXPECT_EQ(-2, mixed.extremes.max.y);

        const BruteForceRun allGaps = runBruteForce(lines, {{NaN, NaN}, {NaN, 1}}, centre, 2, parallel);
        EXPECT_TRUE(std::isnan(allGaps.distances[0]) && std::isnan(allGaps.distances[1]));
        EXPECT_TRUE(distancetest::allNaN(allGaps.extremes.min));
        EXPECT_TRUE(distancetest::allNaN(allGaps.extremes.max));

        // The point is finite, but without lines there is nothing to measure to, so both its
        // distance and the extremes become NaN.
        const BruteForceRun noLines = runBruteForce(ProfileLines{}, {{1, 1}}, centre, 2, parallel);
        EXPECT_TRUE(std::isnan(noLines.distances[0]));
        EXPECT_TRUE(distancetest::allNaN(noLines.extremes.max));
    }
}

TEST(BruteForceEngine, LineCacheGrowsAndStaysCorrect)
{
    C_DistanceCalculatorBruteForce engine(2, 1); // point buffer grows past its first capacity too
    const Vector2d centre(0, 1);
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    const ProfileLines triangle = distancetest::linesOf({{-3, -1}, {3, -1}, {0, 2}, {-3, -1}});
    const ProfileLines square = distancetest::linesOf({{-4, -4}, {4, -4}, {4, 4}, {-4, 4}, {-4, -4}});
    EXPECT_NEAR(1, runBruteForce(engine, triangle, measured, centre, false).distances[0], 1e-12);
    // The same point (0, -2) changes sign between the shapes: it is 1 below the triangle but
    // inside the square, 2 above the edge y = -4. A result taken from the previous call's lines
    // would therefore show.
    EXPECT_NEAR(-2, runBruteForce(engine, square, measured, centre, false).distances[0], 1e-12);
    EXPECT_NEAR(1, runBruteForce(engine, triangle, measured, centre, false).distances[0], 1e-12)
        << "the larger cache is reused for fewer lines";
}

// More parts than pool threads: an error, no distances, and an engine that
// still works afterwards.
TEST(BruteForceEngine, TooManyPartsReportAnErrorAndNoDistances)
{
    const ProfileLines lines = distancetest::linesOf({{-3, -1}, {3, -1}, {0, 2}, {-3, -1}});
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    const ProfileArraysCopy arrays(measured);
    C_DistanceCalculatorBruteForce engine(0, C_DistanceCalculatorBruteForce::MAX_THREADS + 1);
    // Distances and extremes start with ordinary numbers, so the NaN checks below prove that the
    // failing call overwrote them.
    std::vector<double> distances(4, 7.0);
    S_DistanceExtremes extremes{{1, 1, 1}, {2, 2, 2}};
    // The engine is called directly because runBruteForce would lose its local buffers when the
    // exception leaves it, and they are inspected afterwards.
    EXPECT_THROW(engine.calcDistancesParallel(lines, arrays.profile(), distances.data(), extremes, Vector2d(0, 1)),
                 Poco::NoThreadAvailableException);
    for (double d : distances)
        EXPECT_TRUE(std::isnan(d));
    EXPECT_TRUE(distancetest::allNaN(extremes.min));
    EXPECT_TRUE(distancetest::allNaN(extremes.max));

    // The follow-up is a sequential call on the same instance, since its part count would still be
    // too high for a parallel one.
    const BruteForceRun after = runBruteForce(engine, lines, measured, Vector2d(0, 1), false);
    EXPECT_NEAR(-1, after.distances[3], 1e-12);
}

TEST(BruteForceEngine, RejectsBadPartCounts)
{
    EXPECT_PRECONDITION(C_DistanceCalculatorBruteForce(0, -1), "parts >= 0");
    // Zero parts is accepted at construction, unlike -1, and is rejected only when a parallel call
    // needs at least one part.
    C_DistanceCalculatorBruteForce noParts(0, 0);
    const ProfileArraysCopy arrays(ProfilePoints{{0, 0}});
    double distance = 0;
    S_DistanceExtremes extremes;
    EXPECT_THROW(noParts.calcDistancesParallel(ProfileLines{}, arrays.profile(), &distance, extremes, Vector2d(0, 1)),
                 PreconditionError);
}

} // namespace

} // namespace railmeas

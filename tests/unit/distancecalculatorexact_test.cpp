#include "distancecalculatorexact.h"

#include "distancecalculatorbruteforce.h"
#include "distancetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace railmeas {

namespace {

using distancetest::NaN;
using Eigen::Vector2d;

// One engine's answer. Entry i of the distances belongs to measured point i, so two runs are
// compared index by index.
struct EngineRun
{
    std::vector<double> distances;
    S_DistanceExtremes extremes;
};

EngineRun bruteForce(const ProfileLines& lines, const ProfilePoints& measured, const Vector2d& centre)
{
    const ProfileArraysCopy arrays(measured);
    EngineRun run{std::vector<double>(measured.size(), 0.0), {}};
    C_DistanceCalculatorBruteForce engine(0, 1);
    engine.calcDistances(lines, arrays.profile(), run.distances.data(), run.extremes, centre);
    return run;
}

// parts 0: the single-threaded call.
EngineRun exact(const ProfileLines& lines, const ProfilePoints& measured, const Vector2d& centre, std::int32_t parts = 0,
          std::uint32_t chunkPoints = 0)
{
    const ProfileArraysCopy arrays(measured);
    // The distances start at 0.0 and not at NaN, so an entry the engine fails to write does not
    // pass for a point without a distance.
    EngineRun run{std::vector<double>(measured.size(), 0.0), {}};
    // Parts 0 selects the single-threaded call below, but the engine is still built with one part.
    C_DistanceCalculatorExact engine(std::max(parts, 1));
    engine.setChunkPoints(chunkPoints);
    if (parts == 0)
        engine.calcDistances(lines, arrays.profile(), run.distances.data(), run.extremes, centre);
    else
        engine.calcDistancesParallel(lines, arrays.profile(), run.distances.data(), run.extremes, centre);
    return run;
}

// The same bits, or both NaN.
bool sameBits(double a, double b)
{
    // Comparing bits tells 0.0 from -0.0, which == takes for equal. NaN needs its own branch
    // because two NaNs may differ in sign and payload and still mean the same here.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every distance and both extremes as brute force gives them, bit for bit.
::testing::AssertionResult sameAsBruteForce(const EngineRun& expected, const EngineRun& actual, const ProfilePoints& measured)
{
    // Stops at the first point that differs, so the message names one index with its coordinates
    // instead of thousands.
    for (std::size_t i = 0; i < measured.size(); ++i)
        if (!sameBits(expected.distances[i], actual.distances[i]))
            return ::testing::AssertionFailure()
                   << "point " << i << " (" << measured[i].x() << ", " << measured[i].y() << "): brute force "
                   << expected.distances[i] << ", exact " << actual.distances[i];
    const S_DistanceExtremes& e = expected.extremes;
    const S_DistanceExtremes& a = actual.extremes;
    // The position in the message follows this order: 0 to 2 are x, y and distance of the minimum,
    // 3 to 5 those of the maximum. Comparing the coordinates too catches an engine that finds the
    // right value at another of several equally distant points.
    const double eValues[] = {e.min.x, e.min.y, e.min.distance, e.max.x, e.max.y, e.max.distance};
    const double aValues[] = {a.min.x, a.min.y, a.min.distance, a.max.x, a.max.y, a.max.distance};
    for (int k = 0; k < 6; ++k)
        if (!sameBits(eValues[k], aValues[k]))
            return ::testing::AssertionFailure() << "extremes differ at value " << k << ": " << eValues[k]
                                                 << " != " << aValues[k];
    return ::testing::AssertionSuccess();
}

ProfilePoints scaled(ProfilePoints points, double factor)
{
    for (Vector2d& p : points)
        p *= factor;
    return points;
}

ProfilePoints shuffled(ProfilePoints points, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::shuffle(points.begin(), points.end(), rng);
    return points;
}

// A reference, measured points and a centre, by name.
struct Scenario
{
    std::string name;
    ProfilePoints reference;
    ProfilePoints measured;
    Vector2d centre;
};

std::vector<Scenario> scenarios()
{
    std::mt19937 rng(13);
    std::vector<Scenario> all;
    const Vector2d centre(0, 1);
    const ProfilePoints outline = distancetest::ellipsePoints({0, 2}, 3, 2, 2000, true);
    std::vector<double> noise(5000);
    std::normal_distribution<double> gauss(0, 0.05);
    for (double& n : noise)
        n = gauss(rng);
    const ProfilePoints alongOutline = distancetest::ellipsePoints({0, 2}, 3, 2, 5000, false, noise);

    all.push_back({"random outline, random points", distancetest::randomConvexOutline(rng, centre, 300),
                   distancetest::randomPoints(rng, centre, 15, 3000), centre});
    all.push_back({"points along the outline in order", outline, alongOutline, centre});
    all.push_back({"shuffled points", outline, shuffled(alongOutline, 5), centre});
    all.push_back({"shuffled reference", shuffled(outline, 6), alongOutline, centre});
    ProfilePoints clustered;
    for (const Vector2d& c : {Vector2d(3, 2), Vector2d(0, 4), Vector2d(0, 2), Vector2d(30, -40)})
        for (const Vector2d& p : distancetest::randomPoints(rng, c, 0.01, 400))
            clustered.push_back(p);
    all.push_back({"clustered points, one cluster far off", outline, clustered, centre});
    // A scan that covers a third of the reference, and points beyond it.
    const ProfilePoints third(alongOutline.begin(), alongOutline.begin() + 1700);
    all.push_back({"partial coverage", outline, third, centre});
    const ProfilePoints partialReference(outline.begin() + 600, outline.begin() + 1200);
    all.push_back({"partial reference", partialReference, alongOutline, centre});

    ProfilePoints collinear;
    for (int i = 0; i < 50; ++i)
        collinear.emplace_back(i * 0.5, i * 0.25);
    all.push_back({"collinear reference", collinear, distancetest::randomPoints(rng, {12, 6}, 20, 1000), centre});
    ProfilePoints duplicates;
    for (const Vector2d& p : distancetest::ellipsePoints({0, 2}, 3, 2, 100, true))
        for (int k = 0; k < 3; ++k)
            duplicates.push_back(p); // zero-length segments between the copies
    all.push_back({"duplicate reference points", duplicates, distancetest::randomPoints(rng, {0, 2}, 5, 1000),
                   centre});
    ProfilePoints gaps = outline;
    ProfilePoints gappyPoints = alongOutline;
    for (std::size_t i = 0; i < gaps.size(); i += 97)
        gaps[i] = Vector2d(NaN, NaN);
    for (std::size_t i = 0; i < gappyPoints.size(); i += 7)
        gappyPoints[i] = i % 2 ? Vector2d(NaN, 1) : Vector2d(NaN, NaN);
    all.push_back({"NaN gaps in both", gaps, gappyPoints, centre});
    // On the vertices, on the segments' middles, and on the bisector of a
    // right angle where two segments are equally near.
    const ProfilePoints square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    all.push_back({"vertices and ties",
                   square,
                   {{0, 0}, {2, 0}, {2, 2}, {1, 0}, {1, 1}, {0.5, 0.5}, {3, 3}, {-1, -1}, {1, 3}, {1, -1}, {2.5, 1}},
                   Vector2d(1, 1)});
    // Two runs of the reference, y = 0 and y = 2, both to the right: a point
    // between them is as near to one (inside) as to the other (outside).
    // The earlier line counts, even when the point before it was nearest to
    // the later run, where the search begins.
    ProfilePoints twoRuns;
    for (int i = 0; i <= 24; ++i)
        twoRuns.emplace_back(i / 16.0, 0);
    twoRuns.emplace_back(NaN, NaN);
    for (int i = 0; i <= 24; ++i)
        twoRuns.emplace_back(i / 16.0, 2);
    all.push_back({"equally near lines on both sides", twoRuns, {{0.71875, 1.9}, {0.71875, 1}, {0.1, 1}},
                   Vector2d(0, 1)});
    all.push_back({"coordinates near 1e300", scaled(outline, 1e299), scaled(alongOutline, 1e299), centre * 1e299});
    all.push_back({"coordinates near 1e-300", scaled(outline, 1e-300), scaled(alongOutline, 1e-300),
                   centre * 1e-300});
    all.push_back({"reference near 1e155, points near 1", scaled(outline, 1e155), alongOutline, centre});
    all.push_back({"infinite coordinates",
                   {{0, 0}, {1, 0}, {std::numeric_limits<double>::infinity(), 1}, {1, 2}, {0, 2}},
                   {{0.5, -1}, {0.5, 1}, {std::numeric_limits<double>::infinity(), 0}, {3, 1}},
                   centre});
    // Points far off the outline on both sides, in order, and every 250th
    // mirrored across the outline's middle: the search begins in the leaf
    // of the point before, which holds only near it.
    std::vector<double> wide(5000);
    std::uniform_real_distribution<double> spread(-0.3, 0.3);
    for (double& n : wide)
        n = spread(rng);
    ProfilePoints farInOrder = distancetest::ellipsePoints({0, 2}, 3, 2, 5000, false, wide);
    for (std::size_t i = 0; i < farInOrder.size(); i += 250)
        farInOrder[i] = Vector2d(0, 4) - farInOrder[i];
    all.push_back({"points far off in order, with jumps", outline, farInOrder, centre});

    // A hairpin: out along y = 0 and back along y = 0.004, pieces 0.01
    // long. Scanned in order along the way out with noise of the gap's
    // size, the nearest piece flips between the two runs, which are
    // hundreds of lines apart.
    ProfilePoints hairpin;
    for (int i = 0; i <= 300; ++i)
        hairpin.emplace_back(i * 0.01, 0);
    for (int i = 300; i >= 0; --i)
        hairpin.emplace_back(i * 0.01 + 0.005, 0.004);
    ProfilePoints alongHairpin;
    std::uniform_real_distribution<double> across(-0.004, 0.008);
    for (int i = 0; i < 6000; ++i)
        alongHairpin.emplace_back(i * 0.0005, across(rng));
    all.push_back({"hairpin, scanned in order", hairpin, alongHairpin, centre});
    all.push_back({"hairpin, shuffled", hairpin, shuffled(alongHairpin, 8), centre});
    // Far from the origin and small, as a scan in millimetres placed in
    // track coordinates: the rounding of the cells' arithmetic is as large
    // as it gets against their size.
    ProfilePoints offsetOutline = scaled(outline, 1e-3);
    ProfilePoints offsetPoints = scaled(alongOutline, 1e-3);
    for (ProfilePoints* points : {&offsetOutline, &offsetPoints})
        for (Vector2d& p : *points)
            p += Vector2d(4.5e6, -1.25e6);
    all.push_back({"small outline far from the origin", offsetOutline, offsetPoints, Vector2d(4.5e6, -1.25e6 + 1e-3)});
    all.push_back({"small outline far from the origin, shuffled", offsetOutline, shuffled(offsetPoints, 9),
                   Vector2d(4.5e6, -1.25e6 + 1e-3)});
    // A staircase of axis-parallel pieces with a lattice of points over it
    // at a 64th of a step: points on pieces, on their ends, on the
    // bisectors between them (ties) and on or next to many cell borders.
    ProfilePoints stairs;
    for (int i = 0; i < 40; ++i) {
        stairs.emplace_back(i, i);
        stairs.emplace_back(i + 1, i);
    }
    ProfilePoints lattice;
    for (int i = -64; i <= 64 * 41; i += 3)
        for (int j = -64; j <= 64 * 41; j += 37)
            lattice.emplace_back(i / 64.0, j / 64.0);
    all.push_back({"staircase and a lattice of points", stairs, lattice, Vector2d(0, 40)});
    // Enough points in no order that the engine visits them cell by cell:
    // dropouts, points far outside, and the extremes taken more than once
    // (the first in point order counts).
    std::vector<double> many(20000);
    for (double& n : many)
        n = gauss(rng);
    ProfilePoints manyShuffled = shuffled(distancetest::ellipsePoints({0, 2}, 3, 2, 20000, false, many), 10);
    for (std::size_t i = 0; i < manyShuffled.size(); i += 11)
        manyShuffled[i] = i % 3 ? Vector2d(NaN, NaN) : Vector2d(40, -3 * double(i % 7));
    for (std::size_t i : {100u, 5000u, 19000u})
        manyShuffled[i] = Vector2d(0, 4 + 0.5);
    for (std::size_t i : {200u, 7000u, 18000u})
        manyShuffled[i] = Vector2d(0, 2);
    all.push_back({"many points in no order", outline, manyShuffled, centre});
    // More of them than one block of that visit holds (against a short
    // reference, so that brute force stays quick).
    std::vector<double> wider(300000);
    for (double& n : wider)
        n = gauss(rng);
    ProfilePoints blocks = shuffled(distancetest::ellipsePoints({0, 2}, 3, 2, 300000, false, wider), 11);
    for (std::size_t i = 0; i < blocks.size(); i += 13)
        blocks[i] = Vector2d(NaN, NaN);
    all.push_back({"points in no order, several blocks", distancetest::ellipsePoints({0, 2}, 3, 2, 100, true), blocks,
                   centre});
    return all;
}

TEST(ExactEngine, GivesWhatBruteForceGivesBitForBit)
{
    // EXPECT lets the other scenarios run after a failure, and the name in the message tells which
    // one failed.
    for (const Scenario& s : scenarios()) {
        const ProfileLines lines = distancetest::linesOf(s.reference);
        const EngineRun expected = bruteForce(lines, s.measured, s.centre);
        EXPECT_TRUE(sameAsBruteForce(expected, exact(lines, s.measured, s.centre), s.measured)) << s.name;
        EXPECT_TRUE(sameAsBruteForce(expected, exact(lines, s.measured, s.centre, 3), s.measured)) << s.name;
    }
}

// The parts take chunks in whatever order the threads come; the results
// must not show it.
TEST(ExactEngine, ResultsDoNotDependOnHowTheWorkIsCut)
{
    const ProfilePoints outline = distancetest::ellipsePoints({0, 2}, 3, 2, 700, true);
    std::mt19937 rng(3);
    ProfilePoints measured = distancetest::randomPoints(rng, {0, 2}, 4, 5000);
    // A NaN point within the sequence must stay out of the extremes wherever the chunks are cut.
    // In chunks of one point it fills a chunk alone.
    measured[17] = Vector2d(NaN, NaN);
    const ProfileLines lines = distancetest::linesOf(outline);
    const EngineRun expected = bruteForce(lines, measured, {0, 1});
    // The chunk sizes reach from a single point to 6000, which is more than the 5000 points there
    // are.
    for (std::int32_t parts : {1, 2, 7, 16})
        for (std::uint32_t chunk : {0u, 1u, 3u, 1000u, 6000u})
            EXPECT_TRUE(sameAsBruteForce(expected, exact(lines, measured, {0, 1}, parts, chunk), measured))
                << parts << " parts, chunks of " << chunk;
    // More parts than points: most parts find no chunk left.
    const ProfilePoints few(measured.begin(), measured.begin() + 5);
    EXPECT_TRUE(sameAsBruteForce(bruteForce(lines, few, {0, 1}), exact(lines, few, {0, 1}, 16, 1), few));
    const ProfilePoints none;
    const EngineRun empty = exact(lines, none, {0, 1}, 4);
    EXPECT_TRUE(distancetest::allNaN(empty.extremes.min) && distancetest::allNaN(empty.extremes.max));
}

// A call with many points builds its index on the parts' threads: over a
// long reference with long cell lists, the index must still be whole, on
// any number of threads.
TEST(ExactEngine, AnIndexBuiltInParallelIsTheSame)
{
    std::mt19937 rng(21);
    std::vector<double> noise(2400);
    for (double& n : noise)
        n = std::uniform_real_distribution<double>(-0.05, 0.05)(rng);
    const ProfilePoints outline = distancetest::ellipsePoints({0, 2}, 3, 2, 2400, true, noise);
    std::vector<double> off(70000);
    for (double& n : off)
        n = std::uniform_real_distribution<double>(-0.3, 0.3)(rng);
    const ProfilePoints measured = distancetest::ellipsePoints({0, 2}, 3, 2, 70000, false, off);
    const ProfileLines lines = distancetest::linesOf(outline);
    const EngineRun expected = bruteForce(lines, measured, {0, 1});
    for (std::int32_t parts : {2, 5, 15})
        EXPECT_TRUE(sameAsBruteForce(expected, exact(lines, measured, {0, 1}, parts), measured)) << parts << " parts";
}

TEST(ExactEngine, NoLinesOrOnlyNaNPointsGiveNaN)
{
    const ProfileLines noLines;
    const ProfilePoints measured = {{1, 2}, {NaN, 0}};
    // Covers both the single-threaded and the parallel call. The distances were 0.0 beforehand, so
    // NaN shows that the engine wrote them even without lines.
    for (std::int32_t parts : {0, 2}) {
        const EngineRun run = exact(noLines, measured, {0, 1}, parts);
        EXPECT_TRUE(std::isnan(run.distances[0]) && std::isnan(run.distances[1])) << parts;
        EXPECT_TRUE(distancetest::allNaN(run.extremes.min) && distancetest::allNaN(run.extremes.max)) << parts;
    }
}

// Seeded random references (random walks with gaps, some of them long,
// some of them stretched or crossing themselves) and points near and far.
TEST(ExactEngine, PropertyAgreesWithBruteForceOnSeededRandomCases)
{
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        // A new generator per seed makes each case repeatable alone: the seed in a failure message
        // is enough to rebuild it.
        std::mt19937 rng(seed);
        // At least one point, because the reference is indexed modulo its size below. Every tenth
        // seed, 15 of the 150, may draw up to 3000.
        std::uniform_int_distribution<int> length(1, seed % 10 == 0 ? 3000 : 200);
        std::uniform_real_distribution<double> unit(-1, 1);
        // The exponent lies between -3 and 3, so the step size ranges from 0.001 to 1000.
        const double stretch = std::pow(10.0, 3 * unit(rng));
        ProfilePoints reference;
        Vector2d at(0, 0);
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            // The walk moves on even when NaN is stored in place of the point, so the reference
            // resumes elsewhere after a gap.
            at += Vector2d(unit(rng), unit(rng)) * stretch;
            reference.push_back(rng() % 50 == 0 ? Vector2d(NaN, NaN) : at);
        }
        ProfilePoints measured;
        for (int i = 0; i < 300; ++i) {
            const Vector2d& near = reference[rng() % reference.size()];
            // A gap chosen as the neighbour would turn the measured point into NaN, so the origin
            // takes its place.
            const Vector2d base = near.hasNaN() ? Vector2d::Zero() : near;
            // About a quarter of the points may lie up to 30 steps away in each coordinate, the
            // others up to half a step.
            measured.push_back(base + Vector2d(unit(rng), unit(rng)) * stretch * (rng() % 4 == 0 ? 30.0 : 0.5));
        }
        const Vector2d centre(unit(rng) * stretch, unit(rng) * stretch);
        const ProfileLines lines = distancetest::linesOf(reference);
        const EngineRun expected = bruteForce(lines, measured, centre);
        ASSERT_TRUE(sameAsBruteForce(expected, exact(lines, measured, centre), measured)) << "seed " << seed;
        ASSERT_TRUE(sameAsBruteForce(expected, exact(lines, measured, centre, 4, 7), measured)) << "seed " << seed;
    }
}

} // namespace

} // namespace railmeas

/*
 * Pins the wear calculator's default options and the way setPoints turns a raw array into a
 * profile whose heights never fall. layOut writes the raw array from readable points, and the
 * options decide from which end it is read and which signs change. A table of small profiles gives
 * exact results for folds and gaps, and a random test checks the rules that hold for any intake.
 * The other tests cover refused counts, an empty or failed intake and the reuse of the point
 * buffer between calls.
 */
#include "powerprofilewearcalculator.h"

#include "diagnostics.h"
#include "preconditioncheck.h"

#include <gtest/gtest.h>

#include <cmath>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace railmeas {

namespace {

// Marks a missing coordinate in raw points and stands in both coordinates of an expected gap
// marker.
const double NaN = quietNaN();

struct Pair
{
    double y;
    double z;
};

// The raw array of the given points, in raw order, in either layout.
std::vector<double> layOut(const std::vector<Pair>& pts, bool interleaved)
{
    // (10, 1), (20, 2) become {10, 1, 20, 2} interleaved and {10, 20, 1, 2} in blocks. The z block
    // starts at n, so a reader of blocks needs the same n to find it.
    const size_t n = pts.size();
    std::vector<double> raw(2 * n);
    for (size_t i = 0; i < n; ++i) {
        if (interleaved) {
            raw[2 * i] = pts[i].y;
            raw[2 * i + 1] = pts[i].z;
        } else {
            raw[i] = pts[i].y;
            raw[n + i] = pts[i].z;
        }
    }
    return raw;
}

// NaN never equals itself, so two missing coordinates need their own test. Otherwise equality is
// exact, as intake changes nothing but signs.
bool sameCoordinate(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

std::string describe(const C_PowerProfileWearCalculator& c)
{
    std::ostringstream s;
    for (int i = 0; i < c.numPoints; ++i)
        s << "(" << c.points[i].y << ", " << c.points[i].z << ") ";
    return s.str();
}

TEST(PPWCOpts, Defaults)
{
    const S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    EXPECT_EQ(1536, o.pointCount);
    EXPECT_TRUE(o.rightSide);
    EXPECT_EQ(0.12, o.faceTiltHeight);
    EXPECT_EQ(0.12, o.faceHeight);
    EXPECT_EQ(0.9, o.faceY1);
    EXPECT_EQ(0.19, o.faceZ1);
    EXPECT_EQ(1.1, o.faceY2);
    EXPECT_EQ(0.21, o.faceZ2);
    // Compared bit by bit, which pins the double to its last digit without a decimal literal that
    // might round to a neighbour.
    EXPECT_EQ(0x3FC5555555555556ULL, std::bit_cast<uint64_t>(o.maxFaceSlope));
    EXPECT_EQ(0.002, o.edgeTolerance);
    EXPECT_EQ(0.003, o.edgeMinLength);
    EXPECT_EQ(0.0005, o.edgeMaxRise);
    EXPECT_EQ(0.0005, o.shortEdgeMinLength);
    EXPECT_EQ(0.0001, o.faceMaxDeviation);
    EXPECT_EQ(0.001, o.faceMinLength);
    EXPECT_EQ(0.1, o.vertFaceMaxSlope);
    EXPECT_EQ(0.002, o.tailMaxHeight);
    EXPECT_EQ(0.001, o.tailMaxWidth);
    EXPECT_EQ(0.003, o.reservedA);
    EXPECT_EQ(0.003, o.reservedB);
    EXPECT_EQ(0.02, o.topFaceWindow);
    EXPECT_EQ(3, o.reservedCount);
    EXPECT_EQ(0.002, o.centerWindow);
    EXPECT_EQ(0.003, o.reservedC);
    EXPECT_EQ(0, o.reservedD);
    EXPECT_EQ(0.03, o.wearWindow);
    EXPECT_FALSE(o.interleaved);
    // With these flags a right-side profile is read as it stands, while a left-side one is read
    // from its end with y negated: (-50, 5) ... (-10, 1) becomes (10, 1) ... (50, 5).
    EXPECT_FALSE(o.leftInOrder);
    EXPECT_TRUE(o.rightInOrder);
    EXPECT_FALSE(o.leftKeepY);
    EXPECT_TRUE(o.rightKeepY);
    EXPECT_FALSE(o.rightFlipZ);
    EXPECT_FALSE(o.leftFlipZ);
}

TEST(PowerProfileWearCalculator, ConstructionDerivesTheFaceWindowAndStartsEmpty)
{
    S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    o.faceZ1 = 0.25; // bounds given the other way round
    o.faceZ2 = 0.2;
    const C_PowerProfileWearCalculator c(o);
    EXPECT_EQ(0.2, c.faceZLow);
    // The difference of 0.25 and 0.2 is not exactly 0.05 in binary, hence the tolerance. The span
    // is positive although the bounds came reversed, and the options themselves keep the order
    // given.
    EXPECT_NEAR(0.05, c.faceZSpan, 1e-15);
    EXPECT_EQ(0.25, c.options.faceZ1);
    EXPECT_EQ(nullptr, c.points);
    EXPECT_EQ(nullptr, c.pointBuffer);
    EXPECT_EQ(0, c.numPoints);
    EXPECT_EQ(0, c.pointCapacity);
    EXPECT_EQ(nullptr, c.firstPoint());
    EXPECT_EQ(nullptr, c.lastPoint());
    // pointBuffer is a plain pointer, so a memberwise copy would share it with the original; the
    // type rules that out at compile time.
    static_assert(!std::is_copy_constructible_v<C_PowerProfileWearCalculator>);
    static_assert(!std::is_copy_assignable_v<C_PowerProfileWearCalculator>);
}

TEST(PowerProfileWearCalculator, BadCountsAreRejected)
{
    S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    o.pointCount = -1;
    EXPECT_PRECONDITION(C_PowerProfileWearCalculator{o}, "options_.pointCount >= 0");

    C_PowerProfileWearCalculator c(C_PowerProfileWearCalculator::getDefaultOptions());
    const double raw[2] = {1, 1};
    // 0x80000000 is 2147483648, one more than an int32_t holds. The array has just two values, so
    // the check must come before the first read.
    EXPECT_PRECONDITION(c.setPoints(raw, 0x80000000u),
                        "count <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())");
    EXPECT_EQ(nullptr, c.pointBuffer); // rejected before anything was touched
}

struct IntakeCase
{
    const char* name;
    std::function<void(S_PPWCOpts&)> configure; // side and per-side flags
    std::vector<Pair> raw;                      // in raw order
    std::vector<Pair> expected;                 // NaN, NaN for a gap marker
};

S_PPWCOpts left(S_PPWCOpts& o) { o.rightSide = false; return o; }

// A run is a stretch of points whose heights do not fall. When the height falls, the new run is
// compared at its own height with the points already taken. In the first fold case (25, 2.5) lies
// farther in, so it and (26, 2.6) are dropped for being below the height 3 already reached, and
// (40, 4) is kept. Then (31, 3) lies beyond (30, 3), though not beyond the last point (40, 4): it
// replaces both, and the run goes on to (50, 5).
const std::vector<IntakeCase>& intakeCases()
{
    // A point lacking either coordinate becomes a marker with NaN in both, so the 666 beside a
    // missing z never shows up in a result. Neighbouring markers merge: in the long gap case the
    // run from (25, 2.5) to (27, 2.7) is dropped, the gaps around it meet and one marker is left.
    // A farther-out run after a gap removes the marker with the points it replaces, while a
    // farther-in run leaves it standing.
    static const std::vector<IntakeCase> cases = {
        {"right side in order", [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}},
         {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}}},
        {"left side read backwards with y negated", [](S_PPWCOpts& o) { left(o); },
         {{-50, 5}, {-40, 4}, {-30, 3}, {-20, 2}, {-10, 1}},
         {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}}},
        {"right side read backwards", [](S_PPWCOpts& o) { o.rightInOrder = false; },
         {{50, 5}, {40, 4}, {30, 3}, {20, 2}, {10, 1}},
         {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}}},
        {"right side with y negated", [](S_PPWCOpts& o) { o.rightKeepY = false; },
         {{10, 1}, {-20, 2}},
         {{-10, 1}, {20, 2}}},
        {"left side in order keeping y",
         [](S_PPWCOpts& o) { left(o); o.leftInOrder = true; o.leftKeepY = true; },
         {{10, 1}, {20, 2}, {30, 3}},
         {{10, 1}, {20, 2}, {30, 3}}},
        {"right side with z flipped", [](S_PPWCOpts& o) { o.rightFlipZ = true; },
         {{10, -1}, {20, -2}, {30, -3}},
         {{10, 1}, {20, 2}, {30, 3}}},
        {"left side with z flipped", [](S_PPWCOpts& o) { left(o); o.leftFlipZ = true; },
         {{-30, -3}, {-20, -2}, {-10, -1}},
         {{10, 1}, {20, 2}, {30, 3}}},
        {"left side ignores the right-side flags",
         [](S_PPWCOpts& o) { left(o); o.rightInOrder = false; o.rightKeepY = false; o.rightFlipZ = true; },
         {{-30, 3}, {-20, 2}, {-10, 1}},
         {{10, 1}, {20, 2}, {30, 3}}},
        {"right side ignores the left-side flags",
         [](S_PPWCOpts& o) { o.leftInOrder = true; o.leftKeepY = true; o.leftFlipZ = true; },
         {{10, 1}, {20, 2}},
         {{10, 1}, {20, 2}}},
        {"single point", [](S_PPWCOpts&) {}, {{10, 1}}, {{10, 1}}},
        {"fold: farther-in run loses its points below, farther-out run replaces the tail",
         [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {25, 2.5}, {26, 2.6}, {40, 4}, {31, 3}, {41, 4}, {51, 5}, {50, 5}},
         {{10, 1}, {20, 2}, {31, 3}, {41, 4}, {51, 5}, {50, 5}}},
        {"fold: farther-in run keeps its part above the height reached", [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {5, 2}, {6, 4}},
         {{10, 1}, {20, 2}, {30, 3}, {6, 4}}},
        {"fold: farther-out run replaces from the first point at its height", [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {40, 2}, {41, 4}},
         {{10, 1}, {40, 2}, {41, 4}}},
        {"fold: farther-in run wholly below is dropped", [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {5, 2}, {6, 2.5}},
         {{10, 1}, {20, 2}, {30, 3}}},
        {"falling profile: each farther-out point replaces the last", [](S_PPWCOpts&) {},
         {{10, 5}, {20, 4}, {30, 3}},
         {{30, 3}}},
        {"equal heights stay in one run", [](S_PPWCOpts&) {},
         {{51, 5}, {50, 5}, {49, 5}},
         {{51, 5}, {50, 5}, {49, 5}}},
        {"gaps collapse and a dropped run between gaps leaves one marker", [](S_PPWCOpts&) {},
         {{666, NaN}, {666, NaN}, {666, NaN}, {10, 1}, {20, 2}, {666, NaN}, {30, 3}, {666, NaN},
          {666, NaN}, {25, 2.5}, {26, 2.6}, {27, 2.7}, {666, NaN}, {40, 4}, {50, 5}, {666, NaN},
          {666, NaN}},
         {{NaN, NaN}, {10, 1}, {20, 2}, {NaN, NaN}, {30, 3}, {NaN, NaN}, {40, 4}, {50, 5}, {NaN, NaN}}},
        {"a missing y alone makes a gap", [](S_PPWCOpts&) {},
         {{10, 1}, {NaN, 2}, {30, 3}},
         {{10, 1}, {NaN, NaN}, {30, 3}}},
        {"farther-out run after a gap replaces the gap too", [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {NaN, NaN}, {40, 2.5}, {41, 4}},
         {{10, 1}, {20, 2}, {40, 2.5}, {41, 4}}},
        {"farther-in run after a gap keeps the gap", [](S_PPWCOpts&) {},
         {{10, 1}, {20, 2}, {30, 3}, {NaN, NaN}, {5, 2.5}, {6, 4}},
         {{10, 1}, {20, 2}, {30, 3}, {NaN, NaN}, {6, 4}}},
        {"only incomplete points give one gap marker", [](S_PPWCOpts&) {},
         {{NaN, NaN}, {666, NaN}, {NaN, 3}},
         {{NaN, NaN}}},
    };
    return cases;
}

TEST(PowerProfileWearCalculator, IntakeTable)
{
    for (const IntakeCase& c : intakeCases()) {
        for (const bool interleaved : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (interleaved ? ", interleaved" : ", two blocks"));
            S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
            c.configure(o);
            o.interleaved = interleaved;
            // setPoints is called without a count below and therefore reads pointCount points.
            o.pointCount = static_cast<int32_t>(c.raw.size());
            C_PowerProfileWearCalculator calc(o);
            const std::vector<double> raw = layOut(c.raw, interleaved);
            ASSERT_TRUE(calc.setPoints(raw.data()));
            EXPECT_EQ(calc.pointBuffer, calc.points);
            // The calculator keeps the caller's pointer and not a copy, so rawPoints is usable
            // only while raw lives.
            EXPECT_EQ(raw.data(), calc.rawPoints);
            EXPECT_EQ(static_cast<int32_t>(c.raw.size()), calc.rawCount);
            ASSERT_EQ(static_cast<int32_t>(c.expected.size()), calc.numPoints) << describe(calc);
            for (size_t i = 0; i < c.expected.size(); ++i) {
                EXPECT_TRUE(sameCoordinate(c.expected[i].y, calc.points[i].y)) << i << ": " << describe(calc);
                EXPECT_TRUE(sameCoordinate(c.expected[i].z, calc.points[i].z)) << i << ": " << describe(calc);
            }
            EXPECT_EQ(calc.points, calc.firstPoint());
            EXPECT_EQ(calc.points + calc.numPoints - 1, calc.lastPoint());
        }
    }
}

TEST(PowerProfileWearCalculator, NothingToTakeIn)
{
    S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    o.pointCount = 0;
    C_PowerProfileWearCalculator empty(o);
    const double raw[4] = {10, 20, 1, 2}; // (10, 1), (20, 2) in blocks
    EXPECT_FALSE(empty.setPoints(raw)); // count 0 and pointCount 0
    EXPECT_EQ(0, empty.numPoints);
    EXPECT_EQ(nullptr, empty.points);
    EXPECT_EQ(nullptr, empty.firstPoint());
    EXPECT_EQ(nullptr, empty.lastPoint());

    C_PowerProfileWearCalculator calc(C_PowerProfileWearCalculator::getDefaultOptions());
    EXPECT_FALSE(calc.setPoints(nullptr, 2));
    EXPECT_EQ(0, calc.numPoints);
    EXPECT_EQ(nullptr, calc.points);

    // A failed intake after a good one leaves no point taken in.
    ASSERT_TRUE(calc.setPoints(raw, 2));
    EXPECT_EQ(2, calc.numPoints);
    EXPECT_FALSE(calc.setPoints(nullptr, 2));
    EXPECT_EQ(0, calc.numPoints);
    EXPECT_EQ(nullptr, calc.firstPoint());
    // The buffer may still hold (10, 1) from the good intake; the lookup has to find nothing all
    // the same.
    EXPECT_EQ(nullptr, calc.locateZ(1, nullptr));
}

TEST(PowerProfileWearCalculator, CountZeroReadsPointCount)
{
    S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    o.pointCount = 2;
    C_PowerProfileWearCalculator calc(o);
    const double raw[6] = {10, 20, 30, 1, 2, 3}; // three points in blocks; pointCount reads two
    ASSERT_TRUE(calc.setPoints(raw));
    EXPECT_EQ(2, calc.rawCount);
    // With n = 2 the z block starts at index 2: (10, 30), then (20, 1), which
    // lies farther out and replaces it.
    ASSERT_EQ(1, calc.numPoints);
    EXPECT_EQ(20, calc.points[0].y);
    EXPECT_EQ(1, calc.points[0].z);
}

TEST(PowerProfileWearCalculator, BufferIsReusedAndGrownOnlyForMorePoints)
{
    S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    o.interleaved = true;
    C_PowerProfileWearCalculator calc(o);
    const double five[10] = {10, 1, 20, 2, 30, 3, 40, 4, 50, 5};
    const double three[6] = {7, 1, 8, 2, 9, 3};
    std::vector<double> eight;
    for (int i = 0; i < 8; ++i) {
        eight.push_back(100 + i);
        eight.push_back(i);
    }
    ASSERT_TRUE(calc.setPoints(five, 5));
    const S_PPWCPoint* firstBuffer = calc.pointBuffer;
    EXPECT_EQ(5, calc.pointCapacity);
    ASSERT_TRUE(calc.setPoints(three, 3));
    EXPECT_EQ(firstBuffer, calc.pointBuffer);
    // Capacity stays at 5 for three points: only an intake larger than the buffer replaces it.
    EXPECT_EQ(5, calc.pointCapacity);
    EXPECT_EQ(3, calc.numPoints);
    EXPECT_EQ(3, calc.rawCount);
    EXPECT_EQ(9, calc.points[2].y);
    ASSERT_TRUE(calc.setPoints(eight.data(), 8));
    EXPECT_EQ(8, calc.pointCapacity);
    EXPECT_EQ(8, calc.numPoints);
    // points has to follow the buffer when it is replaced; a pointer saved before the call, like
    // firstBuffer, must no longer be used.
    EXPECT_EQ(calc.pointBuffer, calc.points);
    EXPECT_EQ(107, calc.points[7].y);
}

// After any intake: heights of points with values never decrease, every point
// has both coordinates or none, no two gap markers touch, the counts fit, and
// every taken-in value is a raw value with only its sign changed.
TEST(PowerProfileWearCalculator, IntakeInvariantHoldsForRandomInput)
{
    // A fixed seed makes the run repeatable with the same standard library; the trial number in
    // the trace tells which input failed.
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // Starts at 1 because a count of 0 would make setPoints read pointCount points, far more than
    // raw holds.
    std::uniform_int_distribution<int> length(1, 40);
    // Steps average +1, so the profiles climb but fall back often enough to produce folds.
    std::uniform_int_distribution<int> step(-3, 5);
    std::uniform_int_distribution<int> lateral(-50, 50);
    for (int trial = 0; trial < 3000; ++trial) {
        S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
        o.rightSide = coin(rng);
        o.interleaved = coin(rng);
        o.leftInOrder = coin(rng);
        o.rightInOrder = coin(rng);
        o.leftKeepY = coin(rng);
        o.rightKeepY = coin(rng);
        o.leftFlipZ = coin(rng);
        o.rightFlipZ = coin(rng);
        const int n = length(rng);
        std::vector<Pair> pts;
        double z = 0;
        for (int i = 0; i < n; ++i) {
            // z runs on in its own variable, so a point made NaN below does not spoil the heights
            // after it.
            z += step(rng);
            Pair p{static_cast<double>(lateral(rng)), z};
            if (percent(rng) < 15)
                p.z = NaN;
            if (percent(rng) < 5)
                p.y = NaN;
            pts.push_back(p);
        }
        const std::vector<double> raw = layOut(pts, o.interleaved);
        C_PowerProfileWearCalculator calc(o);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ASSERT_TRUE(calc.setPoints(raw.data(), static_cast<uint32_t>(n)));
        ASSERT_EQ(calc.pointBuffer, calc.points);
        // Input without a single complete point still yields one gap marker, so the result is
        // never empty.
        ASSERT_LE(1, calc.numPoints);
        ASSERT_LE(calc.numPoints, calc.rawCount);
        ASSERT_LE(calc.rawCount, calc.pointCapacity);
        double lastZ = -std::numeric_limits<double>::infinity();
        bool previousWasGap = false;
        for (int i = 0; i < calc.numPoints; ++i) {
            const S_PPWCPoint& p = calc.points[i];
            const bool gap = std::isnan(p.z);
            ASSERT_EQ(gap, std::isnan(p.y)) << describe(calc);
            ASSERT_FALSE(gap && previousWasGap) << describe(calc);
            previousWasGap = gap;
            // A gap leaves lastZ alone, so heights must not fall across a gap either.
            if (gap)
                continue;
            ASSERT_GE(p.z, lastZ) << describe(calc);
            lastZ = p.z;
            bool found = false;
            // Both coordinates must come from the same raw point, each with either sign. NaN
            // equals nothing, so an incomplete raw point cannot count as the source.
            for (const Pair& r : pts)
                found = found || ((r.y == p.y || r.y == -p.y) && (r.z == p.z || r.z == -p.z));
            ASSERT_TRUE(found) << describe(calc);
        }
    }
}

} // namespace

} // namespace railmeas

// Wear computation and outputs on synthetic power-rail sides (see
// ppwcsides.h), for both sides and a side with flipped heights. Expected
// values come from the drawn shapes: on the bevelled sides the face line
// runs vertically at y 0.995 from the face foot (0.205) to the top corner
// (0.32), so a point's wear is its lateral offset y - 0.995.

#include "powerprofilewearcalculator.h"
#include "diagnostics.h"
#include "ppwcsides.h"
#include "preconditioncheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// ---------------------------------------------------------------- allocation counter
// Counts the allocations of this test program while enabled, so that a test
// can show that a whole profile is processed without allocating.
namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long> allocationCount{0};
} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The form that returns null in place of throwing (std::stable_sort's buffer
// is taken with it) from malloc as well, so that the delete below matches
// every new of this program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size > 0 ? size : 1);
}

// The replacement new above takes its memory from malloc, so free is the
// matching release (g++ cannot see that pairing).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace railmeas {

using namespace ppwcsides;

namespace {

const double NaN = quietNaN();

std::unique_ptr<C_PowerProfileWearCalculator> takeIn(const RawSide& side, S_PPWCOpts opts)
{
    auto calc = std::make_unique<C_PowerProfileWearCalculator>(opts);
    EXPECT_TRUE(calc->setPoints(side.raw.data(), static_cast<uint32_t>(side.count)));
    return calc;
}

// How a side's raw values map into the normalised frame.
struct Frame
{
    const char* name;
    bool rightSide;
    bool flipZ;
    double ySign;  // normalised y = ySign * raw y
    double zSign;
};

const Frame FRAMES[] = {
    {"right", true, false, 1.0, 1.0},
    {"left", false, false, -1.0, 1.0},
    {"right with flipped z", true, true, 1.0, -1.0},
};

RawSide rawFor(const Frame& f, const C_Curve& curve)
{
    if (!f.rightSide)
        return leftRaw(curve);
    return f.flipZ ? flippedRaw(curve) : rightRaw(curve);
}

S_PPWCOpts optionsFor(const Frame& f)
{
    S_PPWCOpts o = interleavedOptions(f.rightSide);
    o.rightFlipZ = f.flipZ;
    return o;
}

// out[k] belongs to raw point first + k: its deviation is the negated
// lateral offset from the face line inside the face (0.205 .. 0.32), NaN
// below and above. Points within one spacing of either end are not judged:
// the face bottom and top may lie one point off the drawn corners.
void expectDeviationsFollowTheFace(const Frame& f, const RawSide& side, const double* out, int32_t first, int32_t n)
{
    int judged = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = first + k;
        const double y = f.ySign * side.raw[2 * static_cast<size_t>(i)];
        const double z = f.zSign * side.raw[2 * static_cast<size_t>(i) + 1];
        if (z > 0.205 + SPACING && z < 0.32 - SPACING) {
            ASSERT_NEAR(-(y - FACE_Y), out[k], 1e-12) << "raw point " << i << " at height " << z;
            ++judged;
        } else if (z < 0.205 - SPACING || z > 0.32 + SPACING) {
            ASSERT_TRUE(std::isnan(out[k])) << "raw point " << i << " at height " << z << ": " << out[k];
            ++judged;
        }
    }
    EXPECT_GT(judged, n / 2);
}

// Whether p is one of the side's raw (y, z) pairs, exactly.
bool isRawPoint(const RawSide& side, const S_PPWCPoint& p)
{
    for (size_t i = 0; i + 1 < side.raw.size(); i += 2)
        if (side.raw[i] == p.y && side.raw[i + 1] == p.z)
            return true;
    return false;
}

} // namespace

// The worn side: notch A (0.001 deep, 0.255..0.265) lies in the centre
// window, 0.06 +- 0.015 above the edge point at 0.2; notch B (0.002 deep,
// 0.29..0.295) lies above it. The largest wear is notch B's depth at its
// first point (0.997, 0.29); the centre wear is notch A's depth; the centre
// point is the mean of the points within 0.001 of height 0.26, all on notch
// A's flat bottom at y 0.996.
TEST(Wear, WornSideInEveryCallerFrame)
{
    C_Curve curve(nullptr, 0, PPU, true);
    wornSide(curve);
    for (const Frame& f : FRAMES) {
        SCOPED_TRACE(f.name);
        const RawSide side = rawFor(f, curve);
        auto calc = takeIn(side, optionsFor(f));

        EXPECT_NEAR(0.002, calc->getMaxWear(), 1e-12);
        EXPECT_NEAR(-0.002, calc->getMaxWearDeviation(), 1e-12);
        EXPECT_NEAR(0.001, calc->getCenterWear(), 1e-12);
        EXPECT_NEAR(-0.001, calc->getCenterWearDeviation(), 1e-12);
        EXPECT_NEAR(FACE_Y, calc->getMinWearY(), 1e-12);

        S_PPWCWearPoint wp;
        ASSERT_TRUE(calc->getMaxWearPoint(wp));
        EXPECT_NEAR(-0.002, wp.wear, 1e-12);
        EXPECT_NEAR(f.ySign * 0.997, wp.y, 1e-12);
        EXPECT_NEAR(f.zSign * 0.29, wp.z, SPACING);

        const S_PPWCPoint center = calc->getWearCenter();
        EXPECT_NEAR(0.996, center.y, 1e-12);
        EXPECT_NEAR(0.26, center.z, SPACING);
        EXPECT_NEAR(f.ySign * 0.996, calc->getCenterY(), 1e-12);
        EXPECT_NEAR(f.zSign * 0.2, calc->getEdgeHeight(), 1e-9);

        S_PPWCFaceLine line;
        EXPECT_EQ(f.flipZ, calc->getFaceLine(line));
        EXPECT_NEAR(f.ySign * FACE_Y, line.bottomY, 1e-12);
        EXPECT_NEAR(f.ySign * FACE_Y, line.topY, 1e-12);
        EXPECT_NEAR(f.zSign * 0.205, line.bottomZ, SPACING);
        EXPECT_NEAR(f.zSign * 0.32, line.topZ, SPACING);
        EXPECT_EQ(0.0, calc->getFaceTilt());

        // All results in the caller's frame: taken-in points come back as the
        // caller's own raw pairs, and the block agrees with the accessors.
        const S_PPWCSideResults r = calc->getSideResults();
        EXPECT_TRUE(isRawPoint(side, r.faceTop));
        EXPECT_TRUE(isRawPoint(side, r.edgePoint));
        EXPECT_TRUE(isRawPoint(side, r.maxWearPoint));
        EXPECT_EQ(line.topY, r.faceTop.y);
        EXPECT_EQ(line.topZ, r.faceTop.z);
        EXPECT_EQ(line.bottomY, r.extFaceBottom.y);
        EXPECT_EQ(line.bottomZ, r.extFaceBottom.z);
        EXPECT_EQ(calc->getEdgeHeight(), r.edgePoint.z);
        EXPECT_EQ(calc->getCenterY(), r.wearCenter.y);
        EXPECT_NEAR(f.zSign * 0.26, r.wearCenter.z, SPACING);
        EXPECT_EQ(wp.y, r.maxWearPoint.y);
        EXPECT_EQ(wp.z, r.maxWearPoint.z);
        EXPECT_EQ(calc->getMaxWear(), r.maxWear);
        EXPECT_EQ(calc->getCenterWear(), r.centerWear);
        EXPECT_EQ(0.0, r.faceTilt);
        EXPECT_EQ(0.12, r.faceTiltHeight);
        const S_PPWCPoint back = calc->toCallerFrame(calc->getWearCenter());
        EXPECT_EQ(r.wearCenter.y, back.y);
        EXPECT_EQ(r.wearCenter.z, back.z);

        // One entry per taken-in point from the face bottom up to the face top.
        const auto& profile = calc->computeWear();
        ASSERT_FALSE(profile.empty());
        EXPECT_NEAR(0.205, profile.front().first, SPACING);
        EXPECT_EQ(calc->getFaceTop()->z, profile.back().first);
        for (size_t i = 1; i < profile.size(); ++i)
            ASSERT_LE(profile[i - 1].first, profile[i].first);

        std::vector<double> out(static_cast<size_t>(side.count), 0.0);
        EXPECT_EQ(side.count, calc->getWearDeviations(out.data(), side.count));
        expectDeviationsFollowTheFace(f, side, out.data(), 0, side.count);
    }
}

// A count above the raw count writes the raw count only; a smaller count on
// a side read backwards covers the last raw points the caller gave, still
// aligned: out[k] belongs to raw point rawCount - count + k.
TEST(Wear, DeviationCountsAndAlignment)
{
    C_Curve curve(nullptr, 0, PPU, true);
    wornSide(curve);
    for (const Frame& f : FRAMES) {
        SCOPED_TRACE(f.name);
        const RawSide side = rawFor(f, curve);
        auto calc = takeIn(side, optionsFor(f));

        std::vector<double> out(static_cast<size_t>(side.count) + 5, 7.0);
        EXPECT_EQ(side.count, calc->getWearDeviations(out.data(), side.count + 5));
        for (size_t i = static_cast<size_t>(side.count); i < out.size(); ++i)
            EXPECT_EQ(7.0, out[i]);

        const int32_t n = side.count - 300;
        std::vector<double> part(static_cast<size_t>(n), 7.0);
        EXPECT_EQ(n, calc->getWearDeviations(part.data(), n));
        const int32_t first = f.rightSide ? 0 : side.count - n;
        expectDeviationsFollowTheFace(f, side, part.data(), first, n);
    }
}

// A raw point without a value between two samples on notch A's flank (where
// the wear grows linearly with height) gets the mean of its neighbours,
// which is the wear the point had before it was removed.
TEST(Wear, MissingRawPointGetsTheMeanOfItsNeighbours)
{
    C_Curve curve(nullptr, 0, PPU, true);
    wornSide(curve);
    for (const Frame& f : FRAMES) {
        SCOPED_TRACE(f.name);
        RawSide side = rawFor(f, curve);
        int32_t hole = -1;
        for (int32_t i = 0; i < side.count && hole < 0; ++i) {
            if (std::abs(f.zSign * side.raw[2 * static_cast<size_t>(i) + 1] - 0.2525) < 0.0001)
                hole = i;
        }
        ASSERT_GE(hole, 0);
        const double removedY = f.ySign * side.raw[2 * static_cast<size_t>(hole)];
        side.raw[2 * static_cast<size_t>(hole)] = NaN;
        side.raw[2 * static_cast<size_t>(hole) + 1] = NaN;
        auto calc = takeIn(side, optionsFor(f));

        std::vector<double> out(static_cast<size_t>(side.count));
        calc->getWearDeviations(out.data(), side.count);
        EXPECT_NEAR(-(removedY - FACE_Y), out[static_cast<size_t>(hole)], 1e-12);
        EXPECT_LT(out[static_cast<size_t>(hole)], -0.0004);
        EXPECT_GT(out[static_cast<size_t>(hole)], -0.0006);
    }
}

// The hook side's face is unworn and its face line runs along it, so no
// point lies beyond the line: both wear values are 0, the wear point has no
// coordinates and the deviation is -0.
TEST(Wear, UnwornFaceHasZeroWearAndNoWearPoint)
{
    C_Curve curve(nullptr, 0, PPU, true);
    hookSide(curve);
    auto calc = takeIn(rightRaw(curve), interleavedOptions());

    EXPECT_EQ(0.0, calc->getMaxWear());
    EXPECT_EQ(0.0, calc->getCenterWear());
    S_PPWCWearPoint wp;
    ASSERT_TRUE(calc->getMaxWearPoint(wp));
    EXPECT_EQ(0.0, wp.wear);
    EXPECT_TRUE(std::signbit(wp.wear));
    EXPECT_TRUE(std::isnan(wp.y));
    EXPECT_TRUE(std::isnan(wp.z));
    EXPECT_FALSE(calc->computeWear().empty());
}

// Without a face line nothing is computed: NaN values, no wear point, NaN
// deviations for every raw point, a NaN face line and tilt.
TEST(Wear, NoFaceLineGivesNoWear)
{
    C_Curve curve(nullptr, 0, PPU, true);
    wornSide(curve);
    const RawSide side = rightRaw(curve);
    S_PPWCOpts opts = interleavedOptions();
    opts.faceZ1 = 0.5;
    opts.faceZ2 = 0.52;
    auto calc = takeIn(side, opts);

    EXPECT_TRUE(calc->computeWear().empty());
    EXPECT_TRUE(std::isnan(calc->getMaxWear()));
    EXPECT_TRUE(std::isnan(calc->getCenterWear()));
    EXPECT_TRUE(std::isnan(calc->getMinWearY()));
    S_PPWCWearPoint wp{1, 1, 1};
    EXPECT_FALSE(calc->getMaxWearPoint(wp));
    EXPECT_TRUE(std::isnan(wp.wear) && std::isnan(wp.y) && std::isnan(wp.z));
    std::vector<double> out(static_cast<size_t>(side.count), 7.0);
    EXPECT_EQ(side.count, calc->getWearDeviations(out.data(), side.count));
    for (const double d : out)
        ASSERT_TRUE(std::isnan(d));
    S_PPWCFaceLine line{1, 1, 1, 1};
    EXPECT_FALSE(calc->getFaceLine(line));
    EXPECT_TRUE(std::isnan(line.bottomY) && std::isnan(line.topY) && std::isnan(line.bottomZ) &&
                std::isnan(line.topZ));
    EXPECT_TRUE(std::isnan(calc->getFaceTilt()));
    EXPECT_TRUE(std::isnan(calc->getCenterY()));
    EXPECT_TRUE(std::isnan(calc->getEdgeHeight()));
    const S_PPWCSideResults r = calc->getSideResults();
    for (const S_PPWCPoint& p : {r.faceTop, r.extFaceBottom, r.edgePoint, r.wearCenter, r.maxWearPoint})
        EXPECT_TRUE(std::isnan(p.y) && std::isnan(p.z));
    EXPECT_TRUE(std::isnan(r.maxWear) && std::isnan(r.centerWear) && std::isnan(r.faceTilt));
    EXPECT_TRUE(std::isnan(r.faceLine.bottomY) && std::isnan(r.faceLine.topZ));
}

// Both bounds of the centre window count: a window of zero height at a
// point of notch B's flat bottom takes that point's wear, one just above it
// takes none.
TEST(Wear, CenterWindowBoundsAreInclusive)
{
    C_Curve curve(nullptr, 0, PPU, true);
    wornSide(curve);
    auto calc = takeIn(rightRaw(curve), interleavedOptions());
    const S_PPWCPoint* p = calc->nearestPointZ(0.2925);
    ASSERT_NEAR(0.997, p->y, 1e-12);

    std::vector<std::pair<double, double>> profile;
    double mw = NaN;
    double minY = NaN;
    double cw = NaN;
    S_PPWCPoint mp;
    const int32_t count = calc->computeWearProfile(profile, mw, mp, minY, cw, p->z, p->z);
    EXPECT_EQ(static_cast<size_t>(count), profile.size());
    EXPECT_NEAR(0.002, cw, 1e-12);
    EXPECT_NEAR(0.002, mw, 1e-12);

    const double above = std::nextafter(p->z, 1.0);
    calc->computeWearProfile(profile, mw, mp, minY, cw, above, above);
    EXPECT_EQ(0.0, cw);
}

// A face leaning 0.001 towards larger y over a rise of 0.12: its face top is
// its lowest-y end in the top-face window (0.31 .. 0.33), the window's bottom
// point, and the tilt over the default 0.12 is 0.001.
TEST(Wear, TiltOfALeaningFace)
{
    C_Curve curve(nullptr, 0, PPU, true);
    bottomEdge(curve);
    bevel(curve);
    curve.addStraightSegment(0.205, FACE_Y, 0.325, 0.996);
    curve.addStraightSegment(0.325, 0.996, 0.335, 1.006);
    auto calc = takeIn(rightRaw(curve), interleavedOptions());

    EXPECT_NEAR(0.001, calc->getFaceTilt(), 1e-9);
    const S_PPWCPoint top = calc->getFaceTopCoords();
    EXPECT_LE(top.z, 0.31);
    EXPECT_GT(top.z, 0.31 - SPACING);
    EXPECT_NEAR(FACE_Y + 0.001 * (top.z - 0.205) / 0.12, top.y, 1e-12);
}

// The tilt needs two different heights.
TEST(Wear, TiltOfAFaceLineWithEqualHeightsIsNaN)
{
    C_PowerProfileWearCalculator calc(interleavedOptions());
    calc.featuresComputed = calc.resultsComputed = true;
    calc.extFaceBottom.set(S_PPWCPoint(1.0, 0.2));
    calc.faceTopCoords.set(S_PPWCPoint(1.001, 0.2));
    calc.faceTop.set(nullptr);
    EXPECT_TRUE(std::isnan(calc.getFaceTilt()));
    calc.faceTopCoords.set(S_PPWCPoint(1.001, 0.32));
    EXPECT_NEAR(0.001, calc.getFaceTilt(), 1e-15);
}

// The rounded edge of the face search test bulges out to y 0.9949486 (the
// smallest y of y = 1 - 0.005 t - 0.0025 / sqrt(2) * sin(pi t), at t 0.856),
// inside the stretch the wear profile covers; the largest wear is at the
// profile's lowest point, where the face line leaves the rounding.
TEST(Wear, RoundedEdgeReachesPastTheFaceLine)
{
    C_Curve curve(nullptr, 0, PPU, true);
    roundedSide(curve);
    auto calc = takeIn(rightRaw(curve), interleavedOptions());

    EXPECT_NEAR(0.9949486, calc->getMinWearY(), 3e-6);
    const auto& profile = calc->computeWear();
    ASSERT_FALSE(profile.empty());
    S_PPWCWearPoint wp;
    ASSERT_TRUE(calc->getMaxWearPoint(wp));
    EXPECT_EQ(profile.front().first, wp.z);
    EXPECT_NEAR(-(wp.y - FACE_Y), wp.wear, 1e-12);
    EXPECT_GT(calc->getMaxWear(), 0.0);
}

// Results are kept for the intake: changing the taken-in points afterwards
// changes none of them.
TEST(Wear, ComputedOncePerIntake)
{
    C_Curve curve(nullptr, 0, PPU, true);
    wornSide(curve);
    const RawSide side = rightRaw(curve);
    auto calc = takeIn(side, interleavedOptions());
    const double maxWear = calc->getMaxWear();
    std::vector<double> before(static_cast<size_t>(side.count));
    calc->getWearDeviations(before.data(), side.count);

    for (int32_t i = 0; i < calc->numPoints; ++i)
        calc->points[i].y += 0.01;
    EXPECT_EQ(maxWear, calc->getMaxWear());
    std::vector<double> after(static_cast<size_t>(side.count));
    calc->getWearDeviations(after.data(), side.count);
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_TRUE(before[i] == after[i] || (std::isnan(before[i]) && std::isnan(after[i])));
}

// Once its buffers have grown, a calculator takes in and evaluates whole
// sides without allocating: intake, search, wear and per-point deviations.
TEST(Wear, WholeSidesDoNotAllocate)
{
    C_Curve worn(nullptr, 0, PPU, true);
    wornSide(worn);
    C_Curve clean(nullptr, 0, PPU, true);
    cleanSide(clean);
    const RawSide sides[] = {rightRaw(worn), rightRaw(clean)};
    C_PowerProfileWearCalculator calc(interleavedOptions());
    std::vector<double> out(static_cast<size_t>(std::max(sides[0].count, sides[1].count)));

    const auto evaluate = [&](const RawSide& s) {
        calc.setPoints(s.raw.data(), static_cast<uint32_t>(s.count));
        calc.compute();
        calc.computeWear();
        return calc.getWearDeviations(out.data(), s.count);
    };
    for (const RawSide& s : sides)
        evaluate(s);

    // The counter sees an allocation made while it counts.
    allocationCount = 0;
    countAllocations = true;
    int* volatile probe = new int(1);
    countAllocations = false;
    delete probe;
    ASSERT_EQ(1, allocationCount.load());

    allocationCount = 0;
    countAllocations = true;
    int32_t written = 0;
    for (int round = 0; round < 3; ++round) {
        for (const RawSide& s : sides)
            written += evaluate(s);
    }
    countAllocations = false;
    EXPECT_EQ(0, allocationCount.load());
    EXPECT_EQ(3 * (sides[0].count + sides[1].count), written);
    // The last side is the clean one: its largest wear is at most the offset
    // of one bevel point, where the face bottom may lie.
    EXPECT_LE(calc.getMaxWear(), SPACING);
}

// Before any intake, and after one that took in nothing, there is nothing to
// search: no results, and deviations only for raw points that were handed in.
TEST(Wear, NothingTakenIn)
{
    C_PowerProfileWearCalculator calc(interleavedOptions());
    EXPECT_EQ(nullptr, calc.getEdgePoint());
    EXPECT_TRUE(std::isnan(calc.getMaxWear()));
    double out[4] = {7, 7, 7, 7};
    EXPECT_EQ(0, calc.getWearDeviations(out, 4));
    EXPECT_EQ(7.0, out[0]);

    EXPECT_FALSE(calc.setPoints(nullptr, 3));
    EXPECT_EQ(nullptr, calc.getFaceTop());
    EXPECT_EQ(3, calc.getWearDeviations(out, 4));
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]) && std::isnan(out[2]));
    EXPECT_EQ(7.0, out[3]);
}

TEST(Wear, DeviationsRejectBadArguments)
{
    C_Curve curve(nullptr, 0, PPU, true);
    cleanSide(curve);
    auto calc = takeIn(rightRaw(curve), interleavedOptions());
    double out[1];
    EXPECT_PRECONDITION(calc->getWearDeviations(out, -1), "count >= 0");
    EXPECT_PRECONDITION(calc->getWearDeviations(nullptr, 1), "out != nullptr || count == 0");
    EXPECT_EQ(0, calc->getWearDeviations(nullptr, 0));
}

} // namespace railmeas

// Walking, height search, averages, lines and the straight-stretch search of
// the wear calculator.

#include "ppwcprimitives.h"

#include "powerprofilewearcalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace railmeas {

namespace {

using Calc = C_PowerProfileWearCalculator;
const double NaN = quietNaN();

// A right-side calculator holding exactly the given (y, z) points, taken in
// as they are (gap markers as (NaN, NaN); the points must already rise).
struct Profile
{
    std::vector<double> raw;
    Calc calc;

    explicit Profile(const std::vector<S_PPWCPoint>& pts) : calc(options(pts))
    {
        for (const S_PPWCPoint& p : pts) {
            raw.push_back(p.y);
            raw.push_back(p.z);
        }
        calc.setPoints(raw.data(), static_cast<uint32_t>(pts.size()));
        EXPECT_EQ(static_cast<int32_t>(pts.size()), calc.numPoints) << "profile is not taken in as given";
    }

    static S_PPWCOpts options(const std::vector<S_PPWCPoint>& pts)
    {
        S_PPWCOpts o = Calc::getDefaultOptions();
        o.interleaved = true;
        o.pointCount = static_cast<int32_t>(pts.size());
        return o;
    }

    S_PPWCPoint* at(int i) const { return calc.points + i; }
};

const S_PPWCPoint G(NaN, NaN);

TEST(PPWCWalk, FirstValidPoint)
{
    // Held in a vector of exactly this size, so that a read beyond it is caught
    // by the address sanitizer.
    std::vector<S_PPWCPoint> a = {G, {1, 1}, G, G, {2, 2}, {3, 3}, G, {4, 4}};
    S_PPWCPoint* p = a.data();
    EXPECT_EQ(p + 1, ppwc::firstValidPoint(p + 0, p + 7, +1));
    EXPECT_EQ(p + 4, ppwc::firstValidPoint(p + 2, p + 7, +1));
    EXPECT_EQ(p + 7, ppwc::firstValidPoint(p + 7, p + 0, -1));
    EXPECT_EQ(p + 5, ppwc::firstValidPoint(p + 6, p + 0, -1));
    EXPECT_EQ(p + 1, ppwc::firstValidPoint(p + 3, p + 0, -1));
    EXPECT_EQ(nullptr, ppwc::firstValidPoint(p + 2, p + 3, +1)); // to is examined, nothing beyond
    EXPECT_EQ(nullptr, ppwc::firstValidPoint(p + 6, p + 6, -1));
    EXPECT_EQ(p + 4, ppwc::firstValidPoint(p + 4, p + 4, +1));
    EXPECT_EQ(nullptr, ppwc::firstValidPoint(p + 3, p + 1, +1)); // to behind: from alone
    EXPECT_EQ(nullptr, ppwc::firstValidPoint(p + 2, p + 7, 0));
    EXPECT_EQ(p + 5, ppwc::firstValidPoint(p + 5, p + 7, 0));
    EXPECT_EQ(nullptr, ppwc::firstValidPoint(nullptr, p + 7, +1));
}

TEST(PPWCWalk, NextValidPoint)
{
    std::vector<S_PPWCPoint> a = {G, {1, 1}, G, G, {2, 2}, {3, 3}, G, {4, 4}};
    S_PPWCPoint* p = a.data();
    const struct { int from, to, dir, skip, expected; } cases[] = {
        {1, 7, +1, 0, 4},
        {1, 7, +1, 1, 4},
        {1, 7, +1, 2, 5},
        {1, 7, +1, 3, 7},
        {1, 7, +1, 10, 7},  // reaches to itself and stops there
        {1, 6, +1, 10, 5},  // stops on the point just before to
        {5, 7, +1, 0, 7},
        {7, 0, -1, 0, 5},
        {7, 0, -1, 2, 4},
        {4, 0, -1, 0, 1},
        {1, 0, -1, 0, -1},  // only a gap is left
        {7, 7, +1, 0, -1},  // the neighbour lies beyond to
        {7, 7, -1, 0, -1},
        {1, 7, 0, 0, -1},
    };
    for (const auto& c : cases) {
        S_PPWCPoint* expected = c.expected < 0 ? nullptr : p + c.expected;
        EXPECT_EQ(expected, ppwc::nextValidPoint(p + c.from, p + c.to, c.dir, c.skip))
            << c.from << " -> " << c.to << " dir " << c.dir << " skip " << c.skip;
    }
    EXPECT_EQ(nullptr, ppwc::nextValidPoint(nullptr, p + 7, +1, 0));
}

// Reference for locateZ: the first point with a value in [from, to] whose
// height is at least z, and the point with a value before it.
S_PPWCPoint* linearLocate(double z, S_PPWCPoint** before, S_PPWCPoint* from, S_PPWCPoint* to)
{
    if (to < from)
        std::swap(from, to);
    S_PPWCPoint* last = nullptr;
    for (S_PPWCPoint* p = from; p <= to; ++p) {
        if (std::isnan(p->z))
            continue;
        if (p->z >= z) {
            *before = last;
            return p;
        }
        last = p;
    }
    *before = last;
    return nullptr;
}

TEST(PPWCSearch, LocateZAgreesWithALinearScanOnGappedProfiles)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<S_PPWCPoint> pts;
        double z = 0;
        const int n = 1 + trial % 23;
        for (int i = 0; i < n; ++i) {
            if (percent(rng) < 25 && (pts.empty() || !std::isnan(pts.back().z))) {
                pts.push_back(G);
                continue;
            }
            z += 0.5 * (1 + percent(rng) % 3); // strictly rising heights
            pts.emplace_back(i, z);
        }
        Profile prof(pts);
        const int last = prof.calc.numPoints - 1;
        const int ranges[][2] = {{0, last}, {last, 0}, {last / 3, last}, {0, last / 2}};
        for (const auto& range : ranges) {
            S_PPWCPoint* from = prof.at(range[0]);
            S_PPWCPoint* to = prof.at(range[1]);
            for (double q = -0.5; q <= z + 1.0; q += 0.25) {
                S_PPWCPoint* before = prof.at(0); // must be overwritten
                S_PPWCPoint* expectedBefore = nullptr;
                S_PPWCPoint* expected = linearLocate(q, &expectedBefore, from, to);
                ASSERT_EQ(expected, prof.calc.locateZ(q, &before, from, to))
                    << "trial " << trial << " z " << q;
                ASSERT_EQ(expectedBefore, before) << "trial " << trial << " z " << q;
            }
        }
    }
}

TEST(PPWCSearch, LocateZSpecialCases)
{
    Profile prof({G, {10, 1}, {20, 2}, G, {30, 3}, G});
    S_PPWCPoint* before = prof.at(0);
    EXPECT_EQ(prof.at(1), prof.calc.locateZ(NaN, &before)); // a NaN height gives the first point
    EXPECT_EQ(nullptr, before);
    EXPECT_EQ(nullptr, prof.calc.locateZ(3.5, &before));
    EXPECT_EQ(prof.at(4), before);
    EXPECT_EQ(prof.at(4), prof.calc.locateZ(3, nullptr)); // before may be omitted
    EXPECT_EQ(nullptr, prof.calc.locateZ(1, &before, prof.at(3), prof.at(3))); // only a gap
    EXPECT_EQ(nullptr, before);

    const Calc empty(Calc::getDefaultOptions());
    before = prof.at(0);
    EXPECT_EQ(nullptr, empty.locateZ(1, &before));
    EXPECT_EQ(nullptr, before);
}

TEST(PPWCSearch, FirstPointPastAndNearestPointOnAGappedProfile)
{
    Profile prof({G, {10, 1}, {20, 2}, G, {35, 2.5}, {26, 2.6}, G, {27, 2.7}, {40, 4}, G, {50, 5}, G});
    const struct { double z; bool orBefore; int expected; } past[] = {
        {2.1, false, 4}, {4, false, 8}, {0, false, 1}, {6, false, -1}, {5, false, 10},
        {2.4, true, 2}, {2.6, true, 5}, {6, true, 10}, {0, true, -1}, {1, true, 1},
    };
    for (const auto& c : past) {
        S_PPWCPoint* expected = c.expected < 0 ? nullptr : prof.at(c.expected);
        EXPECT_EQ(expected, prof.calc.firstPointPast(c.z, nullptr, nullptr, c.orBefore))
            << c.z << " orBefore " << c.orBefore;
    }

    Profile near({{10, 1}, G, {20, 2}, {30, 4}});
    const struct { double z; int expected; } nearest[] = {
        {2.9, 2}, {3, 3}, {3.1, 3}, {10, 3}, {0, 0}, {1.4, 0}, {1.5, 2},
    };
    for (const auto& c : nearest)
        EXPECT_EQ(near.at(c.expected), near.calc.nearestPointZ(c.z)) << c.z;
}

TEST(PPWCSearch, WindowPointsOnAGappedProfile)
{
    // The heights 1 to 6 with gaps between some of them.
    Profile prof({G, {10, 1}, G, {20, 2}, {30, 3}, G, {40, 4}, {50, 5}, {60, 6}, G});
    const struct { double zLow, zHigh, bottom, top; } cases[] = {
        {1, 6, 1, 6}, {0, 100, 1, 6}, {1.9, 5.1, 1, 6}, {2, 5, 2, 5}, {2.3, 2.5, 2, 3},
        {0, 1.5, 1, 2}, {5.5, 7, 5, 6}, {3.5, 3.6, 3, 4}, {0, 0.5, NaN, NaN}, {7, 100, NaN, NaN},
    };
    for (const auto& c : cases) {
        S_PPWCPoint* top = prof.at(0);
        S_PPWCPoint* bottom = prof.calc.windowPoints(c.zLow, c.zHigh, &top);
        if (std::isnan(c.bottom)) {
            EXPECT_EQ(nullptr, bottom) << c.zLow << ".." << c.zHigh;
            EXPECT_EQ(nullptr, top) << c.zLow << ".." << c.zHigh;
            continue;
        }
        ASSERT_NE(nullptr, bottom) << c.zLow << ".." << c.zHigh;
        ASSERT_NE(nullptr, top) << c.zLow << ".." << c.zHigh;
        EXPECT_EQ(c.bottom, bottom->z) << c.zLow << ".." << c.zHigh;
        EXPECT_EQ(c.top, top->z) << c.zLow << ".." << c.zHigh;
    }
    EXPECT_EQ(prof.at(3), prof.calc.windowPoints(2, 5, nullptr)); // top may be omitted
}

TEST(PPWCAverage, CenterPoint)
{
    Profile prof({{10, 1}, G, {20, 2}, {30, 3}, G, {40, 4}});
    S_PPWCPoint c;
    const struct { int from, to, dropOdd; double y, z; } cases[] = {
        {0, 3, 0, 20, 2},     // gaps are skipped
        {3, 0, 0, 20, 2},
        {0, 3, 1, 25, 2.5},   // odd count: the first point is left out
        {0, 3, 2, 15, 1.5},   // ... or the last one
        {3, 0, 1, 15, 1.5},   // first and last in walking order
        {0, 5, 1, 25, 2.5},   // even count: nothing left out
        {1, 2, 2, 20, 2},     // a single point stays
        {4, 4, 0, NaN, NaN},  // no point with a value
    };
    for (const auto& t : cases) {
        const S_PPWCPoint r = prof.calc.centerPoint(c, prof.at(t.from), prof.at(t.to), t.dropOdd);
        if (std::isnan(t.y)) {
            EXPECT_TRUE(std::isnan(c.y) && std::isnan(c.z));
            EXPECT_TRUE(std::isnan(r.y) && std::isnan(r.z));
            continue;
        }
        EXPECT_DOUBLE_EQ(t.y, c.y) << t.from << ".." << t.to << " drop " << t.dropOdd;
        EXPECT_DOUBLE_EQ(t.z, c.z) << t.from << ".." << t.to << " drop " << t.dropOdd;
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.z, r.z);
    }
}

TEST(PPWCAverage, CenterLineOnAGappedRun)
{
    Profile prof({G, {10, 1}, G, {11, 1.2}, {12, 1.4}, G, {13, 1.6}, {12, 1.8}, {11, 2}, G, {10, 2.2}, G});
    S_PPWCPoint line[2];
    ASSERT_EQ(line, prof.calc.centerLine(prof.at(0), prof.at(11), line));
    EXPECT_NEAR(11.5, line[0].y, 1e-12);
    EXPECT_NEAR(1.3, line[0].z, 1e-12);
    EXPECT_NEAR(11.5, line[1].y, 1e-12);
    EXPECT_NEAR(1.9, line[1].z, 1e-12);
    ASSERT_EQ(line, prof.calc.centerLine(prof.at(11), prof.at(0), line));
    EXPECT_NEAR(1.9, line[0].z, 1e-12);
    EXPECT_NEAR(1.3, line[1].z, 1e-12);
}

TEST(PPWCAverage, CenterLineWithoutTwoHeightsGivesNoLine)
{
    Profile flat({{13, 1}, {12, 1}, G, {11, 1}, {10, 1}});
    const double nextAfterOne = std::nextafter(1.0, 2.0);
    Profile oneUlp({{10, 1}, {11, nextAfterOne}}); // the half height rounds onto the lower one
    S_PPWCPoint line[2] = {{7, 7}, {8, 8}};
    EXPECT_EQ(nullptr, flat.calc.centerLine(flat.at(0), flat.at(4), line));
    EXPECT_EQ(nullptr, flat.calc.centerLine(flat.at(4), flat.at(0), line));
    EXPECT_EQ(nullptr, oneUlp.calc.centerLine(oneUlp.at(0), oneUlp.at(1), line));
    EXPECT_EQ(nullptr, flat.calc.centerLine(flat.at(1), flat.at(3), line)); // gap between: still one height
    EXPECT_EQ(nullptr, flat.calc.centerLine(flat.at(1), flat.at(2), line)); // one point with a value
    EXPECT_EQ(nullptr, flat.calc.centerLine(flat.at(1), flat.at(1), line));
    EXPECT_EQ(nullptr, flat.calc.centerLine(nullptr, flat.at(1), line));
    EXPECT_EQ(7, line[0].y); // untouched
    EXPECT_EQ(8, line[1].z);
}

TEST(PPWCGeometry, LinesAndDistances)
{
    S_PPWCPoint line[2];
    double sin = 7;
    double cos = 7;
    double length = 7;
    EXPECT_FALSE(ppwc::lineSinCos(ppwc::setLine(line, 1, 1, 1, 1), sin, cos, length));
    EXPECT_EQ(0, length); // always stored
    EXPECT_EQ(7, sin);    // untouched
    EXPECT_EQ(7, cos);
    EXPECT_TRUE(ppwc::lineSinCos(ppwc::setLine(line, 0, 1, 0, 0), sin, cos, length));
    EXPECT_EQ(-1, sin); // a downward line
    EXPECT_EQ(0, cos);

    EXPECT_TRUE(std::isnan(ppwc::invSlope(S_PPWCPoint(0, 1), S_PPWCPoint(5, 1))));
    EXPECT_EQ(2, ppwc::invSlope(S_PPWCPoint(0, 0), S_PPWCPoint(2, 1)));
    EXPECT_EQ(-0.5, ppwc::invSlope(S_PPWCPoint(1, 3), S_PPWCPoint(0, 5)));
    EXPECT_EQ(5, ppwc::pointDistance(S_PPWCPoint(1, 1), S_PPWCPoint(4, 5)));

    // At exactly 45 degrees the height offset is taken: +sqrt(2)/2 for a point
    // above the line; across the lateral axis it would be -sqrt(2)/2.
    ppwc::setLine(line, 0, 0, 1, 1);
    EXPECT_NEAR(std::sqrt(2.0) / 2, ppwc::distPointLine(S_PPWCPoint(0, 1), line), 1e-15);
    // The sign follows the direction of the line.
    ppwc::setLine(line, 1, 1, 0, 0);
    EXPECT_NEAR(-std::sqrt(2.0) / 2, ppwc::distPointLine(S_PPWCPoint(0, 1), line), 1e-15);
    // A line of length 0 measures the distance to its point.
    ppwc::setLine(line, 1, 1, 1, 1);
    EXPECT_EQ(5, ppwc::distPointLine(S_PPWCPoint(4, 5), line));
}

TEST(PPWCGeometry, LineBent)
{
    EXPECT_TRUE(std::isnan(ppwc::lineBent({1, 1}, {2, 3}, {1, 1})));
    EXPECT_EQ(0, ppwc::lineBent({0, 0}, {1, 1}, {2, 2}));
    EXPECT_NEAR(1, ppwc::lineBent({0, 0}, {1, 1}, {2, 0}), 1e-15);
    EXPECT_NEAR(1, ppwc::lineBent({0, 0}, {1, -1}, {2, 0}), 1e-15); // either side bends alike
    // Steep chord: sagitta 0.5 over a chord of 2 gives radius 1.25.
    EXPECT_NEAR(0.8, ppwc::lineBent({0, 0}, {0.5, 1}, {0, 2}), 1e-15);
}

TEST(PPWCGeometry, BendMargin)
{
    EXPECT_NEAR(8e-8, ppwc::bendMargin, 1e-20);
    EXPECT_LT(ppwc::bendMargin, 8e-8);
}

TEST(PPWCGeometry, CalculatorStaticsGiveThePrimitivesResults)
{
    std::vector<S_PPWCPoint> a = {G, {1, 1}, G, {2, 2}, {3, 3}};
    S_PPWCPoint* p = a.data();
    EXPECT_EQ(ppwc::firstValidPoint(p + 4, p, -1), Calc::firstValidPoint(p + 4, p, -1));
    EXPECT_EQ(ppwc::nextValidPoint(p + 1, p + 4, +1, 2), Calc::nextValidPoint(p + 1, p + 4, +1, 2));
    S_PPWCPoint line[2];
    Calc::setLine(line, 0, 0, 2, 1);
    EXPECT_EQ(2, line[1].y);
    EXPECT_EQ(1, line[1].z);
    double sin = 0, cos = 0, length = 0, sin2 = 0, cos2 = 0, length2 = 0;
    EXPECT_EQ(ppwc::lineSinCos(line, sin, cos, length), Calc::lineSinCos(line, sin2, cos2, length2));
    EXPECT_EQ(sin, sin2);
    EXPECT_EQ(cos, cos2);
    EXPECT_EQ(length, length2);
    const S_PPWCPoint q(1, 3);
    EXPECT_EQ(ppwc::invSlope(q, line[1]), Calc::invSlope(q, line[1]));
    EXPECT_EQ(ppwc::pointDistance(q, line[1]), Calc::pointDistance(q, line[1]));
    EXPECT_EQ(ppwc::distPointLineSC(q, line, sin, cos), Calc::distPointLineSC(q, line, sin, cos));
    EXPECT_EQ(ppwc::distPointLine(q, line), Calc::distPointLine(q, line));
    EXPECT_EQ(ppwc::lineBent(line[0], q, line[1]), Calc::lineBent(line[0], q, line[1]));
}

TEST(PPWCStraight, FindsTheFirstWindowAndReportsItsEnd)
{
    // Walking upwards, a bend at the start, then a vertical stretch.
    Profile prof({{0, 0}, {1, 1}, G, {0, 2}, {0, 3}, G, {0, 4}, {0, 5}});
    S_PPWCPoint* end = nullptr;
    EXPECT_EQ(prof.at(3), prof.calc.straightSegment(0, 0, 0, prof.at(0), prof.at(7), &end));
    EXPECT_EQ(prof.at(6), end); // gaps are skipped inside a window
    // Walking downwards the vertical stretch is met first.
    EXPECT_EQ(prof.at(7), prof.calc.straightSegment(0, 0, 0, prof.at(7), prof.at(0), &end));
    EXPECT_EQ(prof.at(4), end);
    // Outside the allowed direction: none, and end says so.
    EXPECT_EQ(nullptr, prof.calc.straightSegment(1e9, 0.5, 2, prof.at(3), prof.at(7), &end));
    EXPECT_EQ(nullptr, end);
    // Fewer than three points with values: none, end untouched.
    end = prof.at(0);
    EXPECT_EQ(nullptr, prof.calc.straightSegment(1e9, -1e9, 1e9, prof.at(5), prof.at(7), &end));
    EXPECT_EQ(prof.at(0), end);
}

TEST(PPWCStraight, SlopeAndBendMargins)
{
    const struct { double y1, y2; bool found; } slopes[] = {
        {-1.000000005, -2.00000001, true},  // within epsilon of the bound
        {-1.00000002, -2.00000004, false},  // beyond it
    };
    for (const auto& s : slopes) {
        Profile prof({{0, 0}, {s.y1, 1}, {s.y2, 2}});
        EXPECT_EQ(s.found, prof.calc.straightSegment(0, -1, 0, prof.at(0), prof.at(2)) != nullptr) << s.y1;
    }
    // A sideways offset d of the middle point bends a vertical chord of
    // length 1 by about 8d: within the bend margin for d = 0.25e-8, not for 2e-8.
    const struct { double offset; bool found; } bends[] = {{0.25e-8, true}, {2e-8, false}};
    for (const auto& b : bends) {
        Profile prof({{0, 0}, {b.offset, 0.5}, {0, 1}});
        EXPECT_EQ(b.found, prof.calc.straightSegment(0, 0, 0, prof.at(0), prof.at(2)) != nullptr) << b.offset;
    }
}

} // namespace

} // namespace railmeas

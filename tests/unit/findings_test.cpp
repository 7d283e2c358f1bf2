#include "findings.h"

#include "findingsparts.h"

#include "catenaryfilter.h"

#include "valuetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>

namespace railmeas {

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- the twin
// Runs found the plain way, one kind at a time: a verdict per sample, then
// every maximal stretch of true verdicts, its peak by a second look over it.

struct TwinSetup
{
    FindingLimits limits;
    // Positions the twin's own way: km per sample, or none.
    std::vector<double> km; // empty: none
    double spacing = 0;     // the even spacing when km was made from one, else 0
};

double twinMetres(const std::vector<double>& km, std::size_t i, std::size_t j)
{
    return std::fabs(km[j] - km[i]) * 1000.0;
}

// The track samples a..b stand for: N spacings, or half-way to each
// neighbour (half the one neighbour's spacing beyond an end).
double twinExtent(const TwinSetup& setup, std::size_t a, std::size_t b)
{
    if (setup.spacing > 0)
        return static_cast<double>(b - a + 1) * setup.spacing;
    const std::vector<double>& km = setup.km;
    const std::size_t n = km.size();
    const double from = a == 0 ? km[0] - (km[1] - km[0]) / 2 : (km[a - 1] + km[a]) / 2;
    const double to = b == n - 1 ? km[n - 1] + (km[n - 1] - km[n - 2]) / 2 : (km[b] + km[b + 1]) / 2;
    return std::fabs(to - from) * 1000.0;
}

// measured: one flag per sample; empty: the samples with a value.
std::vector<Finding> twinFindings(const std::vector<double>& v, const TwinSetup& setup, const std::string& unit,
                                  std::vector<std::uint8_t> measured = {})
{
    const std::size_t n = v.size();
    if (measured.empty())
        for (const double x : v)
            measured.push_back(!std::isnan(x));
    const bool withKm = !setup.km.empty();
    std::vector<Finding> rows;
    // With positions, the samples of a stretch not measured shorter than the
    // dropout length: a value run goes on over them.
    std::vector<bool> shortGap(n, false);
    if (withKm) {
        const double dropoutLength = setup.limits.dropoutLength.value_or(DEFAULT_DROPOUT_LENGTH_M);
        for (std::size_t a = 0; a < n;) {
            if (measured[a]) {
                ++a;
                continue;
            }
            std::size_t b = a;
            while (b + 1 < n && !measured[b + 1])
                ++b;
            if (metresRounded(twinExtent(setup, a, b)) < dropoutLength)
                for (std::size_t k = a; k <= b; ++k)
                    shortGap[k] = true;
            a = b + 1;
        }
    }
    const auto addRuns = [&](FindingKind kind, std::vector<bool> in, const std::vector<double>& value,
                             const std::vector<double>& beyond, double limit, const std::string& rowUnit,
                             const std::vector<std::size_t>& lastOf) {
        const bool overShortGaps =
            kind == FindingKind::stagger || kind == FindingKind::height_low || kind == FindingKind::height_high;
        std::vector<bool> core = in;
        if (overShortGaps)
            for (std::size_t i = 0; i < n; ++i)
                in[i] = in[i] || shortGap[i];
        for (std::size_t a = 0; a < n;) {
            if (!in[a]) {
                ++a;
                continue;
            }
            std::size_t b = a;
            while (b + 1 < n && in[b + 1])
                ++b;
            const std::size_t end = b + 1;
            // A run starts and ends on a sample beyond the limit itself.
            while (a <= b && !core[a])
                ++a;
            while (b > a && !core[b])
                --b;
            if (a > b || !core[a]) {
                a = end;
                continue;
            }
            std::size_t peakAt = a;
            for (std::size_t k = a; k <= b; ++k)
                if (core[k] && beyond[k] > beyond[peakAt])
                    peakAt = k;
            const std::size_t last = lastOf.empty() ? b : lastOf[b];
            Finding f;
            f.kind = kind;
            f.firstSample = a;
            f.lastSample = last;
            f.startKm = withKm ? setup.km[a] : NaN;
            f.endKm = withKm ? setup.km[last] : NaN;
            f.lengthM = withKm ? twinExtent(setup, a, last) : NaN;
            f.peak = kind == FindingKind::dropout ? NaN : value[peakAt];
            f.peakKm = withKm && kind != FindingKind::dropout ? setup.km[peakAt] : NaN;
            f.limit = limit;
            f.unit = rowUnit;
            if (kind != FindingKind::dropout || metresRounded(f.lengthM) >= limit)
                rows.push_back(f);
            a = end;
        }
    };
    const FindingLimits& l = setup.limits;
    std::vector<bool> in(n);
    std::vector<double> beyond(n);
    const auto valueAt = [&](std::size_t i) { return measured[i] ? v[i] : NaN; };
    if (l.staggerLimit) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !std::isnan(valueAt(i)) && std::fabs(v[i]) > *l.staggerLimit;
            beyond[i] = std::fabs(v[i]);
        }
        addRuns(FindingKind::stagger, in, v, beyond, *l.staggerLimit, unit, {});
    }
    if (l.heightMin) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !std::isnan(valueAt(i)) && v[i] < *l.heightMin;
            beyond[i] = -v[i];
        }
        addRuns(FindingKind::height_low, in, v, beyond, *l.heightMin, unit, {});
    }
    if (l.heightMax) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !std::isnan(valueAt(i)) && v[i] > *l.heightMax;
            beyond[i] = v[i];
        }
        addRuns(FindingKind::height_high, in, v, beyond, *l.heightMax, unit, {});
    }
    if (l.gradientLimit) {
        // Each sample's partner: the sample one base on (rounded to whole
        // spacings), or the first at least one base away; the change is
        // divided by the pair's own distance.
        std::vector<double> slope(n, NaN);
        std::vector<std::size_t> partner(n, n);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = n;
            double metres = 0;
            if (setup.spacing > 0) {
                j = i + static_cast<std::size_t>(std::round(*l.gradientBase / setup.spacing));
                metres = static_cast<double>(j - i) * setup.spacing;
            } else {
                for (std::size_t k = i + 1; k < n && j == n; ++k)
                    if (twinMetres(setup.km, i, k) >= *l.gradientBase)
                        j = k;
                if (j < n)
                    metres = twinMetres(setup.km, i, j);
            }
            partner[i] = j;
            in[i] = false;
            if (j < n) {
                const double s = (valueAt(j) - valueAt(i)) / metres;
                in[i] = std::fabs(s) > *l.gradientLimit;
                if (in[i])
                    slope[i] = s;
            }
            beyond[i] = std::fabs(slope[i]);
        }
        addRuns(FindingKind::gradient, in, slope, beyond, *l.gradientLimit, unit + "/m", partner);
    }
    if (l.dropoutLength) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !measured[i];
            beyond[i] = 0;
        }
        addRuns(FindingKind::dropout, in, v, beyond, *l.dropoutLength, "m", {});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.firstSample, a.kind) < std::tie(b.firstSample, b.kind);
    });
    return rows;
}

std::vector<std::string> rowTexts(const std::vector<Finding>& rows)
{
    std::vector<std::string> texts;
    for (const Finding& f : rows)
        texts.push_back(findingRow(f));
    return texts;
}

// A channel with plateaus (so that values at the limit and equal peaks
// occur), spikes and missing stretches of every length.
std::vector<double> plateauChannel(std::mt19937& random, std::size_t n)
{
    std::vector<double> v;
    const double levels[] = {-350, -300, -299.5, 0, 150, 300, 300.25, 350, 6200, 5000, 4800, 4799};
    std::uniform_int_distribution<int> level(0, std::size(levels) - 1), length(1, 9), kind(0, 9);
    while (v.size() < n) {
        const int k = kind(random);
        const std::size_t len = static_cast<std::size_t>(length(random)) * (k == 0 ? 7 : 1);
        for (std::size_t i = 0; i < len && v.size() < n; ++i)
            v.push_back(k == 0 || k == 1 ? NaN : levels[level(random)]);
    }
    return v;
}

// The samples measured: none where v has no value, and, as where the filters
// carry values into a gap, `leak` more on each side of every stretch without
// one, and a few single ones.
std::vector<std::uint8_t> leakyMeasured(const std::vector<double>& v, std::size_t leak, std::mt19937& random)
{
    std::vector<std::uint8_t> measured(v.size(), 1);
    std::uniform_int_distribution<int> single(0, 60);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!std::isnan(v[i]))
            continue;
        const std::size_t from = i >= leak ? i - leak : 0;
        for (std::size_t k = from; k <= std::min(v.size() - 1, i + leak); ++k)
            measured[k] = 0;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
        if (single(random) == 0)
            measured[i] = 0;
    return measured;
}

// The limits of the twin test one kind at a time too, so that the quiet
// blocks of each kind are passed over on their own.
std::vector<std::pair<std::string, FindingLimits>> limitSets(const FindingLimits& all)
{
    std::vector<std::pair<std::string, FindingLimits>> sets = {{"every limit", all}};
    const auto only = [&](const char* name, auto keep) {
        FindingLimits l;
        keep(l);
        sets.emplace_back(name, l);
    };
    only("stagger only", [&](FindingLimits& l) { l.staggerLimit = all.staggerLimit; });
    only("height minimum only", [&](FindingLimits& l) { l.heightMin = all.heightMin; });
    only("height maximum only", [&](FindingLimits& l) { l.heightMax = all.heightMax; });
    if (all.dropoutLength)
        only("dropouts only", [&](FindingLimits& l) { l.dropoutLength = all.dropoutLength; });
    if (all.gradientLimit)
        only("gradients only", [&](FindingLimits& l) {
            l.gradientLimit = all.gradientLimit;
            l.gradientBase = all.gradientBase;
        });
    return sets;
}

TEST(FindingsTest, AgreeWithTheTwinForEveryKindOfPositionAndBlocking)
{
    constexpr double ODOMETER_STEP_KM = 1.0 / 4096;
    struct Case
    {
        const char* name;
        int positions; // 0 none, 1 spacing, 2 spacing decreasing, 3 per sample with repeats, 4 per sample falling
    };
    const Case cases[] = {{"no positions", 0}, {"even spacing", 1}, {"against the km", 2},
                          {"odometer", 3}, {"odometer falling", 4}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            std::mt19937 random(seed);
            const std::vector<double> v = plateauChannel(random, 700);
            TwinSetup twin;
            TrackPositions positions;
            if (c.positions == 1 || c.positions == 2) {
                twin.spacing = 0.25;
                positions = TrackPositions::evenlySpaced(0.25, 12.3, c.positions == 2);
                for (std::size_t i = 0; i < v.size(); ++i)
                    twin.km.push_back(c.positions == 2 ? 12.3 - double(i) * 0.25 / 1000.0
                                                       : 12.3 + double(i) * 0.25 / 1000.0);
            } else if (c.positions >= 3) {
                // Steps of 2^-12 km, so that pairs exactly one base apart occur.
                std::uniform_int_distribution<int> step(0, 3);
                double at = 101.5;
                for (std::size_t i = 0; i < v.size(); ++i) {
                    twin.km.push_back(at);
                    at += (c.positions == 3 ? 1 : -1) * step(random) * ODOMETER_STEP_KM;
                }
                positions = TrackPositions::perSample(twin.km);
            }
            FindingLimits all;
            all.staggerLimit = 300;
            all.heightMin = 4800;
            all.heightMax = 6200 - 0.5 * (seed % 2);
            if (positions.known()) {
                all.gradientLimit = 1.0;
                // Bases of whole spacings, 2.5 spacings (rounded to 3) and
                // exactly one spacing.
                all.gradientBase = positions.isPerSample() ? ODOMETER_STEP_KM * 1000 * (2 + seed % 3)
                                                           : 0.25 * (seed % 3 == 0 ? 1 : 1.5 + seed % 3);
                all.dropoutLength = 1.0 * (seed % 3);
            }
            const std::vector<std::uint8_t> measured = leakyMeasured(v, seed % 4, random);
            for (const auto& [setName, limits] : limitSets(all)) {
                twin.limits = limits;
                for (const bool withMask : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) + ", " + setName +
                                 (withMask ? ", measured given" : ""));
                    const std::vector<std::uint8_t> mask = withMask ? measured : std::vector<std::uint8_t>();
                    const std::vector<std::string> expected = rowTexts(twinFindings(v, twin, "mm", mask));
                    if (setName == "every limit") {
                        ASSERT_FALSE(expected.empty());
                    }

                    const Findings whole = findFindings(v, twin.limits, positions, "mm", {}, mask);
                    EXPECT_EQ(rowTexts(whole.rows), expected);
                    // Shared out among parts (threads for long channels), runs
                    // that meet at a boundary are joined again.
                    for (const std::size_t parts : {2, 3, 7, 64}) {
                        SCOPED_TRACE(std::to_string(parts) + " parts");
                        EXPECT_EQ(rowTexts(findFindingsInParts(v, twin.limits, positions, "mm", {}, parts, mask).rows),
                                  expected);
                    }

                    FindingsFinder finder(twin.limits, positions, "mm");
                    std::uniform_int_distribution<std::size_t> blockLength(0, 40);
                    for (std::size_t at = 0; at < v.size();) {
                        const std::size_t len = std::min(blockLength(random), v.size() - at);
                        finder.feed(std::span<const double>(v).subspan(at, len),
                                    withMask ? std::span<const std::uint8_t>(mask).subspan(at, len)
                                             : std::span<const std::uint8_t>());
                        at += len;
                    }
                    EXPECT_EQ(rowTexts(finder.finish().rows), expected);
                }
            }
        }
    }
}

TEST(FindingsTest, QuietBlocksPassOverNothingOfARunEndingOnABlockEdge)
{
    // Runs of one kind at a time, ending just before, on and after the
    // multiples of 16 where the quiet pass looks at a whole block.
    const std::pair<std::size_t, std::size_t> placed[] = {{15, 15}, {17, 31}, {33, 47}, {63, 64},
                                                          {80, 95}, {112, 143}, {159, 160}, {191, 191}};
    struct Kind
    {
        const char* name;
        double quiet, beyond;
        std::function<void(FindingLimits&)> set;
    };
    const Kind kinds[] = {
        {"stagger", 100, -400, [](FindingLimits& l) { l.staggerLimit = 300; }},
        {"height minimum", 5300, 4700, [](FindingLimits& l) { l.heightMin = 4800; }},
        {"height maximum", 5300, 6300, [](FindingLimits& l) { l.heightMax = 6200; }},
        {"dropouts", 5300, NaN, [](FindingLimits& l) { l.dropoutLength = 0.25; }},
        {"gradients", 5300, 5400, [](FindingLimits& l) {
             l.gradientLimit = 100;
             l.gradientBase = 0.25;
         }},
    };
    const TrackPositions positions = TrackPositions::evenlySpaced(0.25, 3);
    TwinSetup twin;
    twin.spacing = 0.25;
    for (std::size_t i = 0; i < 224; ++i)
        twin.km.push_back(3 + double(i) * 0.25 / 1000.0);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<double> v(224, kind.quiet);
        for (const auto& [first, last] : placed)
            for (std::size_t i = first; i <= last; ++i)
                v[i] = kind.beyond;
        twin.limits = {};
        kind.set(twin.limits);
        const std::vector<std::string> expected = rowTexts(twinFindings(v, twin, "mm"));
        // Each placed run is found (a gradient at its edges).
        ASSERT_GE(expected.size(), std::size(placed));
        EXPECT_EQ(rowTexts(findFindings(v, twin.limits, positions, "mm").rows), expected);
        for (const std::size_t block : {1, 7, 16, 17}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            FindingsFinder finder(twin.limits, positions, "mm");
            for (std::size_t at = 0; at < v.size(); at += block)
                finder.feed(std::span<const double>(v).subspan(at, std::min(block, v.size() - at)));
            EXPECT_EQ(rowTexts(finder.finish().rows), expected);
        }
    }
}

TEST(FindingsTest, RowsOfAKnownStretch)
{
    // 0.5 m spacing from km 2: exceedances with a tie on the peak, a value at
    // the limit (no finding), gradients, a dropout long enough and one too short.
    const std::vector<double> v = {0, 301, -305, 305, 300, NaN, 310, 0, 0, 0, NaN, NaN, NaN, NaN, NaN, 0, 0};
    FindingLimits limits;
    limits.staggerLimit = 300;
    limits.gradientLimit = 100; // mm per metre over 1 m: 100 mm between samples two apart
    limits.gradientBase = 1;
    TrackPositions positions = TrackPositions::evenlySpaced(0.5, 2.0);
    applyFindingDefaults(limits, positions);
    EXPECT_EQ(*limits.dropoutLength, DEFAULT_DROPOUT_LENGTH_M);
    limits.dropoutLength = 1.5;
    const Findings findings = findFindings(v, limits, positions, "mm");
    // A run of N samples is N spacings long (one sample over the limit is
    // half a metre here); a gradient covers both samples of its pairs, two
    // apart for the 1 m base.
    EXPECT_EQ(rowTexts(findings.rows),
              (std::vector<std::string>{
                  "gradient,0,2,2,2.001,1.5,-305,2,100,mm/m",
                  "stagger,1,3,2.0005,2.0015,1.5,-305,2.001,300,mm",
                  "gradient,2,4,2.001,2.002,1.5,605,2.001,100,mm/m",
                  "stagger,6,6,2.003,2.003,0.5,310,2.003,300,mm",
                  "gradient,6,8,2.003,2.004,1.5,-310,2.003,100,mm/m",
                  "dropout,10,14,2.005,2.007,2.5,,,1.5,m",
              }));
    EXPECT_EQ(std::string(FINDINGS_HEADER), "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit");

    // Without positions the same stagger runs, the km columns empty.
    FindingLimits staggerOnly;
    staggerOnly.staggerLimit = 300;
    EXPECT_EQ(rowTexts(findFindings(v, staggerOnly, TrackPositions(), "mm").rows),
              (std::vector<std::string>{"stagger,1,3,,,,-305,,300,mm", "stagger,6,6,,,,310,,300,mm"}));
}

TEST(FindingsTest, SupportsAndSpans)
{
    const std::vector<double> v(40, 0.0);
    const std::vector<TurningPoint> points = {{2, -250.5, Minimum}, {12, 260, Maximum}, {32, 0, Minimum}};
    FindingLimits limits;
    limits.spanLimit = 6;
    const Findings findings = findFindings(v, limits, TrackPositions::evenlySpaced(0.5, 1, true), "mm", points);
    std::vector<std::string> supports;
    for (const Support& s : findings.supports)
        supports.push_back(supportRow(s));
    // Spans in whole spacings, without the km's rounding noise.
    EXPECT_EQ(supports, (std::vector<std::string>{"0.999,-250.5,left,,,support", "0.994,260,right,5,0,support",
                                                     "0.984,0,centre,10,0,support"}));
    EXPECT_EQ(rowTexts(findings.rows), (std::vector<std::string>{"span,12,32,0.994,0.984,10,10,0.984,6,m"}));

    // No positions: no supports, and so no spans.
    FindingLimits none;
    EXPECT_TRUE(findFindings(v, none, TrackPositions(), "mm", points).supports.empty());
}

TEST(FindingsTest, SpansOnlyWhereBothSupportsAndTheStretchWereSeen)
{
    // Turning points every 200 samples (50 m at 0.25 m), one 248 apart (62 m,
    // exactly the limit: no finding), one 252 (63 m: a finding); a dropout of
    // 80 samples hides the support at 1200, the filter's turning point at
    // its edge (1239) stands in for it.
    std::vector<double> v(2000, 0.0);
    std::vector<std::uint8_t> measured(v.size(), 1);
    for (std::size_t i = 1160; i < 1240; ++i)
        measured[i] = 0;
    measured[1500] = 0; // one sample: no dropout
    const std::vector<TurningPoint> points = {{0, -300, Minimum},    {200, 300, Maximum},   {448, -300, Minimum},
                                              {700, 300, Maximum},   {1000, -300, Minimum}, {1239, 100, Maximum},
                                              {1400, -300, Minimum}, {1652, 300, Maximum}};
    FindingLimits limits;
    limits.spanLimit = 62;
    const TrackPositions positions = TrackPositions::evenlySpaced(0.25, 1);
    applyFindingDefaults(limits, positions);
    const Findings findings = findFindings(v, limits, positions, "mm", points, measured);
    std::vector<std::string> supports;
    for (const Support& support : findings.supports)
        supports.push_back(supportRow(support));
    EXPECT_EQ(supports, (std::vector<std::string>{
                            "1,-300,left,,,support",
                            "1.05,300,right,50,0,support",
                            "1.112,-300,left,62,0,support",
                            "1.175,300,right,63,0,support",
                            "1.25,-300,left,75,0,support",
                            "1.30975,100,right,59.75,20,dropout_edge",
                            "1.35,-300,left,40.25,0,support",
                            "1.413,300,right,63,0.25,support",
                        }));
    // The spans of 63 and 75 m are findings, and so is the one holding a
    // single sample not measured (no dropout); the spans into and out of the
    // dropout's edge are none.
    EXPECT_EQ(rowTexts(findings.rows), (std::vector<std::string>{
                                           "span,448,700,1.112,1.175,63,63,1.175,62,m",
                                           "span,700,1000,1.175,1.25,75,75,1.25,62,m",
                                           "dropout,1160,1239,1.29,1.30975,20,,,5,m",
                                           "span,1400,1652,1.35,1.413,63,63,1.413,62,m",
                                       }));
}

TEST(FindingsTest, DropoutsAreTheSamplesNotMeasuredWhateverTheFilterCarriesIntoThem)
{
    // A constant height with a gap of N samples at sample 1000, filtered by
    // the height filter (whose windows carry values into each end of the
    // gap): the dropout is exactly the gap, and no height finding starts,
    // ends or peaks in it. The filtered values alone would shorten it by the
    // 11 samples carried into each end.
    const ValueRangeSpecs range{CatenaryOverHeadWireDefaults::minimumDistance,
                                CatenaryOverHeadWireDefaults::maximumDistance};
    std::vector<double> odometer(3000);
    for (std::size_t i = 0; i < odometer.size(); ++i)
        odometer[i] = 20.0 + double(i) * 0.25 / 1000.0;
    for (const std::size_t gap : {1, 11, 12, 23, 24, 80}) {
        std::vector<float> raw(3000, 5300.0f);
        for (std::size_t i = 1000; i < 1000 + gap; ++i)
            raw[i] = std::numeric_limits<float>::quiet_NaN();
        CatenaryOverHeadWireFilter filter(CatenaryOverHeadWireDefaults::minimumDistance,
                                          CatenaryOverHeadWireDefaults::maximumDistance,
                                          CatenaryOverHeadWireDefaults::medianWindowLength,
                                          CatenaryOverHeadWireDefaults::averageWindowLength);
        std::vector<double> filtered;
        filter.filterSignal(raw.data(), raw.size(), filtered, 1);
        const std::vector<std::uint8_t> measured = measuredSamples(raw, range);
        for (const bool perSample : {false, true}) {
            SCOPED_TRACE("gap of " + std::to_string(gap) + (perSample ? ", odometer" : ", spacing"));
            const TrackPositions positions =
                perSample ? TrackPositions::perSample(odometer) : TrackPositions::evenlySpaced(0.25, 20.0);
            FindingLimits limits;
            limits.heightMin = 5301; // every measured sample is too low
            applyFindingDefaults(limits, positions);
            const std::vector<std::string> rows = rowTexts(findFindings(filtered, limits, positions, "mm", {}, measured).rows);
            // At the default 5 m: 20 samples and more are a dropout, which
            // ends the height finding; over a shorter gap it goes on.
            std::vector<std::string> expected;
            if (gap < 20) {
                expected = {"height_low,0,2999,20,20.74975,750,5300,20,5301,mm"};
            } else {
                expected = {"height_low,0,999,20,20.24975,250,5300,20,5301,mm",
                            "dropout,1000," + std::to_string(999 + gap) + ",20.25," +
                                numberForPeople(kmRounded(20.0 + double(999 + gap) * 0.25 / 1000.0)) + "," +
                                numberForPeople(double(gap) * 0.25) + ",,,5,m",
                            "height_low," + std::to_string(1000 + gap) + ",2999," +
                                numberForPeople(kmRounded(20.0 + double(1000 + gap) * 0.25 / 1000.0)) +
                                ",20.74975," + numberForPeople(double(2000 - gap) * 0.25) + ",5300," +
                                numberForPeople(kmRounded(20.0 + double(1000 + gap) * 0.25 / 1000.0)) + ",5301,mm"};
            }
            EXPECT_EQ(rows, expected);
        }
        {
            // Without positions there are no lengths, so no dropouts: every
            // sample not measured ends a run.
            SCOPED_TRACE("gap of " + std::to_string(gap) + ", no positions");
            FindingLimits limits;
            limits.heightMin = 5301;
            EXPECT_EQ(rowTexts(findFindings(filtered, limits, TrackPositions(), "mm", {}, measured).rows),
                      (std::vector<std::string>{"height_low,0,999,,,,5300,,5301,mm",
                                                "height_low," + std::to_string(1000 + gap) + ",2999,,,,5300,,5301,mm"}));
        }
        if (gap == 80) {
            // What the filtered values alone make of it: 11 samples short at each end.
            FindingLimits limits;
            limits.dropoutLength = 5;
            const Findings alone = findFindings(filtered, limits, TrackPositions::evenlySpaced(0.25, 20.0));
            ASSERT_EQ(alone.rows.size(), 1u);
            EXPECT_EQ(alone.rows[0].firstSample, 1011u);
            EXPECT_EQ(alone.rows[0].lastSample, 1068u);
        }
    }
}

TEST(FindingsTest, RejectsBadParametersNamingThem)
{
    const auto spaced = TrackPositions::evenlySpaced(0.25);
    struct Case
    {
        const char* name;
        FindingLimits limits;
        FindingsParameter parameter;
        const char* says;
    };
    auto with = [](auto set) {
        FindingLimits l;
        set(l);
        return l;
    };
    const Case cases[] = {
        {"negative", with([](FindingLimits& l) { l.staggerLimit = -1; }), FindingsParameter::stagger_limit,
         "stagger_limit: must be a finite number, at least 0, not -1"},
        {"nan", with([](FindingLimits& l) { l.heightMax = NaN; }), FindingsParameter::height_max, "not nan"},
        {"infinite", with([](FindingLimits& l) { l.dropoutLength = INFINITY; }), FindingsParameter::dropout_length,
         "not inf"},
        {"min not below max",
         with([](FindingLimits& l) {
             l.heightMin = 6000;
             l.heightMax = 6000;
         }),
         FindingsParameter::height_min, "height_min: 6000 must be below height_max (6000)"},
        {"limit without base", with([](FindingLimits& l) { l.gradientLimit = 2; }), FindingsParameter::gradient_base,
         "is needed with gradient_limit"},
        {"base without limit", with([](FindingLimits& l) { l.gradientBase = 2; }), FindingsParameter::gradient_limit,
         "is needed with gradient_base"},
        {"base of no distance",
         with([](FindingLimits& l) {
             l.gradientLimit = 2;
             l.gradientBase = 0;
         }),
         FindingsParameter::gradient_base, "gradient_base: must be more than 0 m, not 0"},
        {"base below half a sample",
         with([](FindingLimits& l) {
             l.gradientLimit = 2;
             l.gradientBase = 0.12;
         }),
         FindingsParameter::gradient_base, "at least half the sample spacing (0.25 m), not 0.12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FindingsFinder finder(c.limits, spaced);
            ADD_FAILURE() << "accepted";
        } catch (const FindingsParameterError& e) {
            EXPECT_EQ(e.parameter(), c.parameter);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }

    // Lengths need positions; the message names the options the caller's way.
    FindingLimits dropout;
    dropout.dropoutLength = 5;
    try {
        findFindings({}, dropout, TrackPositions());
        ADD_FAILURE() << "accepted";
    } catch (const FindingsParameterError& e) {
        EXPECT_EQ(e.describe([](FindingsParameter p) {
            std::string name = findingsParameterName(p);
            std::replace(name.begin(), name.end(), '_', '-');
            return "--" + name;
        }),
                  "--dropout-length: needs --sample-spacing or --positions: without positions along the track "
                  "there are no metres");
    }

    EXPECT_THROW(TrackPositions::evenlySpaced(0), FindingsParameterError);
    EXPECT_THROW(TrackPositions::evenlySpaced(-1), FindingsParameterError);
    EXPECT_THROW(TrackPositions::evenlySpaced(NaN), FindingsParameterError);
    EXPECT_THROW(TrackPositions::evenlySpaced(INFINITY), FindingsParameterError);
    EXPECT_THROW(TrackPositions::evenlySpaced(1, NaN), FindingsParameterError);
}

TEST(FindingsTest, PositionsPerSampleMustFitTheChannel)
{
    try {
        TrackPositions::perSample({1.0, 1.1, 1.1, 1.05});
        ADD_FAILURE() << "accepted";
    } catch (const FindingsParameterError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "positions: are not monotone: position 3 (counting from 0) is 1.05 km after 1.1 km, against the "
                  "rising positions before it");
    }
    EXPECT_THROW(TrackPositions::perSample({1.0, NaN}), FindingsParameterError);
    EXPECT_NO_THROW(TrackPositions::perSample({3.0, 3.0, 2.5, 2.5}));

    const std::vector<double> three = {0, 0, 0};
    FindingLimits limits;
    // Too few positions: found while feeding; too many: at the end.
    FindingsFinder shortList(limits, TrackPositions::perSample({0.0, 0.001}));
    EXPECT_THROW(shortList.feed(three), FindingsParameterError);
    FindingsFinder longList(limits, TrackPositions::perSample({0.0, 0.001, 0.002, 0.003}));
    longList.feed(three);
    EXPECT_THROW(longList.finish(), FindingsParameterError);
}

TEST(FindingsTest, NumbersReadBackToTheSameDouble)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> km(0, 900);
    for (int k = 0; k < 2000; ++k) {
        const double value = k % 2 ? km(random) : std::ldexp(km(random), -40);
        char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
        char* end = formatShortestValue(text, value);
        double back = 0;
        std::from_chars(text, end, back);
        ASSERT_EQ(back, value) << std::string(text, end);
    }
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    EXPECT_EQ(std::string(text, formatShortestValue(text, 0.1 + 0.2)), "0.30000000000000004");
}

} // namespace

} // namespace railmeas

#include "findings.h"

#include "findingsparts.h"

#include "valuetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

std::vector<Finding> twinFindings(const std::vector<double>& v, const TwinSetup& setup, const std::string& unit)
{
    const std::size_t n = v.size();
    const bool withKm = !setup.km.empty();
    std::vector<Finding> rows;
    const auto addRuns = [&](FindingKind kind, const std::vector<bool>& in, const std::vector<double>& value,
                             const std::vector<double>& beyond, double limit, const std::string& rowUnit) {
        for (std::size_t a = 0; a < n;) {
            if (!in[a]) {
                ++a;
                continue;
            }
            std::size_t b = a;
            while (b + 1 < n && in[b + 1])
                ++b;
            std::size_t peakAt = a;
            for (std::size_t k = a; k <= b; ++k)
                if (beyond[k] > beyond[peakAt])
                    peakAt = k;
            Finding f;
            f.kind = kind;
            f.firstSample = a;
            f.lastSample = b;
            f.startKm = withKm ? setup.km[a] : NaN;
            f.endKm = withKm ? setup.km[b] : NaN;
            f.lengthM = withKm ? twinMetres(setup.km, a, b) : NaN;
            f.peak = kind == FindingKind::dropout ? NaN : value[peakAt];
            f.peakKm = withKm && kind != FindingKind::dropout ? setup.km[peakAt] : NaN;
            f.limit = limit;
            f.unit = rowUnit;
            if (kind != FindingKind::dropout || f.lengthM >= limit)
                rows.push_back(f);
            a = b + 1;
        }
    };
    const FindingLimits& l = setup.limits;
    std::vector<bool> in(n);
    std::vector<double> beyond(n);
    if (l.staggerLimit) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !std::isnan(v[i]) && std::fabs(v[i]) > *l.staggerLimit;
            beyond[i] = std::fabs(v[i]);
        }
        addRuns(FindingKind::stagger, in, v, beyond, *l.staggerLimit, unit);
    }
    if (l.heightMin) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !std::isnan(v[i]) && v[i] < *l.heightMin;
            beyond[i] = -v[i];
        }
        addRuns(FindingKind::height_low, in, v, beyond, *l.heightMin, unit);
    }
    if (l.heightMax) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = !std::isnan(v[i]) && v[i] > *l.heightMax;
            beyond[i] = v[i];
        }
        addRuns(FindingKind::height_high, in, v, beyond, *l.heightMax, unit);
    }
    if (l.gradientLimit) {
        std::vector<double> slope(n, NaN);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = n;
            if (setup.spacing > 0) {
                j = i + static_cast<std::size_t>(std::round(*l.gradientBase / setup.spacing));
            } else {
                for (std::size_t k = i + 1; k < n && j == n; ++k)
                    if (twinMetres(setup.km, i, k) >= *l.gradientBase)
                        j = k;
            }
            in[i] = j < n && !std::isnan(v[i]) && !std::isnan(v[j]) &&
                    std::fabs(v[j] - v[i]) > *l.gradientLimit * *l.gradientBase;
            if (in[i])
                slope[i] = (v[j] - v[i]) / *l.gradientBase;
            beyond[i] = std::fabs(slope[i]);
        }
        addRuns(FindingKind::gradient, in, slope, beyond, *l.gradientLimit, unit + "/m");
    }
    if (l.dropoutLength) {
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = std::isnan(v[i]);
            beyond[i] = 0;
        }
        addRuns(FindingKind::dropout, in, v, beyond, *l.dropoutLength, "m");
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
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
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
            twin.limits.staggerLimit = 300;
            twin.limits.heightMin = 4800;
            twin.limits.heightMax = 6200 - 0.5 * (seed % 2);
            if (positions.known()) {
                twin.limits.gradientLimit = 1.0;
                twin.limits.gradientBase = positions.isPerSample() ? ODOMETER_STEP_KM * 1000 * (2 + seed % 3)
                                                                   : 0.5 + 0.25 * (seed % 3);
                twin.limits.dropoutLength = 1.0 * (seed % 3);
            }
            const std::vector<std::string> expected = rowTexts(twinFindings(v, twin, "mm"));
            ASSERT_FALSE(expected.empty());

            const Findings whole = findFindings(v, twin.limits, positions, "mm");
            EXPECT_EQ(rowTexts(whole.rows), expected);
            // Shared out among parts (threads for long channels), runs that
            // meet at a boundary are joined again.
            for (const std::size_t parts : {2, 3, 7, 64}) {
                SCOPED_TRACE(std::to_string(parts) + " parts");
                EXPECT_EQ(rowTexts(findFindingsInParts(v, twin.limits, positions, "mm", {}, parts).rows), expected);
            }

            FindingsFinder finder(twin.limits, positions, "mm");
            std::uniform_int_distribution<std::size_t> blockLength(0, 40);
            for (std::size_t at = 0; at < v.size();) {
                const std::size_t len = std::min(blockLength(random), v.size() - at);
                finder.feed(std::span<const double>(v).subspan(at, len));
                at += len;
            }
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
    // Lengths are taken from the km as written, |end_km - start_km| * 1000,
    // so that a reader of the file gets the very same doubles.
    EXPECT_EQ(rowTexts(findings.rows),
              (std::vector<std::string>{
                  "gradient,0,0,2,2,0,-305,2,100,mm/m",
                  "stagger,1,3,2.0005,2.0015,0.9999999999998899,-305,2.001,300,mm",
                  "gradient,2,2,2.001,2.001,0,605,2.001,100,mm/m",
                  "stagger,6,6,2.003,2.003,0,310,2.003,300,mm",
                  "gradient,6,6,2.003,2.003,0,-310,2.003,100,mm/m",
                  "dropout,10,14,2.005,2.007,2.000000000000224,,,1.5,m",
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
    EXPECT_EQ(supports, (std::vector<std::string>{"0.999,-250.5,left,", "0.994,260,right,5.000000000000004",
                                                     "0.984,0,centre,10.000000000000009"}));
    EXPECT_EQ(rowTexts(findings.rows), (std::vector<std::string>{"span,12,32,0.994,0.984,10.000000000000009,10.000000000000009,0.984,6,m"}));

    // No positions: no supports, and so no spans.
    FindingLimits none;
    EXPECT_TRUE(findFindings(v, none, TrackPositions(), "mm", points).supports.empty());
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

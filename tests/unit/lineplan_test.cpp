#include "lineplan.h"

#include "findings.h"
#include "linerun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

namespace {

using testing::LinePlanSettings;
using testing::LineRun;
using testing::LineRunSettings;
using testing::makeLinePlan;
using testing::makeLineRun;
using testing::measureRun;

// ---------------------------------------------------------------- reading

TEST(LinePlanTest, ReadsSupportsDesignAndExtraColumnsInEitherOrder)
{
    const LinePlan plan = parseLinePlan("\xEF\xBB\xBF"
                                        "km, support ,note,stagger,height\r\n"
                                        "70.05,70/1,portal,-300,5500\r\n"
                                        "\r\n"
                                        " 70.104 ,\"70/2\",,250,\r\n"
                                        "70.16,70/3,\"a, b\",,5480");
    ASSERT_EQ(plan.supports.size(), 3u);
    EXPECT_FALSE(plan.fallingKm);
    EXPECT_TRUE(plan.hasStagger);
    EXPECT_TRUE(plan.hasHeight);
    EXPECT_EQ(plan.extraColumns, std::vector<std::string>{"note"});
    EXPECT_EQ(plan.supports[1].name, "70/2");
    EXPECT_EQ(plan.supports[1].km, 70.104);
    EXPECT_EQ(plan.supports[1].stagger, 250.0);
    EXPECT_TRUE(std::isnan(plan.supports[1].height));
    EXPECT_TRUE(std::isnan(plan.supports[2].stagger));
    EXPECT_EQ(plan.supports[2].extra, std::vector<std::string>{"a, b"});

    const LinePlan falling = parseLinePlan("support,km\n9/3,9.2\n9/2,9.15\n9/1,9.1\n");
    EXPECT_TRUE(falling.fallingKm);
    EXPECT_FALSE(falling.hasStagger);
}

TEST(LinePlanTest, RefusesAFaultyPlanNamingTheLineAndSupport)
{
    struct Case
    {
        const char* text;
        std::size_t line;
        const char* says;
    };
    const Case cases[] = {
        {"", 0, "the plan is empty"},
        {"support,km\n", 0, "no supports"},
        {"name,km\n1,2\n", 1, "no support column"},
        {"support,km,km\n", 1, "named twice in the header"},
        {"support,km\n1/1,1.0\n1/2\n", 3, "line 3 (support \"1/2\"): 1 fields where the header has 2"},
        {"support,km\n,1.0\n", 2, "the support has no name"},
        {"support,km\n1/1,1.0\n1/2,1.1\n1/1,1.2\n", 4, "named twice in the plan"},
        {"support,km\n1/1,1,0\n", 2, "3 fields"},
        {"support,km\n1/1,abc\n", 2, "km \"abc\" is not a finite number"},
        {"support,km\n1/1,inf\n", 2, "not a finite number"},
        {"support,km,stagger\n1/1,1.0,-3OO\n", 2, "design stagger \"-3OO\""},
        {"support,km\n1/1,1.0\n1/2,1.1\n1/3,1.05\n", 4, "turns back"},
        {"support,km\n1/1,1.0\n1/2,1.0\n", 3, "is the km of the support before it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseLinePlan(c.text);
            ADD_FAILURE() << "taken";
        } catch (const LinePlanError& error) {
            EXPECT_EQ(error.line(), c.line);
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(LinePlanTest, FingerprintFollowsTheSupportsNotTheFilesSpelling)
{
    const LinePlan plan = parseLinePlan("support,km,stagger\n1/1,1.05,-300\n1/2,1.1,300\n");
    EXPECT_EQ(plan.fingerprint().size(), 16u);
    EXPECT_EQ(plan.fingerprint(),
              parseLinePlan("note,\"support\",km,stagger\r\nx,1/1,1.050,-300.0\r\ny,1/2,1.1,3e2\r\n").fingerprint());
    EXPECT_NE(plan.fingerprint(), parseLinePlan("support,km,stagger\n1/1,1.05,-300\n1/2,1.1,310\n").fingerprint());
    EXPECT_NE(plan.fingerprint(), parseLinePlan("support,km,stagger\n1/1,1.05,-300\n1/3,1.1,300\n").fingerprint());
    EXPECT_NE(plan.fingerprint(), parseLinePlan("support,km\n1/1,1.05\n1/2,1.1\n").fingerprint());
}

TEST(LinePlanTest, SupportAtOrBeforeFollowsTheLineOrder)
{
    const LinePlan rising = parseLinePlan("support,km\na,1.0\nb,1.1\nc,1.2\n");
    const LinePlan falling = parseLinePlan("support,km\nc,1.2\nb,1.1\na,1.0\n");
    EXPECT_EQ(planSupportAtOrBefore(rising, 0.99), NO_INDEX);
    EXPECT_EQ(planSupportAtOrBefore(rising, 1.1), 1u);
    EXPECT_EQ(planSupportAtOrBefore(rising, 1.15), 1u);
    EXPECT_EQ(planSupportAtOrBefore(rising, 5.0), 2u);
    EXPECT_EQ(planSupportAtOrBefore(falling, 1.25), NO_INDEX);
    EXPECT_EQ(planSupportAtOrBefore(falling, 1.1), 1u); // "b"
    EXPECT_EQ(planSupportAtOrBefore(falling, 1.05), 1u);
    EXPECT_EQ(planSupportAtOrBefore(falling, 0.5), 2u);
}

TEST(KmCorrectionTest, PiecewiseBetweenMatchesAndScaledBeyondThem)
{
    // The run counts 1 % long and starts 10 m ahead; one match off by 1 m.
    const KmCorrection c({1.010, 1.111, 1.213, 1.313}, {1.0, 1.1, 1.2, 1.3});
    EXPECT_DOUBLE_EQ(c.planKm(1.111), 1.1);
    EXPECT_NEAR(c.planKm(1.162), 1.15, 1e-12);
    // Beyond the ends: the scale of the matched spans, not one unit per unit.
    EXPECT_NEAR(c.planKm(1.414), 1.3 + 0.101 * (0.3 / 0.303), 1e-12);
    EXPECT_NEAR(c.planKm(0.909), 1.0 - 0.101 * (0.3 / 0.303), 1e-12);
    for (double km : {0.9, 1.05, 1.25, 1.4})
        EXPECT_NEAR(c.runKm(c.planKm(km)), km, 1e-12);
    // Against the km: both falling.
    const KmCorrection back({5.0, 4.9}, {2.0, 2.1});
    EXPECT_NEAR(back.planKm(4.95), 2.05, 1e-12);
    EXPECT_NEAR(back.planKm(5.1), 1.9, 1e-12);
    EXPECT_TRUE(KmCorrection().identity());
    EXPECT_EQ(KmCorrection().planKm(3.5), 3.5);
}

TEST(KmCorrectionTest, SweepAlongTheSamplesGivesPlanKmOfEach)
{
    // Samples before, on, between and past the knots, either way along the
    // km, a standing train (equal km) included.
    const KmCorrection rising({1.010, 1.111, 1.213, 1.313}, {1.0, 1.1, 1.2, 1.3});
    const KmCorrection falling({5.0, 4.9, 4.8}, {2.0, 2.1, 2.2});
    const KmCorrection one({1.0}, {3.0});
    const KmCorrection none;
    std::vector<double> standing = {1.0, 1.010, 1.010, 1.111, 1.3, 1.313, 1.313, 1.5};
    const struct
    {
        const KmCorrection& correction;
        TrackPositions positions;
        std::size_t samples;
    } cases[] = {
        {rising, TrackPositions::evenlySpaced(0.25, 0.98), 1700},
        {falling, TrackPositions::evenlySpaced(0.3, 5.05, true), 1000},
        {one, TrackPositions::evenlySpaced(1.0, 0.9), 300},
        {none, TrackPositions::evenlySpaced(1.0, 0.9), 30},
        {rising, TrackPositions::perSample(standing), standing.size()},
    };
    for (const auto& c : cases) {
        const std::vector<double> swept = c.correction.planKmAlong(c.positions, c.samples);
        ASSERT_EQ(swept.size(), c.samples);
        for (std::size_t i = 0; i < c.samples; ++i)
            ASSERT_EQ(swept[i], c.correction.planKm(c.positions.km(i))) << i;
    }
}

// ---------------------------------------------------------------- matching

// How a match went against the run's truth.
struct Score
{
    std::size_t measured = 0; // turning points at a support (not at a gap's edge)
    std::size_t right = 0;
    std::size_t wrong = 0;
};

// The plan support a turning point belongs to: the one nearest to its
// sample's true km, when within 10 m.
std::size_t trueSupportOf(const LinePlan& plan, const LineRun& run, const MeasuredSupport& m)
{
    const double km = run.truePlanKm(m.sample);
    std::size_t best = NO_INDEX;
    double bestM = 10.0;
    for (std::size_t k = 0; k < plan.supports.size(); ++k) {
        const double d = std::fabs(plan.supports[k].km - km) * 1000.0;
        if (d < bestM) {
            bestM = d;
            best = k;
        }
    }
    return best;
}

Score score(const LinePlan& plan, const LineRun& run, const MeasuredRun& measured, const SupportMatch& match)
{
    Score s;
    for (const SupportRow& row : match.rows) {
        if (row.measured == NO_INDEX)
            continue;
        const MeasuredSupport& m = measured.supports[row.measured];
        const std::size_t truth = trueSupportOf(plan, run, m);
        if (truth != NO_INDEX && !m.atDropoutEdge)
            ++s.measured;
        if (row.status == SupportStatus::matched)
            ++(row.plan == truth ? s.right : s.wrong);
    }
    return s;
}

std::vector<std::size_t> withStatus(const SupportMatch& match, SupportStatus status)
{
    std::vector<std::size_t> out;
    for (const SupportRow& row : match.rows)
        if (row.status == status)
            out.push_back(row.plan);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SupportMatchTest, MatchesThroughDriftGapsAndFaults)
{
    const LinePlan plan = makeLinePlan({});
    LineRunSettings settings;
    settings.hidden = {40, 150, 260};
    settings.withoutTurningPoint = {200};
    settings.builtOff = {{20, 60}, {77, -60}, {123, 60}, {222, -60}, {281, 60}};
    settings.exceedances = {{100, 20.0, 3.0, 450.0}};
    const LineRun run = makeLineRun(plan, settings);
    const MeasuredRun measured = measureRun(run);
    const SupportMatch match = matchSupports(plan, measured);

    const Score s = score(plan, run, measured, match);
    EXPECT_GE(s.right, static_cast<std::size_t>(std::ceil(0.97 * static_cast<double>(s.measured))));
    EXPECT_EQ(s.wrong, 0u);
    EXPECT_TRUE(match.belongs);
    EXPECT_EQ(withStatus(match, SupportStatus::unseen), (std::vector<std::size_t>{40, 150, 260}));
    // The wire runs straight through 200, so one of its neighbours loses its
    // turning point too: the straight stretch turns at one end only.
    const std::vector<std::size_t> missing = withStatus(match, SupportStatus::missing);
    EXPECT_NE(std::find(missing.begin(), missing.end(), 200u), missing.end());
    for (std::size_t k : missing)
        EXPECT_TRUE(k >= 199 && k <= 201) << k;
    // The exceedance's two turning points are extras, matched to nothing.
    EXPECT_GE(match.extra, 2u);
    EXPECT_EQ(match.matched + match.unseen + match.missing, plan.supports.size());

    // Exactly the supports built off the design depart from it by more than 30 mm.
    std::vector<std::size_t> off;
    for (const SupportRow& row : match.rows)
        if (row.status == SupportStatus::matched &&
            std::fabs(measured.supports[row.measured].stagger - plan.supports[row.plan].stagger) > 30.0)
            off.push_back(row.plan);
    EXPECT_EQ(off, (std::vector<std::size_t>{20, 77, 123, 222, 281}));

    // The run's km carry the drift: at the far end ~ 0.3 % of 16 km.
    EXPECT_GT(match.largestCorrectionM, 30.0);

    // The exceedance, found on the filtered run, lies in plan km where it was planted.
    std::vector<double> filtered;
    CatenaryStaggerFilter filter(500, 100, 3, 10);
    filter.filterSignal(run.samples.data(), run.samples.size(), filtered);
    FindingLimits limits;
    limits.staggerLimit = 420.0;
    const Findings found = findFindings(filtered, limits, TrackPositions::evenlySpaced(run.spacingM, run.startKm));
    std::size_t exceedances = 0;
    const double plantedKm = plan.supports[100].km + 0.020;
    for (const Finding& f : found.rows) {
        if (f.kind != FindingKind::stagger)
            continue;
        ++exceedances;
        const double startKm = match.correction.planKm(f.startKm);
        const double endKm = match.correction.planKm(f.endKm);
        EXPECT_NEAR(startKm, plantedKm, 0.002);
        EXPECT_NEAR(endKm, plantedKm + 0.003, 0.002);
        EXPECT_EQ(planSupportAtOrBefore(plan, startKm), 100u);
    }
    EXPECT_EQ(exceedances, 1u);
}

TEST(SupportMatchTest, HoldsUnderWorseDriftsStartsAndDirections)
{
    struct Case
    {
        const char* name;
        double drift;
        double startErrorM;
        bool planFalling;
        bool runFalling;
        std::size_t supports = 300;
        double spacingM = 0.25;
    };
    const Case cases[] = {
        {"1 % long", 0.01, 4.0, false, false},
        {"1 % short", -0.01, -4.0, false, false},
        {"start 25 m off", 0.003, 25.0, false, false},
        {"start 25 m behind, 0.5 %", 0.005, -25.0, false, false},
        {"run against falling km", 0.006, 10.0, false, true},
        {"plan falling, run with it", 0.01, 25.0, true, true},
        {"plan falling, run against it", 0.003, -20.0, true, false},
        // The run's km end 22 km beyond the plan's: the drift outgrows any
        // reach, and the matched path must not give way to one that leaves
        // the turning points beyond the plan's end unmatched.
        {"1 % long over 40000 supports", 0.01, 4.0, false, false, 40000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinePlanSettings planSettings;
        planSettings.fallingKm = c.planFalling;
        planSettings.seed = 5;
        planSettings.supports = c.supports;
        const LinePlan plan = makeLinePlan(planSettings);
        LineRunSettings settings;
        settings.drift = c.drift;
        settings.startErrorM = c.startErrorM;
        settings.fallingKm = c.runFalling;
        settings.spacingM = c.spacingM;
        settings.hidden = {10, 11, 150};
        settings.builtOff = {{30, 60}};
        settings.exceedances = {{60, 25.0, 2.0, -460.0}};
        settings.seed = 9;
        const LineRun run = makeLineRun(plan, settings);
        const MeasuredRun measured = measureRun(run);
        const SupportMatch match = matchSupports(plan, measured);
        const Score s = score(plan, run, measured, match);
        EXPECT_GE(s.right, static_cast<std::size_t>(std::ceil(0.97 * static_cast<double>(s.measured))));
        EXPECT_EQ(s.wrong, 0u);
        EXPECT_TRUE(match.belongs);
        EXPECT_EQ(withStatus(match, SupportStatus::unseen), (std::vector<std::size_t>{10, 11, 150}));
        // Rows come in run order.
        for (std::size_t k = 1; k < match.rows.size(); ++k)
            EXPECT_TRUE(c.runFalling ? match.rows[k].recordedKm <= match.rows[k - 1].recordedKm
                                     : match.rows[k].recordedKm >= match.rows[k - 1].recordedKm);
        // Every support's corrected km is within a metre of the truth.
        for (std::size_t k = 0; k < plan.supports.size(); ++k) {
            const double recorded = run.recordedKm(run.supportSample[k]);
            EXPECT_NEAR(match.correction.planKm(recorded), plan.supports[k].km, 0.001 + c.spacingM / 1000.0)
                << plan.supports[k].name;
        }
    }
}

TEST(SupportMatchTest, MatchDistanceBoundsASupportOffItsPlace)
{
    // One turning point 6 m along the track from its support (after the
    // drift is taken out): within the default 10 m it is that support's,
    // beyond a 3 m bound it is an extra turning point and the support missing.
    const LinePlan plan = makeLinePlan({});
    const LineRun run = makeLineRun(plan, {});
    MeasuredRun measured = measureRun(run);
    std::size_t moved = NO_INDEX;
    for (std::size_t k = 0; k < measured.supports.size(); ++k)
        if (trueSupportOf(plan, run, measured.supports[k]) == 120)
            moved = k;
    ASSERT_NE(moved, NO_INDEX);
    measured.supports[moved].km += 0.006;
    for (const auto& [distance, status] :
         {std::pair{10.0, SupportStatus::matched}, std::pair{3.0, SupportStatus::missing}}) {
        SupportMatchOptions options;
        options.matchDistanceM = distance;
        const SupportMatch match = matchSupports(plan, measured, options);
        const auto row = std::find_if(match.rows.begin(), match.rows.end(),
                                      [](const SupportRow& r) { return r.plan == 120; });
        ASSERT_NE(row, match.rows.end());
        EXPECT_EQ(row->status, status) << distance;
        EXPECT_EQ(match.missing, status == SupportStatus::missing ? 1u : 0u) << distance;
    }
}

TEST(SupportMatchTest, APlanOfAnotherLineDoesNotBelong)
{
    const LinePlan own = makeLinePlan({});
    LineRunSettings settings;
    settings.hidden = {40};
    const MeasuredRun measured = measureRun(makeLineRun(own, settings));
    LinePlanSettings otherSettings;
    otherSettings.seed = 2;
    for (const LinePlan& other : {makeLinePlan(otherSettings),
                                  // Far away along the line: nothing in reach.
                                  makeLinePlan({300, 120.0})}) {
        const SupportMatch match = matchSupports(other, measured);
        EXPECT_FALSE(match.belongs);
        EXPECT_LT(match.matched, measured.supports.size() / 2);
    }
    EXPECT_TRUE(matchSupports(own, measured).belongs);
}

// ---------------------------------------------------------------- findings along the plan

// A run's findings as the tool makes them along the plan: the stagger
// filtered with the default parameters, its turning points the supports.
struct AlongPlan
{
    Findings found;
    LineFindings line;
};

AlongPlan findingsAlongPlan(const LinePlan& plan, const LineRun& run, FindingLimits limits)
{
    CatenaryStaggerFilter filter(CatenaryStaggerDefaults::maximumDistance, CatenaryStaggerDefaults::insensitivityRange,
                                 CatenaryStaggerDefaults::medianWindowLength,
                                 CatenaryStaggerDefaults::averageWindowLength);
    std::vector<double> filtered;
    filter.filterSignal(run.samples.data(), run.samples.size(), filtered);
    std::vector<std::uint8_t> measured(run.samples.size());
    for (std::size_t i = 0; i < measured.size(); ++i)
        measured[i] = !std::isnan(run.samples[i]);
    const TrackPositions positions = TrackPositions::evenlySpaced(run.spacingM, run.startKm, run.decreasingKm);
    applyFindingDefaults(limits, positions);
    AlongPlan out;
    out.found = findFindings(filtered, limits, positions, "mm", filter.turningPoints(), measured);
    out.line = placeFindingsOnPlan(plan, out.found, filtered, limits, filter.turningPoints(), positions, measured, {},
                                   {}, "mm");
    return out;
}

// A span finding as two nights along one plan both write it.
struct SpanSeen
{
    double startKm, endKm, lengthM;
    bool operator==(const SpanSeen&) const = default;
};

void PrintTo(const SpanSeen& s, std::ostream* out)
{
    *out << s.startKm << ".." << s.endKm << " km " << s.lengthM << " m";
}

std::vector<SpanSeen> spansOf(const Findings& found)
{
    std::vector<SpanSeen> spans;
    for (const Finding& f : found.rows)
        if (f.kind == FindingKind::span)
            spans.push_back({kmRounded(f.startKm), kmRounded(f.endKm), metresRounded(f.lengthM)});
    return spans;
}

TEST(LineFindingsTest, LengthsAndSpansAreInThePlansMetresWhateverTheOdometer)
{
    LinePlanSettings planSettings;
    planSettings.supports = 80;
    const LinePlan plan = makeLinePlan(planSettings);
    // Plan spans between the two nights' odometer spans: 0.3 % long and
    // 0.5 % short take a 61.5 m span for 61.68 m and 61.19 m.
    const double limitM = 61.5;
    FindingLimits limits;
    limits.staggerLimit = 400.0;
    limits.spanLimit = limitM;
    struct Night
    {
        double drift, startErrorM;
        std::uint64_t seed;
    };
    std::vector<std::vector<SpanSeen>> nights;
    for (const Night night : {Night{0.003, 4.0, 1}, Night{-0.005, -7.0, 2}}) {
        SCOPED_TRACE(night.drift);
        LineRunSettings settings;
        settings.drift = night.drift;
        settings.startErrorM = night.startErrorM;
        settings.seed = night.seed;
        settings.hidden = {30};
        settings.exceedances = {{50, 20.0, 3.0, 450.0}};
        const LineRun run = makeLineRun(plan, settings);
        const AlongPlan along = findingsAlongPlan(plan, run, limits);
        ASSERT_TRUE(along.line.placed);

        // Every length is the plan's distance of its ends: a run of N
        // samples N plan spacings, a span from support to support.
        std::size_t kinds[3] = {};
        for (const Finding& f : along.found.rows) {
            const double between = std::fabs(f.endKm - f.startKm) * 1000.0;
            if (f.kind == FindingKind::span) {
                EXPECT_NEAR(f.lengthM, between, 1e-6);
                ++kinds[0];
            } else if (f.kind == FindingKind::stagger || f.kind == FindingKind::dropout) {
                EXPECT_NEAR(f.lengthM, between + run.trueSpacingM, 0.001) << findingKindName(f.kind);
                ++kinds[f.kind == FindingKind::stagger ? 1 : 2];
            }
        }
        EXPECT_EQ(kinds[1], 1u);
        EXPECT_EQ(kinds[2], 1u);
        // The supports' track not measured adds up to the dropout, in the same metres.
        double unmeasuredM = 0.0, dropoutM = 0.0;
        for (const Support& t : along.found.supports)
            unmeasuredM += std::isnan(t.unmeasuredM) ? 0.0 : t.unmeasuredM;
        for (const Finding& f : along.found.rows)
            dropoutM += f.kind == FindingKind::dropout ? f.lengthM : 0.0;
        EXPECT_NEAR(unmeasuredM, dropoutM, 1e-6);

        // The span findings are the plan's spans beyond the limit, as the
        // supports file has them, between supports seen on both sides.
        std::vector<SpanSeen> planSpans;
        const std::vector<LineSupport>& rows = along.line.supports;
        for (std::size_t k = 1; k < rows.size(); ++k)
            if (rows[k].row.status == SupportStatus::matched && rows[k - 1].row.status == SupportStatus::matched &&
                metresRounded(rows[k].spanM) > limitM)
                planSpans.push_back({kmRounded(rows[k - 1].row.km), kmRounded(rows[k].row.km), metresRounded(rows[k].spanM)});
        ASSERT_GE(planSpans.size(), 3u);
        EXPECT_EQ(spansOf(along.found), planSpans);
        nights.push_back(spansOf(along.found));
    }
    EXPECT_EQ(nights[0], nights[1]);
}

TEST(SupportMatchTest, RefusesABadMatchDistanceAndRunKm)
{
    const LinePlan plan = makeLinePlan({});
    MeasuredRun run;
    run.lastKm = 1.0;
    for (double d : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        SupportMatchOptions options;
        options.matchDistanceM = d;
        EXPECT_THROW(matchSupports(plan, run, options), std::invalid_argument);
    }
    run.supports.push_back({5, std::nan(""), 300, false});
    EXPECT_THROW(matchSupports(plan, run), std::invalid_argument);
    // No turning points: every support the run covers is missing or unseen.
    MeasuredRun empty;
    empty.firstKm = 70.0;
    empty.lastKm = 70.5;
    const SupportMatch none = matchSupports(plan, empty);
    EXPECT_EQ(none.matched, 0u);
    EXPECT_FALSE(none.belongs);
    EXPECT_GT(none.missing, 5u);
}

} // namespace

} // namespace railmeas

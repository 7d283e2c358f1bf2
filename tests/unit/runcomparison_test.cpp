#include "runcomparison.h"

#include "catenaryfilter.h"
#include "findings.h"
#include "lineplan.h"
#include "linerun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace railmeas;

namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();

SupportReading at(const std::string& name, double km, double stagger, double height = NA)
{
    return {name, km, stagger, height};
}

// The rows' support names, in order.
std::vector<std::string> names(const SupportComparison& c)
{
    std::vector<std::string> out;
    for (const SupportChange& row : c.rows)
        out.push_back(row.support);
    return out;
}

} // namespace

TEST(RunComparisonTest, SupportsMatchedByNameWhateverTheRunsMeasured)
{
    // The later run went the other way, measured 70/3 where the earlier one
    // had a dropout, and lost 70/2 itself; an extra turning point (no name)
    // and a support neither run measured are left out.
    const std::vector<SupportReading> earlier = {
        at("70/1", 70.05, -300), at("70/2", 70.1, 250), at("70/3", 70.15, NA), at("70/4", 70.2, 200),
        at("", 70.21, 90), at("70/5", 70.25, NA)};
    const std::vector<SupportReading> later = {
        at("70/5", 70.25, NA), at("70/4", 70.2, 260), at("70/3", 70.15, -280), at("", 70.12, 10),
        at("70/2", 70.1, NA), at("70/1", 70.05, -301.5)};
    const SupportComparison c = compareSupports(earlier, later, false, {.stagger = 30.0, .height = {}});
    EXPECT_EQ(names(c), (std::vector<std::string>{"70/4", "70/3", "70/2", "70/1"}));
    ASSERT_EQ(c.rows.size(), 4u);
    EXPECT_EQ(c.rows[0].presence, SupportPresence::both);
    EXPECT_DOUBLE_EQ(c.rows[0].staggerChange, 60.0);
    EXPECT_EQ(c.rows[1].presence, SupportPresence::later_only);
    EXPECT_TRUE(std::isnan(c.rows[1].staggerEarlier));
    EXPECT_TRUE(std::isnan(c.rows[1].staggerChange));
    EXPECT_EQ(c.rows[2].presence, SupportPresence::earlier_only);
    EXPECT_EQ(c.rows[2].staggerEarlier, 250);
    EXPECT_DOUBLE_EQ(c.rows[3].staggerChange, -1.5);
    EXPECT_TRUE(std::isnan(c.rows[3].heightChange));
    EXPECT_FALSE(c.height);

    // Only 70/4 is beyond 30; its next support along the later run's line is 70/3.
    ASSERT_EQ(c.findings.size(), 1u);
    EXPECT_EQ(c.findings[0].kind, ChangeKind::stagger_change);
    EXPECT_EQ(c.findings[0].support, "70/4");
    EXPECT_EQ(c.findings[0].supportAfter, "70/3");
    EXPECT_DOUBLE_EQ(c.findings[0].change, 60.0);
    EXPECT_EQ(c.findings[0].limit, 30.0);
    EXPECT_EQ(c.findings[0].km, 70.2);
}

TEST(RunComparisonTest, HeightsComparedAndFlaggedBeside)
{
    const std::vector<SupportReading> earlier = {at("1", 1.0, 100, 5300), at("2", 1.05, -100, 5310),
                                                 at("3", 1.1, 100, 5320)};
    const std::vector<SupportReading> later = {at("1", 1.0, 100, 5340), at("2", 1.05, -150, 5310),
                                               at("3", 1.1, NA, 5300)};
    const SupportComparison c = compareSupports(earlier, later, true, {.stagger = 40.0, .height = 30.0});
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_TRUE(c.height);
    // A support with a height but no stagger is still measured when heights count.
    EXPECT_EQ(c.rows[2].presence, SupportPresence::both);
    EXPECT_TRUE(std::isnan(c.rows[2].staggerChange));
    EXPECT_EQ(c.rows[2].heightChange, -20);
    ASSERT_EQ(c.findings.size(), 2u);
    EXPECT_EQ(c.findings[0].kind, ChangeKind::height_change);
    EXPECT_EQ(c.findings[0].support, "1");
    EXPECT_EQ(c.findings[0].supportAfter, "2");
    EXPECT_EQ(c.findings[1].kind, ChangeKind::stagger_change);
    EXPECT_EQ(c.findings[1].support, "2");

    // The change exactly at the limit is not beyond it; the last support has no next one.
    const SupportComparison atLimit = compareSupports(earlier, later, true, {.stagger = 50.0, .height = 20.0});
    ASSERT_EQ(atLimit.findings.size(), 1u);
    EXPECT_EQ(atLimit.findings[0].support, "1");
    const SupportComparison last = compareSupports(earlier, later, true, {.stagger = {}, .height = 19.0});
    ASSERT_EQ(last.findings.size(), 2u);
    EXPECT_EQ(last.findings[1].support, "3");
    EXPECT_EQ(last.findings[1].supportAfter, "");
}

TEST(RunComparisonTest, RefusesRunsThatDoNotShareAPlan)
{
    const std::vector<SupportReading> earlier = {at("1", 1.0, 100), at("2", 1.05, -100)};
    const std::vector<SupportReading> moved = {at("1", 1.0, 100), at("2", 1.06, -100)};
    const std::vector<SupportReading> twice = {at("1", 1.0, 100), at("1", 1.05, -100)};
    try {
        compareSupports(earlier, moved, false);
        FAIL() << "a support at another km was taken";
    } catch (const ComparisonError& e) {
        EXPECT_NE(std::string(e.what()).find("'2'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("not made with the same line plan"), std::string::npos) << e.what();
    }
    try {
        compareSupports(twice, earlier, false);
        FAIL() << "a support named twice was taken";
    } catch (const ComparisonError& e) {
        EXPECT_NE(std::string(e.what()).find("earlier run names the support '1' twice"), std::string::npos)
            << e.what();
    }
    for (const double bad : {-1.0, NA, std::numeric_limits<double>::infinity()})
        EXPECT_THROW(compareSupports(earlier, earlier, false, {.stagger = bad, .height = {}}), ParameterError);
    const ParameterName option[] = {{STAGGER_CHANGE_LIMIT, "--stagger-change-limit"}};
    try {
        checkChangeLimits({.stagger = -2.0, .height = {}}, option);
        FAIL();
    } catch (const ParameterError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("--stagger-change-limit must be", 0), 0u) << e.what();
    }
}

TEST(RunComparisonTest, FindingsMarkedByKindAndOverlap)
{
    const std::vector<FindingStretch> earlier = {
        {"stagger", 1.000, 1.003}, // overlaps the later stagger finding
        {"stagger", 2.000, 2.001}, // mended
        {"dropout", 3.000, 3.010}, // a later stagger finding lies there: another kind
        {"span", 4.05, 4.05},      // a point at a support, seen again at the same km
        {"stagger", NA, NA},       // no km: overlaps nothing
    };
    const std::vector<FindingStretch> later = {
        {"stagger", 1.0025, 1.0040}, {"stagger", 3.005, 3.006}, {"span", 4.05, 4.05},
        {"height_low", 1.0, 1.003},  {"stagger", 2.0015, 2.0011}, // falling km, just past the earlier one
    };
    const FindingMatch m = matchFindings(earlier, later);
    using C = FindingChange;
    EXPECT_EQ(m.earlier, (std::vector<C>{C::still, C::gone, C::gone, C::still, C::gone}));
    EXPECT_EQ(m.later, (std::vector<C>{C::still, C::added, C::still, C::added, C::added}));
    EXPECT_STREQ(findingChangeName(C::added), "new");
}

TEST(RunComparisonTest, FindingMatchAgreesWithEveryPairTried)
{
    // The sweep against its brute-force twin on random stretches of three
    // kinds, many of them overlapping, touching or nested.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> start(0.0, 2.0);
    std::uniform_real_distribution<double> length(0.0, 0.05);
    std::uniform_int_distribution<int> kind(0, 2);
    const char* kinds[] = {"stagger", "dropout", "span"};
    for (int round = 0; round < 50; ++round) {
        std::vector<FindingStretch> runs[2];
        for (auto& run : runs)
            for (int i = 0; i < 60; ++i) {
                const double a = std::round(start(random) * 1000) / 1000; // km to the metre: ends touch
                const double b = a + std::round(length(random) * 1000) / 1000;
                run.push_back({kinds[kind(random)], i % 2 ? a : b, i % 2 ? b : a});
            }
        const FindingMatch m = matchFindings(runs[0], runs[1]);
        for (int side = 0; side < 2; ++side) {
            const auto& mine = runs[side];
            const auto& theirs = runs[1 - side];
            for (std::size_t i = 0; i < mine.size(); ++i) {
                bool overlaps = false;
                for (const FindingStretch& t : theirs)
                    overlaps = overlaps || (t.kind == mine[i].kind &&
                                            std::min(t.startKm, t.endKm) <= std::max(mine[i].startKm, mine[i].endKm) &&
                                            std::max(t.startKm, t.endKm) >= std::min(mine[i].startKm, mine[i].endKm));
                const FindingChange got = side == 0 ? m.earlier[i] : m.later[i];
                EXPECT_EQ(got == FindingChange::still, overlaps) << "round " << round << " side " << side << " i " << i;
            }
        }
    }
}

namespace {

// A generated run taken as the tool takes it: its turning points matched to
// the plan, its stagger filtered and its findings placed in the plan's km.
struct ComparedRun
{
    std::vector<SupportReading> supports;
    std::vector<FindingStretch> findings;
};

ComparedRun takeRun(const LinePlan& plan, const railmeas::testing::LineRun& run)
{
    const MeasuredRun measured = railmeas::testing::measureRun(run);
    const SupportMatch match = matchSupports(plan, measured);
    EXPECT_TRUE(match.belongs);
    ComparedRun out;
    for (const SupportRow& row : match.rows) {
        if (row.status == SupportStatus::extra)
            continue;
        const bool seen = row.status == SupportStatus::matched;
        out.supports.push_back({plan.supports[row.plan].name, plan.supports[row.plan].km,
                                seen ? measured.supports[row.measured].stagger : NA, NA});
    }
    CatenaryStaggerFilter filter(CatenaryStaggerDefaults::maximumDistance, CatenaryStaggerDefaults::insensitivityRange,
                                 CatenaryStaggerDefaults::medianWindowLength,
                                 CatenaryStaggerDefaults::averageWindowLength);
    std::vector<double> filtered;
    filter.filterSignal(run.samples.data(), run.samples.size(), filtered);
    std::vector<double> km(run.samples.size());
    for (std::size_t i = 0; i < km.size(); ++i)
        km[i] = match.correction.planKm(run.recordedKm(i));
    FindingLimits limits;
    limits.staggerLimit = 420.0;
    const TrackPositions positions = TrackPositions::perSample(std::move(km));
    applyFindingDefaults(limits, positions);
    for (const Finding& f : findFindings(filtered, limits, positions).rows)
        out.findings.push_back({findingKindName(f.kind), f.startKm, f.endKm});
    return out;
}

} // namespace

TEST(RunComparisonTest, TwoGeneratedNightsAlongOnePlan)
{
    // One plan of 300 supports; the later night drifts the other way from
    // another start, misses other supports in its gaps, and 5 supports'
    // stagger moved by 50 mm. Both nights see the same three exceedances.
    const LinePlan plan = railmeas::testing::makeLinePlan({.supports = 300, .seed = 11});
    const std::vector<std::size_t> moved = {31, 90, 151, 208, 266};
    railmeas::testing::LineRunSettings first;
    first.drift = 0.003;
    first.startErrorM = 4.0;
    first.hidden = {40, 170};
    first.seed = 5;
    railmeas::testing::LineRunSettings second = first;
    second.drift = -0.004;
    second.startErrorM = -9.0;
    second.hidden = {60, 250, 251};
    second.seed = 6;
    for (const std::size_t k : moved)
        second.builtOff.emplace_back(k, 50.0);
    for (const std::size_t k : {25u, 140u, 230u}) {
        first.exceedances.push_back({k, 20.0, 3.0, 450.0});
        second.exceedances.push_back({k, 20.0, 3.0, 450.0});
    }
    const ComparedRun earlier = takeRun(plan, railmeas::testing::makeLineRun(plan, first));
    const ComparedRun later = takeRun(plan, railmeas::testing::makeLineRun(plan, second));

    const SupportComparison c = compareSupports(earlier.supports, later.supports, false, {.stagger = 30.0, .height = {}});
    // Of the plan supports both nights covered, nearly all got a change.
    std::size_t covered = 0, both = 0;
    for (const SupportReading& e : earlier.supports)
        for (const SupportReading& l : later.supports)
            covered += e.support == l.support ? 1 : 0;
    for (const SupportChange& row : c.rows)
        both += row.presence == SupportPresence::both ? 1 : 0;
    EXPECT_GE(covered, 290u);
    EXPECT_GE(double(both), 0.95 * double(covered)) << both << " of " << covered;

    // The moved supports measure 50 mm within 5; exactly they are flagged.
    std::vector<std::string> flagged, movedNames;
    for (const ChangeFinding& f : c.findings)
        flagged.push_back(f.support);
    for (const std::size_t k : moved)
        movedNames.push_back(plan.supports[k].name);
    EXPECT_EQ(flagged, movedNames);
    for (const SupportChange& row : c.rows) {
        if (std::find(movedNames.begin(), movedNames.end(), row.support) != movedNames.end()) {
            EXPECT_EQ(row.presence, SupportPresence::both) << row.support;
            EXPECT_NEAR(std::fabs(row.staggerChange), 50.0, 5.0) << row.support;
        }
    }

    // Every exceedance both nights found is still there; the dropouts of the
    // two nights lie elsewhere and are new or gone.
    const FindingMatch m = matchFindings(earlier.findings, later.findings);
    std::size_t staggerFindings[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        const auto& run = side == 0 ? earlier.findings : later.findings;
        const auto& marks = side == 0 ? m.earlier : m.later;
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (run[i].kind == "stagger") {
                ++staggerFindings[side];
                EXPECT_EQ(marks[i], FindingChange::still) << side << " " << run[i].startKm;
            } else if (run[i].kind == "dropout") {
                EXPECT_NE(marks[i], FindingChange::still) << side << " " << run[i].startKm;
            }
        }
    }
    EXPECT_EQ(staggerFindings[0], 3u);
    EXPECT_EQ(staggerFindings[1], 3u);
}

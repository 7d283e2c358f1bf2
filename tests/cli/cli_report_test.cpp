// The night's report: how a recording is boiled down for the page (envelopes,
// the samples around findings, the budget), what the page holds, and
// `railmeas report` end to end. The page in a real browser is tested in
// tests/report.
#include "findings.h"
#include "fixtures.h"
#include "reportpage.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <sstream>

namespace railmeas {

namespace {

// Stands for a missing sample. It compares unequal even to itself, so the tests look for it with
// std::isnan and not with ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Counts occurrences that do not overlap. what must not be empty, since the search moves on by its
// length.
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Both sample numbers belong to the finding, so 5000 to 5009 covers 10 samples. Peak, limit and
// row keep their defaults, and tests that need them fill them in.
ReportFinding finding(const std::string& kind, std::size_t first, std::size_t last)
{
    ReportFinding f;
    f.kind = kind;
    f.firstSample = first;
    f.lastSample = last;
    return f;
}

// A recording of n samples whose values are the sample numbers, with a
// missing stretch.
struct Ramp
{
    explicit Ramp(std::size_t n, std::size_t gapFirst = 0, std::size_t gapCount = 0) : raw(n), filtered(n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            // Both series rise steadily, so the first sample of a bucket is its minimum and the
            // last its maximum, and a window that starts at the wrong sample shows at once. The
            // gap goes into filtered alone; with gapCount 0 there is none.
            raw[i] = double(i) * 0.5 - 7.0;
            filtered[i] = i >= gapFirst && i < gapFirst + gapCount ? NaN : double(i) * 0.25;
        }
    }
    ReportRecordingInput input(const std::string& kind = "stagger") const
    {
        ReportRecordingInput in;
        in.name = "r";
        in.kind = kind;
        in.unit = "mm";
        in.raw = raw;
        in.filtered = filtered;
        return in;
    }
    std::vector<double> raw, filtered;
};

} // namespace

TEST(ReportSummary, EnvelopesHoldEachBucketsExtremesAndMissingBucketsStayMissing)
{
    const Ramp ramp(1000, 256, 300); // buckets 16..33 of 8 samples are all missing
    ReportBudget budget;
    // Buckets of 4 would give 250, more than 128 allows, so the size doubles once more to 8, which
    // gives 125. The next level is eight times coarser: 64 samples and 16 buckets. Another step to
    // 512 would leave 2 buckets, fewer than coarsestBuckets, and is dropped.
    budget.finestBuckets = 128; // 1000 samples: buckets of 8, then of 64
    budget.coarsestBuckets = 8;
    // With 0 no recording is short enough to be carried whole, so the envelopes are tested alone.
    budget.wholeSamples = 0;
    const ReportRecording r = summariseRecording(ramp.input(), budget);
    ASSERT_EQ(r.levels.size(), 2u);
    EXPECT_EQ(r.levels[0].bucketSize, 8u);
    EXPECT_EQ(r.levels[1].bucketSize, 64u);
    for (const ReportLevel& level : r.levels) {
        // Rounded up, because the last bucket may be short: 1000 samples in buckets of 64 make 16,
        // the last one holding samples 960 to 999.
        ASSERT_EQ(level.rawMin.size(), (1000 + level.bucketSize - 1) / level.bucketSize);
        for (std::size_t b = 0; b < level.rawMin.size(); ++b) {
            // Both extremes start as missing and take the first sample that is present. At 64 a
            // bucket, buckets 4 to 7 (samples 256 to 511) stay missing, while bucket 8 still has
            // samples 556 to 575 and so has extremes.
            float lo = std::numeric_limits<float>::quiet_NaN(), hi = lo;
            for (std::size_t i = b * level.bucketSize; i < std::min<std::size_t>(1000, (b + 1) * level.bucketSize); ++i)
                if (!std::isnan(ramp.filtered[i])) {
                    const auto f = static_cast<float>(ramp.filtered[i]);
                    lo = std::isnan(lo) ? f : std::min(lo, f);
                    hi = std::isnan(hi) ? f : std::max(hi, f);
                }
            const std::string where = "bucket " + std::to_string(b) + " of " + std::to_string(level.bucketSize);
            // Missing buckets need a branch of their own, because EXPECT_EQ on two NaN values
            // fails.
            if (std::isnan(lo)) {
                EXPECT_TRUE(std::isnan(level.filteredMin[b]) && std::isnan(level.filteredMax[b])) << where;
            } else {
                EXPECT_EQ(level.filteredMin[b], lo) << where;
                EXPECT_EQ(level.filteredMax[b], hi) << where;
            }
            // The raw values have no gap, so the first sample of the bucket is the minimum here
            // even where the filtered ones are missing.
            EXPECT_EQ(level.rawMin[b], static_cast<float>(ramp.raw[b * level.bucketSize])) << where;
        }
    }
    EXPECT_EQ(r.missing, 300u);
    EXPECT_TRUE(r.details.empty()); // no findings, too long to carry whole
}

TEST(ReportSummary, ShortRecordingIsCarriedWholeWithoutEnvelopes)
{
    const Ramp ramp(500, 100, 10);
    const ReportRecording r = summariseRecording(ramp.input());
    EXPECT_TRUE(r.levels.empty());
    // The whole recording travels as a single stretch from sample 0. Its gap, samples 100 to 109,
    // must still be missing inside it.
    ASSERT_EQ(r.details.size(), 1u);
    EXPECT_EQ(r.details[0].first, 0u);
    ASSERT_EQ(r.details[0].filtered.size(), 500u);
    EXPECT_TRUE(std::isnan(r.details[0].filtered[105]));
    EXPECT_EQ(r.details[0].raw[499], static_cast<float>(ramp.raw[499]));
}

TEST(ReportSummary, SamplesAroundFindingsWithinTheBudget)
{
    const Ramp ramp(100000);
    struct Case
    {
        const char* what;
        std::vector<ReportFinding> findings;
        double spacingM;          // 0: no positions
        std::size_t budgetSamples;
        std::vector<std::pair<std::size_t, std::size_t>> windows; // first, size
        // Findings that got no samples of their own. In these cases it stays 0, because halving
        // the margins or keeping just the ends is enough.
        std::size_t withoutDetail;
    };
    // The expected windows follow from the inclusive ends. Without positions the margin is 2000
    // samples: 5000 - 2000 = 3000, and 3000 to 7009 are 4010 samples. The merged pair runs from
    // 5000 - 600 = 4400 to 5600 + 600 = 6200, which makes 1801.
    const std::vector<Case> cases = {
        // 300 m either side at 0.5 m: 600 samples.
        {"margins in metres", {finding("stagger", 5000, 5009)}, 0.5, 240000, {{4400, 1210}}, 0},
        {"margins in samples without positions", {finding("stagger", 5000, 5009)}, 0, 240000, {{3000, 4010}}, 0},
        {"neighbours merge", {finding("stagger", 5000, 5009), finding("dropout", 5500, 5600)}, 0.5, 240000,
         {{4400, 1801}}, 0},
        {"clipped at the ends", {finding("stagger", 10, 20)}, 0.5, 240000, {{0, 621}}, 0},
        // 1210 samples do not fit 1200: the margins halve to 150 m (300 samples).
        {"margins halve", {finding("stagger", 5000, 5009)}, 0.5, 1200, {{4700, 610}}, 0},
        // A long finding keeps only its two ends once the whole does not fit.
        {"long finding keeps its ends", {finding("dropout", 20000, 60000)}, 0.5, 1800, {{19700, 601}, {59700, 601}},
         0},
    };
    for (const Case& c : cases) {
        ReportRecordingInput in = ramp.input();
        in.findings = c.findings;
        // A spacing of 0 leaves the positions unset, which brings in the margin counted in
        // samples.
        if (c.spacingM > 0) {
            in.positions.kind = ReportPositions::Kind::spaced;
            in.positions.startKm = 3;
            in.positions.stepKm = c.spacingM / 1000;
        }
        ReportBudget budget;
        budget.wholeSamples = 0;
        budget.detailSamples = c.budgetSamples;
        const ReportRecording r = summariseRecording(in, budget);
        std::vector<std::pair<std::size_t, std::size_t>> windows;
        for (const ReportDetail& d : r.details) {
            windows.emplace_back(d.first, d.filtered.size());
            // The raw and the filtered values of a window must stay in step, and its first value
            // must be that of sample d.first. The ramp makes a shift by one sample visible.
            ASSERT_EQ(d.raw.size(), d.filtered.size()) << c.what;
            EXPECT_EQ(d.filtered.front(), static_cast<float>(ramp.filtered[d.first])) << c.what;
        }
        EXPECT_EQ(windows, c.windows) << c.what;
        EXPECT_EQ(r.findingsWithoutDetail, c.withoutDetail) << c.what;
    }
}

// The envelope levels and the rule for carrying a recording whole at their
// exact boundaries: a recording of exactly finestBuckets samples needs no
// envelope, one more needs buckets of two; a level is kept while it has at
// least coarsestBuckets buckets.
TEST(ReportSummary, EnvelopeLevelsAndWholeRecordingsAtTheirBoundaries)
{
    struct Case
    {
        std::size_t n;
        std::vector<std::size_t> bucketSizes;
        bool whole;
    };
    // 129 samples in buckets of 2 would make 65, one too many, so the size goes to 4. Of 128
    // samples, buckets of 16 make exactly 8 and are kept; of 100 they make 7 and are dropped.
    // Recordings of 65 and 100 samples show that one carried whole can have an envelope too.
    const std::vector<Case> cases = {
        {64, {}, true},       {65, {2}, true},     {100, {2}, true},
        {101, {2}, false},    {128, {2, 16}, false}, {129, {4}, false},
    };
    for (const Case& c : cases) {
        const Ramp ramp(c.n);
        ReportBudget budget;
        budget.finestBuckets = 64;
        budget.coarsestBuckets = 8;
        budget.wholeSamples = 100;
        const ReportRecording r = summariseRecording(ramp.input(), budget);
        std::vector<std::size_t> sizes;
        for (const ReportLevel& level : r.levels) {
            sizes.push_back(level.bucketSize);
            ASSERT_EQ(level.rawMax.size(), (c.n + level.bucketSize - 1) / level.bucketSize) << c.n;
            // The last bucket may be short: of 129 samples in buckets of 4 it holds a single one.
            // Its maximum must still be the last sample of the rising ramp.
            EXPECT_EQ(level.rawMax.back(), static_cast<float>(ramp.raw[c.n - 1])) << c.n;
        }
        EXPECT_EQ(sizes, c.bucketSizes) << c.n;
        // Whole means one stretch with all n samples; without findings no other stretch is
        // expected.
        EXPECT_EQ(r.details.size() == 1 && r.details[0].filtered.size() == c.n, c.whole) << c.n;
    }
}

// Each sample carries its km as well with positions per sample, so such a
// recording gets two thirds of the samples; and a sample exactly the margin
// away from a finding is carried, the next one not.
TEST(ReportSummary, PerSamplePositionsCutTheBudgetAndTheMarginIsInclusive)
{
    const Ramp ramp(100000);
    std::vector<double> km(100000);
    for (std::size_t i = 0; i < km.size(); ++i)
        km[i] = double(i) / 1024; // exact in binary: 256 samples make 0.25 km
    const double step = 1.0 / 1024;
    struct Case
    {
        const char* what;
        ReportPositions::Kind kind;
        double marginM;
        std::size_t budgetSamples;
        // The finding covers 11 samples, so a margin of m samples gives the size 11 + 2 * m and
        // the first sample 5000 - m.
        std::pair<std::size_t, std::size_t> window; // first, size
    };
    const std::vector<Case> cases = {
        // 300 m: 308 samples either side evenly spaced (rounded up), 307
        // with a km per sample; 627 fit 900, but 625 do not fit 600.
        {"spaced, within the budget", ReportPositions::Kind::spaced, 300, 900, {4692, 627}},
        {"per sample, margins halve", ReportPositions::Kind::perSample, 300, 900, {4847, 317}},
        {"spaced, exactly the margin", ReportPositions::Kind::spaced, 250, 240000, {4744, 523}},
        {"per sample, exactly the margin", ReportPositions::Kind::perSample, 250, 240000, {4744, 523}},
    };
    // For the margins halved to 150 m: that is 153.6 samples, of which 153 lie within reach, so
    // the window starts at 4847 and holds 11 + 306 = 317. A margin of 250 m is exactly 256 samples
    // for both kinds, giving 4744 and 523.
    for (const Case& c : cases) {
        ReportRecordingInput in = ramp.input();
        in.findings = {finding("stagger", 5000, 5010)};
        in.positions.kind = c.kind;
        in.positions.stepKm = step;
        if (c.kind == ReportPositions::Kind::perSample)
            in.positions.km = km;
        ReportBudget budget;
        budget.wholeSamples = 0;
        budget.detailSamples = c.budgetSamples;
        budget.marginM = c.marginM;
        const ReportRecording r = summariseRecording(in, budget);
        ASSERT_EQ(r.details.size(), 1u) << c.what;
        EXPECT_EQ(std::make_pair(r.details[0].first, r.details[0].filtered.size()), c.window) << c.what;
    }
}

TEST(ReportSummary, PositionsPerSampleSetTheMarginsAndTravelWithTheSamples)
{
    // An odometer that stands still for a while: 1000 samples at km 5.1.
    const Ramp ramp(100000);
    // 0.1 m a sample up to sample 1000, no movement up to sample 2000, then 0.1 m a sample again.
    // Sample 2100 is thus at 5.0 + 0.1 + 0.01 = 5.11 km, though its number alone would suggest
    // 5.21.
    std::vector<double> km(100000);
    for (std::size_t i = 0; i < km.size(); ++i)
        km[i] = 5.0 + 0.0001 * double(std::min<std::size_t>(i, 1000)) +
                0.0001 * double(i > 2000 ? i - 2000 : 0);
    ReportRecordingInput in = ramp.input();
    in.positions.kind = ReportPositions::Kind::perSample;
    in.positions.km = km;
    in.findings = {finding("stagger", 2100, 2100)};
    ReportBudget budget;
    budget.wholeSamples = 0;
    // 100000 samples need buckets of 128 to stay within 1000 of them. The checks below read the
    // size from the result and do not rely on this number.
    budget.finestBuckets = 1000;
    const ReportRecording r = summariseRecording(in, budget);
    ASSERT_EQ(r.details.size(), 1u);
    // 300 m either side of km 5.11 (sample 2100): back to sample 0 at km 5.0
    // would be 110 m, so it reaches sample 0; ahead to km 5.41, sample 5100.
    EXPECT_EQ(r.details[0].first, 0u);
    // Samples 0 to 5100, both included. The margin is measured along the track, so the stretch at
    // a standstill uses up none of it.
    EXPECT_EQ(r.details[0].filtered.size(), 5101u);
    EXPECT_EQ(r.details[0].baseKm, 5.0);
    // The index 2100 is also the sample number, because the window begins at sample 0. The offsets
    // are floats, in metres from baseKm.
    EXPECT_FLOAT_EQ(r.details[0].offsetM[2100], 110.0f);
    // The finest level's bucket starts, as metres from the first sample, and the end.
    const std::size_t size = r.levels.front().bucketSize;
    // One entry more than there are buckets: the extra one closes the last bucket and holds the
    // position of the last sample.
    ASSERT_EQ(r.bucketOffsetM.size(), r.levels.front().rawMin.size() + 1);
    EXPECT_FLOAT_EQ(r.bucketOffsetM[3], static_cast<float>((km[3 * size] - 5.0) * 1000));
    EXPECT_FLOAT_EQ(r.bucketOffsetM.back(), static_cast<float>((km.back() - 5.0) * 1000));
    EXPECT_DOUBLE_EQ(r.endKm, km.back());
}

TEST(ReportSummary, FindingsBeyondTheBudgetAreCountedNotDropped)
{
    const Ramp ramp(100000);
    ReportRecordingInput in = ramp.input();
    // Findings of one sample each, 1900 samples apart, the last at 1000 + 49 * 1900 = 94100,
    // inside the recording.
    for (std::size_t k = 0; k < 50; ++k)
        in.findings.push_back(finding("stagger", 1000 + k * 1900, 1000 + k * 1900));
    ReportBudget budget;
    budget.wholeSamples = 0;
    budget.detailSamples = 100; // the smallest margin gives 15 samples a finding: 6 fit
    const ReportRecording r = summariseRecording(in, budget);
    std::size_t carried = 0;
    for (const ReportDetail& d : r.details)
        carried += d.filtered.size();
    EXPECT_LE(carried, 100u);
    EXPECT_EQ(r.findings.size(), 50u);
    // The findings lie too far apart for their windows to merge at this margin, so the number of
    // stretches equals the number of findings that got samples. All 50 stay in the list either
    // way.
    EXPECT_EQ(r.findingsWithoutDetail + r.details.size(), 50u);
    EXPECT_GT(r.findingsWithoutDetail, 0u);
}

TEST(ReportSummary, WorstValueIsTheFarthestOnTheBadSideFirstOnTies)
{
    struct Case
    {
        const char* kind;
        // A limit left empty does not apply: with just a low limit, the wire at 5700 does not
        // count as bad.
        std::optional<double> low, high;
        std::vector<double> filtered;
        std::size_t worstSample;
    };
    // For stagger the distance from zero counts, so -300 and 300 tie and the earlier one, sample
    // 1, wins. The second height case has the same tie between its two samples at 5050.
    const std::vector<Case> cases = {
        {"stagger", {}, {}, {10, -300, NaN, 300, 200}, 1},
        {"height", 5100.0, 5600.0, {5300, 5650, 5060, 5700, NaN}, 3},  // 100 above beats 40 below
        {"height", 5100.0, {}, {5300, 5050, 5050, 5700}, 1},
        {"height", {}, {}, {5300, 5200, 5700}, 1}, // no limits: the lowest wire
    };
    for (const Case& c : cases) {
        ReportRecordingInput in;
        in.kind = c.kind;
        in.filtered = c.filtered;
        in.lowLimit = c.low;
        in.highLimit = c.high;
        in.positions.kind = ReportPositions::Kind::spaced;
        in.positions.startKm = 10;
        // A negative step lets the km fall along the recording: sample 3 lies at 10 - 0.003 =
        // 9.997.
        in.positions.stepKm = -0.001;
        const ReportRecording r = summariseRecording(in);
        // The worst value is optional, so it has to be there before it is dereferenced below.
        ASSERT_TRUE(r.worst) << c.kind;
        EXPECT_EQ(r.worstSample, c.worstSample) << c.kind;
        EXPECT_EQ(*r.worst, c.filtered[c.worstSample]);
        EXPECT_DOUBLE_EQ(*r.worstKm, 10 - 0.001 * double(c.worstSample));
    }
}

TEST(ReportPage, CarriesEachFindingsRowAChartPerRecordingAndNothingFromOutside)
{
    const Ramp ramp(2000, 100, 50);
    ReportRecordingInput in = ramp.input();
    // Brackets, quotes, an ampersand and a closing script tag in one name. It appears both in an
    // attribute and inside a script element, and these two places need different escapes.
    in.name = "Line <1> & \"2\"</script>_YCat.dat";
    in.findings = {finding("stagger", 10, 20), finding("dropout", 100, 149)};
    // 412.5 against a limit of 400 is 12.5 beyond it, a share of 3.125 %, which the page shows as
    // "+3.1 %".
    in.findings[0].peak = -412.5;
    in.findings[0].limit = 400;
    in.findings[0].unit = "mm";
    in.findings[0].row = "stagger,10,20,,,,-412.5,,400,mm</script>";
    in.findings[1].row = "dropout,100,149,,,,,,,";
    in.limits = {{"stagger limit", "400 mm", {400, -400}, "stagger limit ±400 mm", "stagger recordings"}};
    ReportPage page;
    page.title = "Night";
    page.toolVersion = "9.9.9";
    page.made = "2027-01-01T02:00:00Z";
    page.findingsHeader = "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit";
    // The last text of each entry is its group, which the page turns into the headings "every
    // recording" and "stagger recordings".
    page.parameters = {{"positions", "evenly spaced, 0.5 m a sample", {}, "", "every recording"},
                       {"stagger limit", "400 mm", {}, "", "stagger recordings"}};
    page.recordings.push_back(summariseRecording(in));
    ReportRecordingInput other = ramp.input("height");
    other.name = "B_ZCat.dat";
    page.recordings.push_back(summariseRecording(other));
    // One message already begins with the recording's name and the other does not. The page must
    // show the name once in both cases, without doubling the first.
    page.failed.emplace_back("C_ZCat.dat", "C_ZCat.dat: holds no samples");
    page.failed.emplace_back("D_ZCat.dat", "could not be read");
    std::ostringstream out;
    writeReportPage(out, page);
    const std::string html = out.str();

    // The rows travel as the findings file's text, one line each, inside the data.
    const std::string data = html.substr(html.find("id=\"findings-0\">"));
    const std::string rows = data.substr(0, data.find("</script>"));
    EXPECT_NE(rows.find("\"rows\":\"stagger,10,20,,,,-412.5,,400,mm\\u003c/script\\u003e\\ndropout,100,149,,,,,,,\\n\""),
              std::string::npos)
        << rows;
    EXPECT_EQ(count(html, "class=\"chart\""), 2u);
    EXPECT_NE(html.find("data-recording=\"Line &lt;1&gt; &amp; &quot;2&quot;&lt;/script&gt;_YCat.dat\""),
              std::string::npos);
    // No name or row can end its script element.
    EXPECT_EQ(count(html, "</script>"), count(html, "<script"));
    EXPECT_NE(html.find("Line \\u003c1\\u003e \\u0026 \\\"2\\\"\\u003c/script\\u003e_YCat.dat"), std::string::npos);
    // States when, by what, with which parameters and limits, grouped; names
    // each failure once; the worst finding as a share beyond its limit.
    for (const char* s : {"2027-01-01T02:00:00Z", "9.9.9", "<h3>every recording</h3>", "<h3>stagger recordings</h3>",
                          "evenly spaced, 0.5 m a sample", "stagger limit ±400 mm", "<li>C_ZCat.dat: holds no samples</li>",
                          "<li>D_ZCat.dat: could not be read</li>", "+3.1 %", "<noscript>"})
        EXPECT_NE(html.find(s), std::string::npos) << s;
    EXPECT_EQ(html.find("C_ZCat.dat: C_ZCat.dat"), std::string::npos);
    // Self-contained: nothing is loaded from anywhere.
    EXPECT_EQ(html.find(" src="), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    // Stricter than looking for links: even a namespace address in the page's SVG would fail this.
    EXPECT_EQ(html.find("http"), std::string::npos);
}

// How far beyond its limit each kind of finding lies: positive on the bad
// side, whichever side that is for the kind.
TEST(ReportPage, BeyondTheLimitIsPositiveOnEachKindsBadSide)
{
    struct Case
    {
        const char* kind;
        double peak, limit;
        double beyond;
    };
    // Stagger and gradient count by size, so -412.5 against 400 is 12.5 beyond. For height_low the
    // limit comes first, 5100 - 5050 = 50, and for height_high the peak, 5650 - 5600 = 50. With
    // negative heights the same differences hold: -100 - -150 = 50.
    const std::vector<Case> cases = {
        {"stagger", -412.5, 400, 12.5}, {"stagger", 430, 400, 30}, {"height_low", 5050, 5100, 50},
        {"height_high", 5650, 5600, 50}, {"span", 80, 60, 20},      {"gradient", -25, 20, 5},
        // Heights from a reference above the wire are negative: the sign
        // still follows the side, not the magnitude.
        {"height_high", -100, -150, 50}, {"height_low", -200, -150, 50},
    };
    for (const Case& c : cases) {
        ReportFinding f = finding(c.kind, 0, 1);
        f.peak = c.peak;
        f.limit = c.limit;
        ASSERT_TRUE(beyondLimit(f)) << c.kind;
        EXPECT_DOUBLE_EQ(*beyondLimit(f), c.beyond) << c.kind;
        // Divided by the size of the limit, so that a negative limit such as -150 does not turn a
        // share beyond it into a negative one.
        EXPECT_DOUBLE_EQ(*shareBeyondLimit(f), c.beyond / std::fabs(c.limit)) << c.kind;
    }
    // A dropout that has a limit but no peak gives no distance beyond it.
    ReportFinding dropout = finding("dropout", 0, 1);
    dropout.limit = 5;
    EXPECT_FALSE(beyondLimit(dropout));
    // A share of a limit of 0 would be a division by zero, so the result is empty.
    ReportFinding zero = finding("height_low", 0, 1);
    zero.peak = -1;
    zero.limit = 0;
    EXPECT_FALSE(shareBeyondLimit(zero));
}

// The page of a night with many findings keeps to 0.6 MB a recording and
// 120 bytes a finding: a long recording with far more findings than its
// budget of samples, one with a position per sample and many supports, and
// a short one carried whole.
TEST(ReportPage, NightWithManyFindingsKeepsToTheSizeRule)
{
    std::vector<std::vector<double>> raws, filtereds, kms;
    std::vector<ReportRecordingInput> inputs;
    // Room for the three recordings in advance, so that adding a later one does not move the
    // vectors already there.
    raws.reserve(3);
    filtereds.reserve(3);
    kms.reserve(3);
    std::size_t findings = 0;
    // Builds one recording with findings that start everySamples apart. perSample chooses a km for
    // each sample over even spacing, and supportsEvery sets the distance between supports in
    // samples, with 0 for none.
    const auto add = [&](std::size_t n, std::size_t everySamples, bool perSample, std::size_t supportsEvery) {
        raws.emplace_back(n);
        filtereds.emplace_back(n);
        kms.emplace_back(perSample ? n : 0);
        auto& raw = raws.back();
        auto& filtered = filtereds.back();
        for (std::size_t i = 0; i < n; ++i) {
            // The small term repeating every 7 samples makes the raw values differ from the
            // filtered ones, so the two series cannot share their text in the page.
            raw[i] = std::sin(double(i) * 0.013) * 300 + double(i % 7) * 0.37;
            // The first 400 samples of every 100000 are missing, so the page also has to carry
            // gaps.
            filtered[i] = i % 100000 < 400 ? NaN : std::sin(double(i) * 0.013) * 300;
            if (perSample)
                kms.back()[i] = 12.5 + double(i) * 0.000173;
        }
        ReportRecordingInput in;
        in.name = "R" + std::to_string(inputs.size()) + "_YCat.dat";
        in.kind = "stagger";
        in.unit = "mm";
        in.raw = raw;
        in.filtered = filtered;
        if (perSample) {
            in.positions.kind = ReportPositions::Kind::perSample;
            in.positions.km = kms.back();
        } else {
            in.positions.kind = ReportPositions::Kind::spaced;
            in.positions.startKm = 12.5;
            in.positions.stepKm = 0.0002;
        }
        // Stops in time for first + 37, the last sample of the finding, to lie inside the
        // recording. With n = 10,000,000 and steps of 500 from 100 on, that makes 20,000 findings.
        for (std::size_t first = 100; first + 40 < n; first += everySamples) {
            // Filled in completely so that findingRow makes a row of realistic length; the size
            // rule allows bytes for each finding, and short made-up rows would make it too easy to
            // keep. The peaks lie between -300 and -350, against a limit of 300.
            Finding f;
            f.kind = FindingKind::stagger;
            f.firstSample = first;
            f.lastSample = first + 37;
            f.startKm = 12.5 + double(first) * 0.0002;
            f.endKm = 12.5 + double(first + 37) * 0.0002;
            f.lengthM = (f.endKm - f.startKm) * 1000;
            f.peak = -300 - std::fabs(std::sin(double(first))) * 50;
            f.peakKm = f.startKm + 0.0037;
            f.limit = 300;
            f.unit = "mm";
            ReportFinding r = finding("stagger", f.firstSample, f.lastSample);
            r.peak = f.peak;
            r.limit = f.limit;
            r.row = findingRow(f);
            in.findings.push_back(std::move(r));
        }
        // The test of supportsEvery comes first in the condition: with 0 the step would be 0 and
        // the loop would not end.
        for (std::size_t s = 0; supportsEvery && s < n; s += supportsEvery)
            in.supports.push_back({s, {}, 200, {}, {}, {}});
        // Counted before the input is moved into the list, since its findings may be gone
        // afterwards.
        findings += in.findings.size();
        inputs.push_back(std::move(in));
    };
    add(10'000'000, 500, false, 0);  // 20,000 findings
    add(3'000'000, 1000, true, 250); // 3,000 findings, 12,000 supports
    add(20'000, 2000, false, 250);   // carried whole
    ReportPage page;
    page.findingsHeader = FINDINGS_HEADER;
    for (const auto& in : inputs)
        page.recordings.push_back(summariseRecording(in));
    std::ostringstream out;
    writeReportPage(out, page);
    const std::size_t size = out.str().size();
    // For the 3 recordings and 20,000 + 3,000 + 10 findings this is 1,800,000 + 2,761,200 =
    // 4,561,200 bytes.
    const double rule = 0.6e6 * double(inputs.size()) + 120.0 * double(findings);
    EXPECT_LE(double(size), rule) << size << " bytes for " << findings << " findings";
    // The budget of samples is used, not left empty.
    std::size_t carried = 0;
    for (const ReportDetail& d : page.recordings[0].details)
        carried += d.filtered.size();
    // A page could also meet the size rule by carrying hardly any samples. The first recording has
    // far more findings than fit, so more than half of its budget should be used, and no more than
    // all of it.
    EXPECT_GT(carried, ReportBudget().detailSamples / 2);
    EXPECT_LE(carried, ReportBudget().detailSamples);
    std::printf("page of %zu recordings and %zu findings: %.2f MB; the rule allows %.2f MB\n", inputs.size(), findings,
                double(size) / 1e6, rule / 1e6);
}

// `railmeas report` end to end ------------------------------------------------

namespace {

// Takes the samples by value and returns the changed copy. A stretch that reaches past the end is
// cut off there.
std::vector<float> withDropout(std::vector<float> samples, std::size_t first, std::size_t count)
{
    for (std::size_t i = first; i < first + count && i < samples.size(); ++i)
        samples[i] = std::numeric_limits<float>::quiet_NaN();
    return samples;
}

// "recording kind" of each row of the night's findings file.
std::vector<std::string> findingRows(const std::string& csv)
{
    std::vector<std::string> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        const std::size_t a = line.find(','), b = line.find(',', a + 1);
        rows.push_back(line.substr(0, a) + " " + line.substr(a + 1, b - a - 1));
    }
    return rows;
}

} // namespace

TEST(ReportCommand, NightFolderGivesOnePageAndTheResultFiles)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path("night/a"));
    std::filesystem::create_directories(folder.path("night/b"));
    // 100 missing samples from sample 1000 on give this recording a dropout, beside the stagger
    // findings expected from the limit of 150.
    writeSignalFixture(folder.path("night/a/Run_YCat.dat"), withDropout(staggerFixtureSamples(4000), 1000, 100));
    writeSignalFixture(folder.path("night/b/Run_ZCat.dat"), heightFixtureSamples(3000));
    // odd.dat has neither _YCat nor _ZCat in its name, so --height states what it is. It is also
    // found by searching the folder, and the three charts show that it is taken once.
    writeSignalFixture(folder.path("night/b/odd.dat"), heightFixtureSamples(3000));
    const ChildResult r = runRailmeas({"report", "--recursive", "night", "--height", "night/b/odd.dat", "--output",
                                       "out/night.html", "--output-dir", "out", "--sample-spacing", "0.5",
                                       "--stagger-limit", "150", "--summary", "out/summary.csv"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string html = readFile(folder.path("out/night.html"));
    EXPECT_NE(html.find("<h1>Night report: night</h1>"), std::string::npos); // the folder given names the night
    EXPECT_EQ(count(html, "class=\"chart\""), 3u);
    for (const char* name : {"Run_YCat.dat", "Run_ZCat.dat", "odd.dat"})
        EXPECT_NE(html.find(std::string("data-recording=\"") + name + "\""), std::string::npos) << name;
    // The findings of all recordings go into one file beside the page, named after it, with a
    // recording column in front.
    const std::string csv = readFile(folder.path("out/night_findings.csv"));
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "recording,kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit");
    const auto rows = findingRows(csv);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Run_YCat.dat dropout"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Run_YCat.dat stagger"), rows.end());
    // The stagger limit is no height limit.
    for (const std::string& row : rows)
        EXPECT_EQ(row.find("ZCat.dat stagger"), std::string::npos) << row;
    // The results repeat the folders of the night below the output folder, so recordings from
    // night/a and night/b stay apart.
    const auto tree = folder.tree();
    for (const char* file : {"out/night/a/Run_YCat_stagger_filtered.csv", "out/night/a/Run_YCat_turningpoints.csv",
                             "out/night/a/Run_YCat_findings.csv", "out/night/a/Run_YCat_supports.csv",
                             "out/night/b/Run_ZCat_height_filtered.csv", "out/night/b/odd_height_filtered.csv",
                             "out/summary.csv"})
        EXPECT_NE(std::find(tree.begin(), tree.end(), file), tree.end()) << file;
    // A name with ".part-" in it would be a half-written file left behind by a successful run.
    for (const std::string& path : tree)
        EXPECT_EQ(path.find(".part-"), std::string::npos) << path;
    // The number of findings in the summary line must agree with the rows in the night's file,
    // whatever that number is.
    EXPECT_NE(r.out.find("report: 3 recordings, " + std::to_string(rows.size()) +
                         " findings -> out/night.html, out/night_findings.csv"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Run_YCat.dat: "), std::string::npos) << r.out;
}

// Each recording in its place: a table gives every recording its own
// positions, named as the page names them.
TEST(ReportCommand, PositionsTablePlacesEachRecording)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path("night/a"));
    std::filesystem::create_directories(folder.path("night/b"));
    writeSignalFixture(folder.path("night/a/Run_YCat.dat"), withDropout(staggerFixtureSamples(4000), 1000, 100));
    // Two recordings share the name Run_YCat.dat, so the table and the findings file name them
    // with their folders. Up_ZCat.dat occurs once and goes by its bare name.
    writeSignalFixture(folder.path("night/b/Run_YCat.dat"), withDropout(staggerFixtureSamples(3000), 500, 100));
    writeSignalFixture(folder.path("night/b/Up_ZCat.dat"), withDropout(heightFixtureSamples(2000), 700, 100));
    std::string km;
    for (int i = 0; i < 2000; ++i)
        km += std::to_string(40.0 - 0.001 * i) + "\n";
    // The table gives this file as up_km.txt and both lie in tables/, while the tool runs one
    // folder above. The name is therefore looked up from the table's own folder.
    writeFile(folder.path("tables/up_km.txt"), km);
    writeFile(folder.path("tables/night.csv"),
              "recording,sample_spacing,start_km,decreasing,positions\n"
              "night/a/Run_YCat.dat,0.5,12.5,no,\n"
              "\"night/b/Run_YCat.dat\", 0.25 , 30 , yes ,\n"
              "Up_ZCat.dat,,,,up_km.txt\n");
    const ChildResult r = runRailmeas({"report", "--recursive", "night", "--positions-table", "tables/night.csv",
                                       "--output", "out/night.html", "--title", "East & west"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(folder.path("out/night.html")).find("<title>East &amp; west</title>"), std::string::npos);
    // The first dropout of each recording at its own km.
    const std::string csv = readFile(folder.path("out/night_findings.csv"));
    // Worked from the table: 12.5 + 1000 * 0.5 m = 13 km; 30 - 500 * 0.25 m = 29.875 km, as the km
    // decreases; and sample 700 of the positions file, 40 - 0.7 = 39.3 km. The quoted name and the
    // blanks around the second row's fields must not disturb this.
    for (const char* row : {"night/a/Run_YCat\\.dat,dropout,1000,\\d+,13,", "night/b/Run_YCat\\.dat,dropout,500,\\d+,29\\.875,",
                            "Up_ZCat\\.dat,dropout,700,\\d+,39\\.3,"})
        EXPECT_TRUE(std::regex_search(csv, std::regex(row))) << row << "\n" << csv;
    const std::string html = readFile(folder.path("out/night.html"));
    EXPECT_NE(html.find("per recording, from tables/night.csv"), std::string::npos);
    EXPECT_NE(html.find("evenly spaced, 0.25 m a sample, from km 30, km decreasing"), std::string::npos);
}

TEST(ReportCommand, PositionsTableRefusalsComeBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* what;
        std::string table;
        std::vector<std::string> more;
        std::string message;
    };
    const std::string header = "recording,sample_spacing,start_km,decreasing\n";
    const std::vector<Case> cases = {
        {"a recording missing", header + "A_YCat.dat,0.5,0,no\n", {}, "names no positions for B_ZCat.dat"},
        {"named twice", header + "A_YCat.dat,0.5,0,no\nB_ZCat.dat,0.5,0,no\nA_YCat.dat,0.5,1,no\n", {},
         "line 4: A_YCat.dat is named twice (also on line 2)"},
        {"no recording of the night", header + "A_YCat.dat,0.5,0,no\nB_ZCat.dat,0.5,0,no\nC_YCat.dat,0.5,0,no\n", {},
         "line 4: C_YCat.dat is no recording of this night"},
        {"a bad number", header + "A_YCat.dat,0x10,0,no\nB_ZCat.dat,0.5,0,no\n", {},
         "line 2: sample_spacing '0x10' is not a finite number"},
        {"no spacing", header + "A_YCat.dat,,3,no\nB_ZCat.dat,0.5,0,no\n", {},
         "line 2: A_YCat.dat has neither a sample_spacing nor a positions file"},
        {"a spacing the findings refuse", header + "A_YCat.dat,-1,0,no\nB_ZCat.dat,0.5,0,no\n", {},
         "line 2 (A_YCat.dat): --sample-spacing"},
        {"a column missing", "recording,sample_spacing,start_km\nA_YCat.dat,0.5,0\n", {},
         "line 1: the header has no column 'decreasing'"},
        {"beside --sample-spacing", header + "A_YCat.dat,0.5,0,no\nB_ZCat.dat,0.5,0,no\n", {"--sample-spacing", "1"},
         "--positions-table gives every recording its positions; leave out --sample-spacing"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeSignalFixture(folder.path("A_YCat.dat"), staggerFixtureSamples(2000));
        writeSignalFixture(folder.path("B_ZCat.dat"), heightFixtureSamples(2000));
        writeFile(folder.path("t.csv"), c.table);
        std::vector<std::string> args = {"report", "A_YCat.dat", "B_ZCat.dat", "--positions-table", "t.csv",
                                         "--output", "night.html", "--output-dir", "out"};
        // Options of the case are added to an otherwise complete command, so the last case differs
        // just by the --sample-spacing that conflicts with the table.
        args.insert(args.end(), c.more.begin(), c.more.end());
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
        // Neither the page nor the folder out exists: the table is checked before any output is
        // made.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"A_YCat.dat", "B_ZCat.dat", "t.csv"})) << c.what;
    }
}

TEST(ReportCommand, RefusesBeforeWritingAnything)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"Run_YCat.dat", "mystery.dat"}, "mystery.dat: neither a stagger nor a height recording"},
        {{"Run_YCat.dat", "--height-min", "6000", "--height-max", "5000"}, "--height-min"},
        {{"Run_YCat.dat", "--sample-spacing", "-1"}, "--sample-spacing"},
        {{"Run_YCat.dat", "--dropout-length", "5"}, "--dropout-length"},
        {{"Run_YCat.dat", "--wear-limit", "nan"}, "--wear-limit"},
        {{"Run_YCat.dat", "--stdout"}, "--stdout"},
        {{"Run_YCat.dat", "--stdin-limit", "10"}, "--stdin-limit"},
        {{"Run_YCat.dat", "--shard", "0/2"}, "--shard"},
        {{"-"}, "- (standard input): a report reads its recordings"},
        {{"Run_YCat.dat", "--stagger", "-"}, "- (standard input): a report reads its recordings"},
        {{"Run_YCat.dat", "--output", "."}, "--output . is a folder"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeSignalFixture(folder.path("Run_YCat.dat"), staggerFixtureSamples(2000));
        // Holds a proper stagger signal, so its refusal comes from the name, which does not tell
        // the kind of recording.
        writeSignalFixture(folder.path("mystery.dat"), staggerFixtureSamples(2000));
        std::vector<std::string> args = {"report", "--output-dir", "out"};
        // The case about --output brings its own value; the others get a usable one, so that a
        // missing page name is not the reason for the refusal.
        if (std::find(c.args.begin(), c.args.end(), "--output") == c.args.end())
            args.insert(args.end(), {"--output", "night.html"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // --output-dir names a folder that does not exist yet, and a refused run must not create
        // it.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"Run_YCat.dat", "mystery.dat"})) << c.message;
    }
}

TEST(ReportCommand, FailedRecordingIsNamedInThePageAndTheExitCode)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("Good_YCat.dat"), staggerFixtureSamples(2000));
    // Two different failures: this recording has 100 samples, all missing, while the next has none
    // at all. The page must tell them apart.
    writeSignalFixture(folder.path("Empty_ZCat.dat"), std::vector<float>(100, std::numeric_limits<float>::quiet_NaN()));
    writeSignalFixture(folder.path("Zero_YCat.dat"), std::vector<float>());
    const ChildResult r = runRailmeas(
        {"report", "Good_YCat.dat", "Empty_ZCat.dat", "Zero_YCat.dat", "--output", "night.html"}, folder.path());
    // The page is still written, with a chart for the good recording, but the exit code 1 tells a
    // calling script that not all recordings made it.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string html = readFile(folder.path("night.html"));
    EXPECT_EQ(count(html, "class=\"chart\""), 1u);
    EXPECT_NE(html.find("<li>Zero_YCat.dat: holds no samples"), std::string::npos);
    EXPECT_NE(html.find("<section id=\"failed\">"), std::string::npos);
    EXPECT_NE(html.find("<li>Empty_ZCat.dat: all 100 samples are missing (nan)"), std::string::npos);
    EXPECT_EQ(html.find("Empty_ZCat.dat: Empty_ZCat.dat"), std::string::npos);
}

// A page whose folder cannot be made names the page's own option.
TEST(ReportCommand, AnUnwritableFolderForThePageNamesOutput)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("Good_YCat.dat"), staggerFixtureSamples(2000));
    const ChildResult r =
        runRailmeas({"report", "Good_YCat.dat", "--output", "/proc/railmeas-none/night.html"}, folder.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("choose another one with --output"), std::string::npos) << r.err;
    // The text looked for above would also match the start of "--output-dir", so this second check
    // is needed to tell the two options apart.
    EXPECT_EQ(r.err.find("--output-dir"), std::string::npos) << r.err;
}

TEST(ReportCommand, WearScansGiveARowAndAPicturePerSideFlaggedAgainstTheLimit)
{
    ScratchFolder folder;
    // The right side of a rail with a 0.4 mm bump on its face; no point at
    // negative y, so the left side has no result and says why.
    std::ostringstream csv;
    csv.precision(17);
    csv << "y,z\n";
    // The face leans by 1 mm over 120 mm of height, so it is a sloping line and not a vertical
    // one.
    const double tilt = 0.001 / 0.12;
    for (int i = 0; i <= 30; ++i)
        csv << 0.030 - 0.001 * i << ',' << 0.15 << '\n';
    for (int i = 1; i <= 180; ++i) {
        const double z = 0.15 + 0.001 * i;
        double y = tilt * (z - 0.15);
        // Half a sine wave between z = 0.24 and 0.26: it is 0 at both ends, so the face has no
        // step, and reaches 0.0004 m = 0.4 mm at z = 0.25.
        if (z > 0.24 && z < 0.26)
            y += 0.0004 * std::sin((z - 0.24) / 0.02 * M_PI);
        csv << y << ',' << z << '\n';
    }
    for (int i = 1; i <= 30; ++i)
        csv << tilt * 0.18 + 0.001 * i << ',' << 0.33 << '\n';
    writeFile(folder.path("rail.csv"), csv.str());
    writeSignalFixture(folder.path("Run_YCat.dat"), staggerFixtureSamples(2000));
    // The bump of 0.4 mm lies beyond a limit of 0.1 and within one of 0.5, so one row is flagged
    // the first time and none the second. The limit is kept as text because it goes into the
    // command line and must appear in the page as given.
    for (const auto& [limit, flagged] : {std::pair{"0.1", 1u}, {"0.5", 0u}}) {
        const ChildResult r = runRailmeas(
            {"report", "Run_YCat.dat", "--wear", "rail.csv", "--wear-limit", limit, "--output", "night.html"},
            folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
        const std::string html = readFile(folder.path("night.html"));
        // Narrowed to the wear table, so that rows of other tables in the page are not counted.
        std::string wear = html.substr(html.find("<table id=\"wear\">"));
        wear = wear.substr(0, wear.find("</table>"));
        EXPECT_EQ(count(wear, "<tr"), 3u) << wear; // the head and one row a side
        EXPECT_EQ(count(wear, "<tr class=\"flagged\">"), flagged) << limit;
        EXPECT_NE(wear.find("0.40 mm"), std::string::npos) << wear;
        // The side without a result keeps its row and gives the reason there, with the < escaped
        // for HTML. It has no picture, so the page holds a single one.
        EXPECT_NE(wear.find("left side: no point at y &lt; 0"), std::string::npos) << wear;
        EXPECT_EQ(count(html, "<svg class=\"wear-picture\""), 1u);
        EXPECT_NE(html.find(std::string("wear limit</td><td>") + limit + " mm"), std::string::npos);
    }
}

} // namespace railmeas

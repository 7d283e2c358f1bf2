// railmeas stagger / height along a line plan: a synthetic run with a drift
// and planted faults against its plan, the refusals before anything is
// written, and a plan of another line.
#include "fixtures.h"
#include "gnuplot.h"
#include "linerun.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace railmeas {

namespace {

using Row = std::map<std::string, std::string>;

// A CSV file without quotes as rows by column name.
std::vector<Row> csvRows(const std::string& text)
{
    // The first line supplies the column names and each later line becomes one map, so tests look
    // fields up by name and don't depend on column order.
    std::vector<std::string> lines = linesOf(text);
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, ',');)
            fields.push_back(f);
        // std::getline yields nothing after a final comma, so "a,b," would split into two fields.
        // The empty last field is added by hand to make it three, which keeps a blank last column
        // present as "" instead of absent.
        if (!line.empty() && line.back() == ',')
            fields.emplace_back();
        return fields;
    };
    std::vector<Row> rows;
    // lines[0] below needs at least one line; without one the result is an empty list, which
    // callers notice through their size checks or their counts.
    if (lines.empty())
        return rows;
    const std::vector<std::string> header = split(lines[0]);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> fields = split(lines[k]);
        Row row;
        // Stops at the shorter of header and row. A column the row doesn't reach gets no key, so a
        // later at() on it throws and fails the test instead of reading as blank; fields beyond
        // the header are dropped.
        for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c)
            row[header[c]] = fields[c];
        rows.push_back(row);
    }
    return rows;
}

// Collects the support names of the rows whose column equals value exactly, in file order, so a
// comparison with a list checks order as well as content. Both the column and "support" must exist
// in the rows it reads, since at() throws otherwise.
std::vector<std::string> namesWith(const std::vector<Row>& rows, const std::string& column, const std::string& value)
{
    std::vector<std::string> names;
    for (const Row& row : rows)
        if (row.at(column) == value)
            names.push_back(row.at("support"));
    return names;
}

// The plan, the run's stagger and height, and the run's position options.
struct Night
{
    // Kept in memory after being written out, so that tests can compare the tool's output with the
    // supports and kilometres the files were made from.
    LinePlan plan;
    testing::LineRun run;
    // Command line arguments, ready to be appended to a call with joined().
    std::vector<std::string> positions;
};

// Builds the plan first and the run from it, then writes both channels under names that differ
// only in YCat and ZCat, which is how the height command finds its stagger partner. Tests pass
// plan.csv, Run_YCat.dat and Run_ZCat.dat by these fixed names, so renaming one here breaks their
// calls.
Night writeNight(const ScratchFolder& folder, const testing::LineRunSettings& settings, std::uint64_t planSeed = 1)
{
    Night night;
    testing::LinePlanSettings planSettings;
    planSettings.seed = planSeed;
    night.plan = testing::makeLinePlan(planSettings);
    night.run = testing::makeLineRun(night.plan, settings);
    writeFile(folder.path("plan.csv"), testing::linePlanCsv(night.plan));
    writeSignalFixture(folder.path("Run_YCat.dat"), night.run.samples);
    writeSignalFixture(folder.path("Run_ZCat.dat"), night.run.heights);
    char start[64];
    // 17 significant digits bring a double back unchanged from text, so the tool starts from
    // exactly the startKm that the expected positions are computed with.
    std::snprintf(start, sizeof start, "%.17g", night.run.startKm);
    night.positions = {"--sample-spacing", "0.25", "--start-km", start};
    // A run recorded towards falling km has to say so, because spacing and start alone do not give
    // the direction.
    if (night.run.decreasingKm)
        night.positions.push_back("--decreasing-km");
    return night;
}

// Takes the first list by value, so it can be extended and returned while the caller's list stays
// as it was. The order is kept: a first, then b.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Plants each kind of fault at known supports, then checks the same counts in four places: the
// printed line, the supports table, the findings table and the summary. The plan has 300 supports,
// and 295 matched, 3 unseen and 2 missing account for all of them; extra rows belong to no plan
// support.
TEST(LinePlanCommand, StaggerRunIsPlacedOnItsPlanThroughTheDrift)
{
    ScratchFolder folder;
    testing::LineRunSettings settings;
    // Each planted value is chosen to pass its limit in the call below: stagger off by 60 against
    // a tolerance of 30, height off by 80 against 50, and an exceedance of 450 against a limit of
    // 420. Changing a limit or a planted value alone can make a finding vanish.
    settings.hidden = {40, 150, 260};
    settings.withoutTurningPoint = {200};
    settings.builtOff = {{20, 60}, {77, -60}, {123, 60}, {222, -60}, {281, 60}};
    settings.builtHeightOff = {{50, 80}};
    settings.exceedances = {{100, 20.0, 3.0, 450.0}};
    const Night night = writeNight(folder, settings);
    const ChildResult r = runRailmeas(joined({"stagger", "--line-plan", "plan.csv", "--design-stagger-tolerance", "30",
                                              "--stagger-limit", "420", "--height-channel", "Run_ZCat.dat",
                                              "--design-height-tolerance", "50", "--summary", "summary.csv",
                                              "Run_YCat.dat"},
                                             night.positions),
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("; supports: 295 matched, 3 unseen, 2 missing, 5 extra, km corrected by up to "),
              std::string::npos)
        << r.out;

    const std::string supportsText = readFile(folder.path("Run_YCat_supports.csv"));
    // The whole header is compared, so adding, renaming or moving a column fails here, even though
    // the row checks below look fields up by name.
    EXPECT_EQ(linesOf(supportsText).at(0),
              "km,stagger,side,span_m,unmeasured_m,turning_point,support,recorded_km,status,design_stagger,"
              "stagger_deviation,height,design_height,height_deviation,line_plan");
    const std::vector<Row> supports = csvRows(supportsText);
    const auto nameOf = [&](std::size_t k) { return night.plan.supports[k].name; };
    EXPECT_EQ(namesWith(supports, "status", "unseen"), (std::vector<std::string>{nameOf(40), nameOf(150), nameOf(260)}));
    // The wire straight through 200 takes the turning point of a neighbour too.
    const std::vector<std::string> missing = namesWith(supports, "status", "missing");
    // Checks that 200 is among the missing without fixing which neighbour goes with it; the
    // printed count above already holds the total at 2.
    EXPECT_NE(std::find(missing.begin(), missing.end(), nameOf(200)), missing.end());
    // Every plan support once, at its own km; every matched turning point
    // within a metre of it in the run's own km once the drift is taken out.
    std::size_t planRows = 0;
    // Extra rows are skipped without advancing planRows, so the k-th remaining row must be the
    // k-th plan support. One support left out or listed twice would shift every name after it.
    for (const Row& row : supports) {
        if (row.at("status") == "extra") {
            EXPECT_EQ(row.at("support"), "");
            continue;
        }
        const std::size_t k = planRows++;
        EXPECT_EQ(row.at("support"), nameOf(k));
        // Exact equality on purpose: the table must give the plan's km with enough digits to read
        // back as the same double, and not a km estimated from the run.
        EXPECT_EQ(std::stod(row.at("km")), night.plan.supports[k].km);
        EXPECT_EQ(row.at("line_plan"), night.plan.fingerprint());
        if (row.at("status") == "matched") {
            // The tolerance of 0.001 km is one metre. This column stays in the run's own
            // uncorrected km, so it is compared with recordedKm of the support's sample and not
            // with the plan.
            EXPECT_NEAR(std::stod(row.at("recorded_km")), night.run.recordedKm(night.run.supportSample[k]), 0.001);
        }
    }
    // Catches a table that ends early, which the loop alone would accept.
    EXPECT_EQ(planRows, night.plan.supports.size());

    const std::vector<Row> findings = csvRows(readFile(folder.path("Run_YCat_findings.csv")));
    std::vector<std::string> designOff;
    std::size_t exceedances = 0;
    for (const Row& row : findings) {
        if (row.at("kind") == "stagger_design") {
            designOff.push_back(row.at("support_before"));
            // At the support itself: its km and its name.
            EXPECT_EQ(row.at("start_km"), row.at("end_km"));
        }
        if (row.at("kind") == "height_design") {
            EXPECT_EQ(row.at("support_before"), nameOf(50));
        }
        if (row.at("kind") == "stagger") {
            ++exceedances;
            // The exceedance was planted 20 m past support 100, which is 0.020 km on the plan. The
            // finding must land within 2 m of that, so its position has to be corrected for drift,
            // and it lies between supports 100 and 101.
            const double planted = night.plan.supports[100].km + 0.020;
            EXPECT_NEAR(std::stod(row.at("start_km")), planted, 0.002);
            EXPECT_EQ(row.at("support_before"), nameOf(100));
            EXPECT_EQ(row.at("support_after"), nameOf(101));
        }
    }
    // Deviations of both signs are in the list, so a check that ignored negative ones would fail.
    // Comparing the full list also rules out findings at supports that were built as planned.
    EXPECT_EQ(designOff, (std::vector<std::string>{nameOf(20), nameOf(77), nameOf(123), nameOf(222), nameOf(281)}));
    EXPECT_EQ(exceedances, 1u);

    const std::vector<Row> summary = csvRows(readFile(folder.path("summary.csv")));
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].at("line_plan"), night.plan.fingerprint());
    EXPECT_EQ(summary[0].at("line_plan_fits"), "yes");
    EXPECT_EQ(summary[0].at("supports_matched"), "295");
    EXPECT_EQ(summary[0].at("supports_unseen"), "3");
    EXPECT_EQ(summary[0].at("findings_stagger_design"), "5");
    EXPECT_EQ(summary[0].at("findings_height_design"), "1");
    EXPECT_EQ(summary[0].at("findings_support_missing"), "2");
}

TEST(LinePlanCommand, HeightRunIsPlacedByItsStaggerPartner)
{
    ScratchFolder folder;
    testing::LineRunSettings settings;
    settings.drift = -0.008;
    settings.startErrorM = 20;
    settings.fallingKm = true;
    settings.builtHeightOff = {{12, -70}};
    // The stagger's missing turning points are the stagger's findings, not the height's.
    settings.withoutTurningPoint = {100};
    const Night night = writeNight(folder, settings);
    const ChildResult r = runRailmeas(
        joined({"height", "--line-plan", "plan.csv", "--design-height-tolerance", "50", "Run_ZCat.dat"}, night.positions),
        folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The one support without a turning point costs two matches, as in the stagger test: 298 and 2
    // make up the 300 supports.
    EXPECT_NE(r.out.find("supports: 298 matched, 0 unseen, 2 missing"), std::string::npos) << r.out;
    const std::vector<Row> findings = csvRows(readFile(folder.path("Run_ZCat_findings.csv")));
    // Exactly one finding, the height planted 70 too low against a tolerance of 50. The two
    // missing supports are counted in the printed line but must not appear as findings here.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].at("kind"), "height_design");
    EXPECT_EQ(findings[0].at("support_before"), night.plan.supports[12].name);
    EXPECT_EQ(std::stod(findings[0].at("start_km")), night.plan.supports[12].km);
    EXPECT_FALSE(std::filesystem::exists(folder.path("Run_ZCat_supports.csv")));

    // Without its partner there is nothing to place it by.
    std::filesystem::remove(folder.path("Run_YCat.dat"));
    const ChildResult alone = runRailmeas(joined({"height", "--line-plan", "plan.csv", "Run_ZCat.dat"}, night.positions),
                                          folder.path());
    // Exit code 1 marks a recording that failed while being processed; options refused up front
    // give 2, as the refusal test below expects.
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_NE(alone.err.find("NAME_YCat beside NAME_ZCat"), std::string::npos) << alone.err;
}

TEST(LinePlanCommand, ReportPlacesBothRecordingsOfARunOnTheSameSupportsWhateverTheFilters)
{
    // The night's filters of each kind apply to the other kind's partner as
    // well: the height recording is placed by the very turning points of its
    // stagger recording (a wide stagger median moves them), and the stagger
    // recording's heights at its supports are the height recording's own
    // filtered values (a wide height average changes them).
    ScratchFolder folder;
    const Night night = writeNight(folder, {});
    // A design height tolerance of 0 turns practically any deviation into a height_design finding.
    // The findings table thereby lists where the height recording placed each support, which the
    // loop below compares with the stagger recording's table.
    const ChildResult r = runRailmeas(
        joined({"report", "--line-plan", "plan.csv", "--design-height-tolerance", "0", "--stagger-median-window", "51",
                "--height-average-window", "60", "--output-dir", "out", "--output", "night.html", "Run_YCat.dat",
                "Run_ZCat.dat"},
               night.positions),
        folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> heights = linesOf(readFile(folder.path("out/Run_ZCat_height_filtered.csv")));
    std::map<std::string, Row> offDesign; // the height recording's height_design rows by support
    for (const Row& row : csvRows(readFile(folder.path("out/Run_ZCat_findings.csv"))))
        if (row.at("kind") == "height_design")
            offDesign[row.at("support_before")] = row;
    // Only matched supports are compared, and the count is kept so that a table without any
    // matched row cannot pass unnoticed.
    std::size_t matched = 0;
    for (const Row& row : csvRows(readFile(folder.path("out/Run_YCat_supports.csv")))) {
        if (row.at("status") != "matched")
            continue;
        ++matched;
        SCOPED_TRACE(row.at("support"));
        const auto found = offDesign.find(row.at("support"));
        ASSERT_NE(found, offDesign.end());
        // At 0.25 m spacing there are 4000 samples per km, so a support recorded 0.05 km after the
        // start is sample 200. Rounding removes the small error of the decimal text. The formula
        // holds because this run's km rise; a falling run would give negative samples.
        const long long sample = std::llround((std::stod(row.at("recorded_km")) - night.run.startKm) * 4000.0);
        EXPECT_EQ(std::stoll(found->second.at("first_sample")), sample);
        // A negative sample becomes a huge number in the cast and fails here too, so the index on
        // the next line stays in range.
        ASSERT_LT(static_cast<std::size_t>(sample), heights.size());
        // Compared as text: the filtered file has one value per line and no header, so the sample
        // number is the line index, and both files must print the value alike.
        EXPECT_EQ(row.at("height"), heights[static_cast<std::size_t>(sample)]);
    }
    EXPECT_GT(matched, 290u);
    // With every matched support found above, equal counts mean that the height recording placed
    // no support which its stagger recording did not match.
    EXPECT_EQ(offDesign.size(), matched);
}

TEST(LinePlanCommand, ANightOfRunsIsPlacedThroughItsPositionsTable)
{
    // Two runs over different stretches of one plan, each with its own
    // odometer start: only a positions table can place both.
    ScratchFolder folder;
    testing::LinePlanSettings planSettings;
    const LinePlan plan = testing::makeLinePlan(planSettings);
    writeFile(folder.path("plan.csv"), testing::linePlanCsv(plan));
    std::filesystem::create_directory(folder.path("night"));
    std::string table = "recording,sample_spacing,start_km,decreasing\n";
    // First and last support of each run, both included: 100 supports for the first and 120 for
    // the second, with a gap between them so that a run placed on the wrong stretch is noticed.
    const std::pair<std::size_t, std::size_t> stretches[] = {{0, 99}, {180, 299}};
    for (std::size_t k = 0; k < 2; ++k) {
        testing::LineRunSettings settings;
        settings.first = stretches[k].first;
        settings.last = stretches[k].second;
        settings.seed = 5 + k;
        // Drifts of opposite sign, so a correction carried over from one run to the other would
        // misplace it.
        settings.drift = k ? -0.004 : 0.005;
        const testing::LineRun run = testing::makeLineRun(plan, settings);
        const std::string name = "Run" + std::to_string(k + 1);
        writeSignalFixture(folder.path("night/" + name + "_YCat.dat"), run.samples);
        writeSignalFixture(folder.path("night/" + name + "_ZCat.dat"), run.heights);
        char row[160];
        // Both channels of a run get the same spacing and start, since they were sampled together.
        // Each line takes about 50 characters at most, so the two fit into the buffer of 160
        // without being cut.
        std::snprintf(row, sizeof row, "%s_YCat.dat,0.25,%.17g,false\n%s_ZCat.dat,0.25,%.17g,false\n", name.c_str(),
                      run.startKm, name.c_str(), run.startKm);
        table += row;
    }
    writeFile(folder.path("table.csv"), table);
    const ChildResult r =
        runRailmeas({"report", "--line-plan", "plan.csv", "--positions-table", "table.csv", "--output", "night.html",
                     "--output-dir", "out", "--recursive", "night"},
                    folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (std::size_t k = 0; k < 2; ++k) {
        const auto [first, last] = stretches[k];
        const std::string name = "Run" + std::to_string(k + 1);
        EXPECT_NE(r.out.find(name + "_YCat.dat: "), std::string::npos) << r.out;
        std::size_t matched = 0;
        // The output folder repeats the input's subfolder, hence out/night/ for recordings found
        // under night.
        for (const Row& row : csvRows(readFile(folder.path("out/night/" + name + "_YCat_supports.csv")))) {
            if (row.at("status") != "matched")
                continue;
            ++matched;
            // Looks the support up by name, because the second run begins at support 180 and its
            // row number says nothing about the plan index.
            const auto planned = std::find_if(plan.supports.begin(), plan.supports.end(),
                                              [&](const PlanSupport& s) { return s.name == row.at("support"); });
            ASSERT_NE(planned, plan.supports.end()) << row.at("support");
            const std::size_t index = static_cast<std::size_t>(planned - plan.supports.begin());
            EXPECT_GE(index, first);
            EXPECT_LE(index, last);
            EXPECT_EQ(std::stod(row.at("km")), planned->km);
        }
        // Nothing was hidden or left out in these runs, so every support of the stretch must
        // match: 99 - 0 + 1 = 100 and 299 - 180 + 1 = 120.
        EXPECT_EQ(matched, last - first + 1) << name;
    }
    // Without positions the night is refused naming the option it takes
    // (not --positions, which one night cannot use).
    const ChildResult bare = runRailmeas(
        {"report", "--line-plan", "plan.csv", "--output", "bare.html", "--recursive", "night"}, folder.path());
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_NE(bare.err.find("--line-plan needs --sample-spacing (and --start-km) or --positions-table TABLE.csv"),
              std::string::npos)
        << bare.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("bare.html")));
}

// The run is made from the plan with seed 1 and then measured against one with seed 7. A poor fit
// is a result and not an error: the exit code stays 0 and the outputs are written, but nothing is
// matched.
TEST(LinePlanCommand, APlanOfAnotherLineIsNamedNotForced)
{
    ScratchFolder folder;
    const Night night = writeNight(folder, {});
    testing::LinePlanSettings other;
    other.seed = 7;
    writeFile(folder.path("other.csv"), testing::linePlanCsv(testing::makeLinePlan(other)));
    const ChildResult r = runRailmeas(joined({"stagger", "--line-plan", "other.csv", "--design-stagger-tolerance", "30",
                                              "--summary", "summary.csv", "Run_YCat.dat"},
                                             night.positions),
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("the line plan does not fit this run"), std::string::npos) << r.out;
    const std::vector<Row> summary = csvRows(readFile(folder.path("summary.csv")));
    EXPECT_EQ(summary.at(0).at("line_plan_fits"), "no");
    EXPECT_EQ(summary.at(0).at("supports_matched"), "0");
    for (const Row& row : csvRows(readFile(folder.path("Run_YCat_supports.csv")))) {
        // With no fit, the rows are just the run's own turning points. None may carry a plan
        // status, and km must repeat recorded_km because no correction was applied.
        EXPECT_EQ(row.at("status"), "extra");
        EXPECT_EQ(row.at("km"), row.at("recorded_km"));
    }
    // The call sets a design tolerance, so findings would appear if the run were forced onto the
    // wrong supports.
    for (const Row& row : csvRows(readFile(folder.path("Run_YCat_findings.csv"))))
        EXPECT_NE(row.at("kind"), "stagger_design");
}

TEST(LinePlanCommand, PictureIsDrawnOverThePlansKm)
{
    if (findGnuplot().empty())
        GTEST_SKIP() << "gnuplot is not installed (Debian package gnuplot-nox)";
    ScratchFolder folder;
    testing::LineRunSettings settings;
    settings.drift = 0.01;
    settings.builtOff = {{150, 70}};
    const Night night = writeNight(folder, settings);
    // With --script the gnuplot commands are kept as a .gp file next to the picture, so the test
    // can read the plotted numbers instead of the image.
    const ChildResult r = runRailmeas(joined({"plot", "stagger", "--script", "--line-plan", "plan.csv",
                                              "--design-stagger-tolerance", "30", "Run_YCat.dat"},
                                             night.positions),
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = readFile(folder.path("Run_YCat_stagger.svg.gp"));
    EXPECT_NE(script.find("set xlabel 'position along the line plan (km)'"), std::string::npos);
    // The design finding is marked at its support's plan km, which the run's
    // own km miss by a 1 % drift (80 m there).
    const std::size_t block = script.find("$finding_stagger_design << EOD\n");
    ASSERT_NE(block, std::string::npos);
    // std::stod stops at the first character that is not part of a number, so this reads the first
    // column of the block's first row. Support 150 is the one planted design fault, which makes
    // that row its marker.
    const double x = std::stod(script.substr(block + std::string("$finding_stagger_design << EOD\n").size()));
    EXPECT_NEAR(x, night.plan.supports[150].km, 1e-6);
    // Makes sure the check above can tell the two scales apart: the run's own km must be more than
    // 50 m away, while the marker has to agree to within a millimetre.
    EXPECT_GT(std::fabs(night.run.recordedKm(night.run.supportSample[150]) - x), 0.05);
}

// Two identical recordings are split over two shares, each share writes its own summary, and the
// merge must add them up. One hidden support leaves 299 matched and 1 unseen per recording, hence
// 598 and 2 in total.
TEST(LinePlanCommand, MergedSummariesAddUpTheSupportsPerStatus)
{
    ScratchFolder folder;
    testing::LineRunSettings settings;
    settings.hidden = {10};
    const Night night = writeNight(folder, settings);
    std::filesystem::copy_file(folder.path("Run_YCat.dat"), folder.path("Again_YCat.dat"));
    for (const char* share : {"0/2", "1/2"}) {
        // Both calls list the same two recordings and differ in the share and the summary name;
        // the first character of "0/2" or "1/2" gives s0.csv or s1.csv, so the second call does
        // not overwrite the first.
        const ChildResult r = runRailmeas(joined({"stagger", "--line-plan", "plan.csv", "--shard", share, "--summary",
                                                  std::string("s") + share[0] + ".csv", "Run_YCat.dat", "Again_YCat.dat"},
                                                 night.positions),
                                          folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const ChildResult merged =
        runRailmeas({"merge-summaries", "--output", "all.csv", "s0.csv", "s1.csv"}, folder.path());
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_NE(merged.out.find("; supports: 598 matched, 2 unseen, 0 missing, "), std::string::npos) << merged.out;
    const std::vector<Row> rows = csvRows(readFile(folder.path("all.csv")));
    // One row per recording survives the merge; the rows are not folded into a single total.
    ASSERT_EQ(rows.size(), 2u);
    for (const Row& row : rows)
        EXPECT_EQ(row.at("line_plan"), night.plan.fingerprint());
}

TEST(LinePlanCommand, RefusesWhatCannotWorkBeforeWritingAnything)
{
    ScratchFolder folder;
    const Night night = writeNight(folder, {});
    writeFile(folder.path("backwards.csv"), "support,km,stagger\n1/1,1.0,-300\n1/2,1.05,300\n1/3,1.02,-300\n");
    // The last stagger is a 3 followed by two letters O, not zeros, so it must be refused as text
    // and not read as 3.
    writeFile(folder.path("badstagger.csv"), "support,km,stagger\n1/1,1.0,-300\n1/2,1.05,3OO\n");
    writeFile(folder.path("twice.csv"), "support,km\n1/1,1.0\n1/1,1.05\n");
    // A second recording, needed for the case that gives one height channel to two runs.
    writeSignalFixture(folder.path("Two_YCat.dat"), night.run.samples);
    struct Case
    {
        std::vector<std::string> args;
        // Searched for within the error output, so the wording around it may change while this
        // part must stay.
        const char* says;
    };
    // Positions and recording in one list, appended to most cases so that the option under test is
    // the sole fault. The case without --sample-spacing spells out its arguments instead.
    const std::vector<std::string> run = joined(night.positions, {"Run_YCat.dat"});
    const Case cases[] = {
        {joined({"stagger", "--line-plan", "backwards.csv"}, run),
         "--line-plan backwards.csv: line 4 (support \"1/3\"): km 1.02 turns back"},
        {joined({"stagger", "--line-plan", "badstagger.csv"}, run), "line 3 (support \"1/2\"): the design stagger \"3OO\""},
        {joined({"stagger", "--line-plan", "twice.csv"}, run), "line 3 (support \"1/1\"): the support is named twice"},
        {joined({"stagger", "--line-plan", "nosuch.csv"}, run), "nosuch.csv: cannot open the line plan"},
        {joined({"stagger", "--design-stagger-tolerance", "30"}, run), "--design-stagger-tolerance needs --line-plan"},
        {{"stagger", "--line-plan", "plan.csv", "Run_YCat.dat"}, "--line-plan needs --sample-spacing"},
        {joined({"stagger", "--line-plan", "plan.csv", "--match-distance", "0"}, run), "--match-distance: must be"},
        {joined({"stagger", "--line-plan", "plan.csv", "--height-channel", "Run_ZCat.dat", "Two_YCat.dat"}, run),
         "--height-channel names the height recording of one run"},
    };
    for (const Case& c : cases) {
        std::string call;
        for (const std::string& a : c.args)
            call += a + " ";
        SCOPED_TRACE(call);
        const ChildResult r = runRailmeas(c.args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // All cases share one folder and nothing is deleted between them, so a file written by one
        // case would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(folder.path("Run_YCat_stagger_filtered.csv")));
    }
    // A height channel of another run fails the file, naming both.
    writeSignalFixture(folder.path("Short_ZCat.dat"), std::vector<float>(100, 5500.0f));
    // The options are valid here and the mismatch shows once the channels are read, so the exit
    // code is 1 and not 2. The supports table must still not be written.
    const ChildResult r = runRailmeas(
        joined({"stagger", "--line-plan", "plan.csv", "--height-channel", "Short_ZCat.dat"}, run), folder.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Short_ZCat.dat has 100 samples; both channels must come from the same run"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("Run_YCat_supports.csv")));
}

} // namespace railmeas

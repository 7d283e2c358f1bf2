// railmeas compare end to end on small hand-written result folders: the
// changes and compared findings files as a person checks them, the
// refusals (each with nothing written for the recording), and the batch
// options as every command has them.
#include "fixtures.h"
#include "linerun.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// Thirteen columns, with the support name as field 4, the height as field 9 and the line plan as
// field 12, counted from 0. supportRow() writes its commas to match, so a column added or moved
// here has to be added or moved there too.
const std::string PLAN_SUPPORTS_HEADER =
    "km,stagger,side,span_m,support,recorded_km,status,design_stagger,stagger_deviation,height,design_height,"
    "height_deviation,line_plan\n";
// Twelve columns. The compared findings file puts two more, change and run, in front of them,
// which is why the tests below read the kind at index 2, support_before at 12 and support_after at
// 13.
const std::string PLAN_FINDINGS_HEADER = "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit,"
                                    "support_before,support_after\n";

// A supports row: km, stagger, support, status, height, plan (the other
// columns as the tool fills them matter not to compare).
std::string supportRow(const std::string& km, const std::string& stagger, const std::string& support,
                       const std::string& status, const std::string& height = "",
                       const std::string& plan = "a1b2c3d4e5f60718")
{
    // The km goes into both the km and the recorded_km column. A name that holds a comma has to be
    // passed in already quoted, as in "\"70/3, east\"", because nothing is quoted here and a bare
    // comma would shift the fields after it.
    return km + "," + stagger + ",,," + support + "," + km + "," + status + ",,," + height + ",,," + plan + "\n";
}

// Night one and night two of one recording along the plan 70/1 .. 70/5;
// night two drove against the km and measured heights on both nights.
void writeTwoNights(const ScratchFolder& folder)
{
    // Rows in rising km. Two of the five supports carry no stagger on this night: 70/3 is unseen
    // and 70/5 is missing, which stand for the two ways in which a support can be without a
    // measurement.
    writeFile(folder.path("n1/line_YCat_supports.csv"),
              PLAN_SUPPORTS_HEADER + supportRow("70.05", "-300.5", "70/1", "matched", "5300") +
                  supportRow("70.1", "250", "70/2", "matched", "5310") +
                  supportRow("70.15", "", "\"70/3, east\"", "unseen") +
                  supportRow("70.2", "200.25", "70/4", "matched", "5290") +
                  supportRow("70.25", "", "70/5", "missing"));
    // The same plan in falling km, plus one extra turning point without a name at km 70.17.
    // Against night one, 70/1 and 70/4 are matched on both nights, 70/2 only on the first, 70/3
    // only on the second and 70/5 on neither, so each outcome of the pairing occurs once or more.
    writeFile(folder.path("n2/line_YCat_supports.csv"),
              PLAN_SUPPORTS_HEADER + supportRow("70.25", "", "70/5", "unseen") +
                  supportRow("70.2", "255.25", "70/4", "matched", "5290") +
                  supportRow("70.17", "90", "", "extra") +
                  supportRow("70.15", "-251", "\"70/3, east\"", "matched", "5305") +
                  supportRow("70.1", "", "70/2", "missing") +
                  supportRow("70.05", "-301", "70/1", "matched", "5325"));
    writeFile(folder.path("n1/line_YCat_findings.csv"),
              PLAN_FINDINGS_HEADER + "stagger,100,110,70.05,70.0525,2.75,-300.5,70.05,300,mm,70/1,70/2\n"
                                "dropout,300,500,70.14,70.16,50,,,5,m,70/2,\"70/3, east\"\n");
    // The stagger run starts at km 70.0528 and ends at 70.0495, so start_km is greater than
    // end_km. Night one's run from 70.05 to 70.0525 lies wholly within it, which a test for
    // overlap finds only if it allows for a stretch given in falling km.
    writeFile(folder.path("n2/line_YCat_findings.csv"),
              PLAN_FINDINGS_HEADER + "support_missing,400,400,70.1,70.1,0.25,,,,mm,70/2,\"70/3, east\"\n"
                                "stagger,500,513,70.0528,70.0495,3.5,-301,70.05,300,mm,70/1,70/2\n");
}

// Both sides of a power-rail scan (metres, y,z rows; the left side at
// negative y), the faces with wear bumps of the given depths.
std::string railScan(double leftBump, double rightBump)
{
    // One side is drawn as if it were the right one and mirrored through sign at the end. It has
    // 31 points along z = 0.15 from y = 0.040 in to 0.010, 180 points up the face to z = 0.33, and
    // 30 points outwards again, so 241 rows with 1 mm between neighbours in y or z.
    const auto side = [](double bump, double sign) {
        std::vector<std::pair<double, double>> rows;
        // The face leans outwards by 1 mm in 120 mm, which makes 1.5 mm over its 180 mm. The last
        // stretch starts from 0.01 + tilt * 0.18 so that it joins the face without a jump.
        const double tilt = 0.001 / 0.12;
        for (int i = 0; i <= 30; ++i)
            rows.emplace_back(0.040 - 0.001 * i, 0.15);
        for (int i = 1; i <= 180; ++i) {
            const double z = 0.15 + 0.001 * i;
            double y = 0.01 + tilt * (z - 0.15);
            // Half a sine wave over the 20 mm around z = 0.25. It is zero at both ends, so the
            // face has no step there, and reaches the full bump in the middle: at i = 100 the
            // argument is 0.5 * pi and y grows by exactly the depth asked for, 0.0004 m being 0.4
            // mm.
            if (z > 0.24 && z < 0.26)
                y += bump * std::sin((z - 0.24) / 0.02 * M_PI);
            rows.emplace_back(y, z);
        }
        for (int i = 1; i <= 30; ++i)
            rows.emplace_back(0.01 + tilt * 0.18 + 0.001 * i, 0.33);
        for (auto& row : rows)
            row.first *= sign;
        return rows;
    };
    std::vector<std::pair<double, double>> left = side(leftBump, -1);
    // Reversed so that the whole scan is one continuous walk: down the left side from z = 0.33 to
    // 0.15, then across to the right side, which starts at z = 0.15 and goes up.
    std::reverse(left.begin(), left.end());
    std::vector<std::pair<double, double>> right = side(rightBump, 1);
    char line[64];
    std::string csv = "y,z\n";
    for (const auto* rows : {&left, &right})
        for (const auto& [y, z] : *rows) {
            // Seventeen significant digits give each double back unchanged when read, so the
            // planted depths are not altered by the text.
            std::snprintf(line, sizeof line, "%.17g,%.17g\n", y, z);
            csv += line;
        }
    return csv;
}

// The number after "label " in text.
double numberAfter(const std::string& text, const std::string& label)
{
    // A missing label gives NaN, and NaN fails the comparisons the callers make with it (near, at
    // least, equal), so absent text cannot pass as a value. The number ends at the first character
    // that cannot belong to it; a label followed by no number makes std::stod throw.
    const std::size_t at = text.find(label);
    return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

// The names in a folder, sorted; none when it is not there.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error code the iterator of a folder that cannot be opened is simply the end iterator
    // instead of an exception. An empty folder and one that does not exist therefore look the same
    // to the caller; tests that care about the difference ask std::filesystem::exists.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Both limits are chosen to lie between the changes of the two nights. The stagger of 70/4 goes
// from 200.25 to 255.25, a change of 55 beyond 30, while 70/1 changes by -0.5; the height of 70/1
// goes from 5300 to 5325, a change of 25 beyond 20, while 70/4 keeps its height. One finding of
// each kind results, at different supports.
TEST(CompareCommand, SupportsByNameFindingsByKindAndStretch)
{
    ScratchFolder folder;
    writeTwoNights(folder);
    const ChildResult r = runRailmeas({"compare", "n1", "n2", "--output-dir", "out", "--stagger-change-limit", "30",
                                       "--height-change-limit", "20"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The four supports are the two matched on both nights and one from each night alone. "2
    // still" counts rows and not pairs: the stagger run that lasted over both nights is listed
    // once for each run.
    EXPECT_EQ(r.out, "line_YCat: 4 supports compared (2 in both, 1 earlier only, 1 later only), largest stagger "
                     "change 55 mm at km 70.2, largest height change 25 mm at km 70.05; findings: 1 new, 1 gone, "
                     "2 still, 1 stagger_change, 1 height_change\n"
                     "  written to out/line_YCat_changes.csv, out/line_YCat_findings_compared.csv\n");
    // In the later run's direction; the names as the plan has them, quoted
    // where they hold a comma; a support neither run measured (70/5) and the
    // extra turning point are left out.
    EXPECT_EQ(readFile(folder.path("out/line_YCat_changes.csv")),
              "support,km,stagger_earlier,stagger_later,stagger_change,height_earlier,height_later,height_change,status\n"
              "70/4,70.2,200.25,255.25,55,5290,5290,0,both\n"
              "\"70/3, east\",70.15,,-251,,,5305,,later only\n"
              "70/2,70.1,250,,,5310,,,earlier only\n"
              "70/1,70.05,-300.5,-301,-0.5,5300,5325,25,both\n");
    // The two stagger runs overlap (one given against the km): still; the
    // dropout and the missing support are gone and new; the changes beyond
    // the limits are findings at their supports, the next support along the
    // later run after them.
    EXPECT_EQ(readFile(folder.path("out/line_YCat_findings_compared.csv")),
              "change,run,kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit,"
              "support_before,support_after\n"
              "changed,both,stagger_change,,,70.2,70.2,,55,70.2,30,mm,70/4,\"70/3, east\"\n"
              "gone,earlier,dropout,300,500,70.14,70.16,50,,,5,m,70/2,\"70/3, east\"\n"
              "new,later,support_missing,400,400,70.1,70.1,0.25,,,,mm,70/2,\"70/3, east\"\n"
              "still,later,stagger,500,513,70.0528,70.0495,3.5,-301,70.05,300,mm,70/1,70/2\n"
              "still,earlier,stagger,100,110,70.05,70.0525,2.75,-300.5,70.05,300,mm,70/1,70/2\n"
              "changed,both,height_change,,,70.05,70.05,,25,70.05,20,mm,70/1,\n");
}

TEST(CompareCommand, WearScansComparedSideBySideBesideTheRecordings)
{
    // The left side has the same 0.4 mm bump on both nights, while the right side grows from 0.4
    // to 0.7 mm. With a limit of 0.2 mm only the right side may be flagged, so a mix-up of the
    // sides or of the nights shows.
    ScratchFolder folder;
    writeTwoNights(folder);
    writeFile(folder.path("scan1/rail.csv"), railScan(0.0004, 0.0004));
    writeFile(folder.path("scan2/rail.csv"), railScan(0.0004, 0.0007));
    double maximum[2][2]; // night, side
    for (int night = 0; night < 2; ++night) {
        const std::string n = std::to_string(night + 1);
        // The wear results go into n1 and n2, where the support files already lie, so that one
        // compare call meets both sorts of result in the same folders. They are written as HDF5
        // because compare looks for wear results as NAME_wear.h5.
        const ChildResult w = runRailmeas(
            {"wear", "--side", "both", "--format", "hdf5", "-o", "n" + n, "scan" + n + "/rail.csv"}, folder.path());
        ASSERT_EQ(w.exitCode, 0) << w.err;
        // The terminal text gives the left side first, so cutting it at "right side" lets the same
        // label be read once in each half. Without the cut the search would return the left side's
        // number twice.
        const std::size_t right = w.out.find("right side");
        maximum[night][0] = numberAfter(w.out.substr(0, right), "maximum wear:");
        maximum[night][1] = numberAfter(w.out.substr(right), "maximum wear:");
    }
    // Checks the premise before the comparison: the wear command must find the planted right-hand
    // depths to within 0.01 mm, or the change checked further down would mean nothing.
    ASSERT_NEAR(maximum[0][1], 0.4, 0.01);
    ASSERT_NEAR(maximum[1][1], 0.7, 0.01);

    // Exact digits are asked for because the difference is compared for equality below. With
    // rounded cells, later minus earlier need not equal the rounded change.
    const ChildResult r =
        runRailmeas({"compare", "n1", "n2", "-o", "out", "--wear-change-limit", "0.2", "--digits", "exact"},
                    folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("line_YCat: 4 supports compared"), std::string::npos) << r.out;
    // The searched text stops in the middle of the number. The change of about 0.3 mm comes out
    // just below it in doubles, and the digits after 0.29999 are left open.
    EXPECT_NE(r.out.find("rail: wear compared; left side: maximum wear change 0 mm, centre wear change 0 mm; right "
                         "side: maximum wear change 0.29999"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 side beyond the wear change limit\n  written to out/rail_wear_compared.csv"),
              std::string::npos)
        << r.out;
    const std::vector<std::string> rows = linesOf(readFile(folder.path("out/rail_wear_compared.csv")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "side,maximum_wear_earlier,maximum_wear_later,maximum_wear_change,centre_wear_earlier,"
                       "centre_wear_later,centre_wear_change,unit,beyond_limit");
    EXPECT_EQ(rows[1].substr(0, 5), "left,");
    // An unchanged side has to give a cell of exactly 0, not a tiny remainder, even with exact
    // digits.
    EXPECT_NE(rows[1].find(",0,"), std::string::npos) << rows[1];
    // The last six characters are ",mm,no" and, in the right side's row, the last seven are
    // ",mm,yes". That checks the unit and the flag at the end of the row without depending on the
    // numbers before them.
    EXPECT_EQ(rows[1].substr(rows[1].size() - 6), ",mm,no");
    EXPECT_EQ(rows[2].substr(rows[2].size() - 7), ",mm,yes");
    // The values are the wear command's own, in mm, and their difference.
    const auto cells = [](const std::string& row) {
        // Skips the side's name and reads the six numbers after it: maximum earlier, later and
        // change, then the same three for the centre. std::stod stops at the next comma, so the
        // rest of the row does no harm, but an empty cell would make it throw.
        std::vector<double> v;
        std::size_t at = row.find(',') + 1;
        for (int i = 0; i < 6; ++i, at = row.find(',', at) + 1)
            v.push_back(std::stod(row.substr(at)));
        return v;
    };
    const std::vector<double> right = cells(rows[2]);
    // The numbers taken from the wear command's terminal text may carry fewer digits than the
    // exact cells, hence a tolerance here. The change on the line with EXPECT_EQ needs none, as
    // its three cells come from the same file.
    EXPECT_NEAR(right[0], maximum[0][1], 1e-5);
    EXPECT_NEAR(right[1], maximum[1][1], 1e-5);
    // Exact equality holds because the exact text reads back to the same doubles, and the
    // subtraction here repeats the one that made the change.
    EXPECT_EQ(right[2], right[1] - right[0]);
    EXPECT_NEAR(cells(rows[1])[0], maximum[0][0], 1e-5);
}

TEST(CompareCommand, RecordingsThatCannotBeComparedFailAloneWithNothingWritten)
{
    // The message is matched as the start of the error after "railmeas: error: ", so a case may
    // leave off the end of a long sentence. findingsInBoth decides whether night two gets a
    // findings file as well.
    struct Case
    {
        const char* what;
        std::string earlier; // supports file of the recording in n1 ("": none)
        std::string later;
        bool findingsInBoth;
        std::string message;
    };
    // The format of a run without a line plan: it has neither a support nor a line_plan column, so
    // there are no names by which supports could be paired.
    const std::string plain = "km,stagger,side,span_m\n70.05,-300,left,\n";
    const std::string planA = PLAN_SUPPORTS_HEADER + supportRow("70.05", "-300", "70/1", "matched");
    // Differs from planA in the plan's identifier alone. The names, km and staggers agree, so the
    // refusal can come from nothing but the identifier.
    const std::string planB = PLAN_SUPPORTS_HEADER + supportRow("70.05", "-300", "70/1", "matched", "", "ffff000011112222");
    // The reverse case: the identifier is the same, but 70/1 lies 10 m further on. Equal
    // identifiers are thus not enough, and the km of the supports have to agree too.
    const std::string moved = PLAN_SUPPORTS_HEADER + supportRow("70.06", "-300", "70/1", "matched");
    const std::vector<Case> cases = {
        {"different plans", planA, planB, true,
         "n1/r_YCat_supports.csv and n2/r_YCat_supports.csv: were made with different line plans (a1b2c3d4e5f60718 "
         "and ffff000011112222)"},
        {"one run without a plan", plain, planA, true,
         "n1/r_YCat_supports.csv: was made without a line plan (no support and line_plan columns)"},
        {"both without a plan", plain, plain, true,
         "n1/r_YCat_supports.csv and n2/r_YCat_supports.csv: were made without a line plan"},
        {"a support moved in the plan", planA, moved, true,
         "n1/r_YCat_supports.csv and n2/r_YCat_supports.csv: the support '70/1' lies at km 70.05 in the earlier run "
         "and at km 70.06 in the later one: the runs were not made with the same line plan"},
        {"only in the earlier folder", planA, "", true,
         "n1/r_YCat_supports.csv: only in the earlier folder: n2 has no r_YCat_supports.csv"},
        {"only in the later folder", "", planA, true,
         "n2/r_YCat_supports.csv: only in the later folder: n1 has no r_YCat_supports.csv"},
        {"findings of one run only", planA, planA, false,
         "n1/r_YCat_findings.csv: has no partner: n2/r_YCat_findings.csv is missing"},
        {"a stagger that is not a number", planA, PLAN_SUPPORTS_HEADER + supportRow("70.05", "x12", "70/1", "matched"),
         true, "n2/r_YCat_supports.csv: line 2: stagger 'x12' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, since a file left in out by the case before would upset the
        // exact list of written files checked below.
        ScratchFolder folder;
        writeTwoNights(folder); // a good recording beside, still compared
        if (!c.earlier.empty())
            writeFile(folder.path("n1/r_YCat_supports.csv"), c.earlier);
        if (!c.later.empty())
            writeFile(folder.path("n2/r_YCat_supports.csv"), c.later);
        // Night one has its findings file in every case, even where its supports file is left out.
        // The files hold a header and no rows, so no finding of r_YCat can add to the expected
        // message.
        writeFile(folder.path("n1/r_YCat_findings.csv"), PLAN_FINDINGS_HEADER);
        if (c.findingsInBoth)
            writeFile(folder.path("n2/r_YCat_findings.csv"), PLAN_FINDINGS_HEADER);
        const ChildResult r =
            runRailmeas({"compare", "n1", "n2", "-o", "out", "--summary", "s.csv"}, folder.path());
        // One recording that fails makes the whole call exit with 1, although the good recording
        // beside it was compared and its files were written.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("railmeas: error: " + c.message), std::string::npos) << r.err;
        // rfind with position 0 matches at the very start only, so the good recording's summary
        // has to be the first thing printed and nothing about the failed one may come before it.
        EXPECT_EQ(r.out.rfind("line_YCat: 4 supports compared", 0), 0u) << r.out;
        const std::vector<std::string> written = {"line_YCat_changes.csv", "line_YCat_findings_compared.csv"};
        // The full list of the folder is compared, not just the absence of r_YCat's files, so a
        // temporary file left behind would fail the test as well.
        EXPECT_EQ(entriesOf(folder.path("out")), written);
        const std::string summary = readFile(folder.path("s.csv"));
        EXPECT_NE(summary.find(",failed,"), std::string::npos) << summary;
    }
}

TEST(CompareCommand, CallsThatCannotWorkTouchNothing)
{
    // An empty message marks the call that is expected to succeed, the dry run with exit code 0.
    // The others have to be refused with exit code 2, the code for a call that cannot work, as
    // opposed to 1 for recordings that failed.
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"compare", "n1", "n1", "-o", "out"}, "n1: is the earlier folder too"},
        {{"compare", "n1", "n3", "-o", "out"}, "n3: is not a folder; give the later run's result folder"},
        {{"compare", "n1", "n2"}, "--output-dir is required"},
        {{"compare", "n1", "n2", "-o", "out", "--stagger-change-limit", "-1"},
         "--stagger-change-limit must be a finite change of 0 or more"},
        {{"compare", "n1", "n2", "-o", "out", "--height-change-limit", "nan"}, "--height-change-limit must be"},
        {{"compare", "trees1", "trees2", "-o", "out"},
         "trees1 and trees2: hold no NAME_supports.csv and no NAME_wear.h5; give the result folders of stagger runs "
         "made with --line-plan (or of wear --format hdf5); their subfolders hold 2 result files: give --recursive to "
         "compare the folders' trees"},
        {{"compare", "empty", "n2", "-o", "out", "--dry-run"}, ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeTwoNights(folder);
        // "empty" has to exist so that the dry run gets past the check for folders; n3 is never
        // made, so that its case fails at that check.
        std::filesystem::create_directory(folder.path("empty"));
        // The same results one folder down, as a night given as a folder has them.
        for (const char* tree : {"trees1/n1", "trees2/n2"}) {
            // Skipping the seven characters of "trees1/" leaves "n1", the folder to copy from, so
            // n1 ends up as trees1/n1 and n2 as trees2/n2. The two result files that the message
            // counts are the one supports file in each tree; the findings files are not counted.
            std::filesystem::create_directories(folder.path(tree));
            std::filesystem::copy(folder.path(std::string(tree).substr(7)), folder.path(tree),
                                  std::filesystem::copy_options::recursive);
        }
        const ChildResult r = runRailmeas(c.args, folder.path());
        if (c.message.empty()) {
            // The dry run names what it would write and what it would not compare.
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // The earlier folder is empty here, so the recording is found in the later one only.
            // The dry run reports that as something it would not compare and still exits with 0,
            // where a real run would fail for it.
            EXPECT_EQ(r.out, "n2/line_YCat_supports.csv: would not be compared: only in the later folder\n"
                             "n2/line_YCat_supports.csv: would be read\n"
                             "dry run: nothing read or written\n");
        } else {
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        // Holds for the refused calls and for the dry run alike: not even an empty output folder
        // may be left behind.
        EXPECT_FALSE(std::filesystem::exists(folder.path("out")));
    }
}

TEST(CompareTrees, ANameInSeveralPlacesIsPairedByItsPathAndNothingPairedFails)
{
    // line_YCat in a/ and b/ of the earlier night's folder, in a/ and c/ of
    // the later one's: a/ is compared, b/ and c/ are named; solo_YCat is once
    // in each tree and compared wherever it lies.
    ScratchFolder folder;
    writeTwoNights(folder);
    // Copies the supports and the findings of a night to another place under another name. Both
    // files are needed, since a findings file without a partner would fail the recording for a
    // reason this test is not about.
    const auto place = [&](const std::string& night, const std::string& to, const std::string& name) {
        std::filesystem::create_directories(folder.path(to));
        for (const char* kind : {"_supports.csv", "_findings.csv"})
            std::filesystem::copy_file(folder.path(night + "/line_YCat" + kind), folder.path(to + "/" + name + kind));
    };
    for (const char* sub : {"a", "b"})
        place("n1", std::string("t1/night/") + sub, "line_YCat");
    for (const char* sub : {"a", "c"})
        place("n2", std::string("t2/night2/") + sub, "line_YCat");
    place("n1", "t1/night/s", "solo_YCat");
    place("n2", "t2/night2", "solo_YCat");
    const ChildResult r = runRailmeas({"compare", "-r", "t1", "t2", "-o", "cmp"}, folder.path());
    // The two recordings that cannot be matched give exit code 1, while a/line_YCat and solo_YCat
    // are compared all the same.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("a/line_YCat: 4 supports compared (2 in both, 1 earlier only, 1 later only)"),
              std::string::npos)
        << r.out;
    // The name is shown without a folder because it occurs once in each tree. line_YCat, found in
    // several places, is shown with the subfolder that tells them apart.
    EXPECT_NE(r.out.find("solo_YCat: 4 supports compared"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("railmeas: error: t1/night/b/line_YCat_supports.csv: cannot be matched: t2 holds "
                         "line_YCat_supports.csv in other places only (t2/night2/a/line_YCat_supports.csv, "
                         "t2/night2/c/line_YCat_supports.csv), none at this one's path below its folder; the "
                         "recording is not compared"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("railmeas: error: t2/night2/c/line_YCat_supports.csv: cannot be matched: t1 holds"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> written = {"line_YCat_changes.csv", "line_YCat_findings_compared.csv"};
    // The output repeats the later tree's path below the output folder, starting with t2. Results
    // of the same name from different subfolders therefore cannot overwrite each other.
    EXPECT_EQ(entriesOf(folder.path("cmp/t2/night2/a")), written);
    EXPECT_EQ(entriesOf(folder.path("cmp/t2/night2/c")), std::vector<std::string>{});
    // Both pairs were copied from the same two nights, so their changes files must be identical
    // byte for byte, whichever way the pair was found: by its path or by its name alone.
    EXPECT_EQ(readFile(folder.path("cmp/t2/night2/a/line_YCat_changes.csv")),
              readFile(folder.path("cmp/t2/night2/solo_YCat_changes.csv")));

    // No recording pairs up: the call fails saying so, nothing written.
    const ChildResult none = runRailmeas({"compare", "-r", "t1/night/s", "t2/night2/c", "-o", "none"}, folder.path());
    EXPECT_EQ(none.exitCode, 1) << none.err;
    // t1/night/s holds solo_YCat and t2/night2/c holds line_YCat, so the folders have no name in
    // common. That is an error of the whole call, reported in addition to what is said of single
    // recordings.
    EXPECT_NE(none.err.find("railmeas: error: nothing compared: no recording or scan of t1/night/s pairs up with one "
                            "of t2/night2/c"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("none")));
}

TEST(CompareCommand, SideBySideAsInTurnWithTheSummary)
{
    // With the copies under b, c and d there are four recordings with the same contents, enough to
    // give each of four jobs one. The run with a single job serves as the reference for the bytes
    // of the files.
    ScratchFolder folder;
    writeTwoNights(folder);
    for (const char* name : {"b", "c", "d"})
        for (const char* night : {"n1", "n2"}) {
            std::filesystem::copy_file(folder.path(std::string(night) + "/line_YCat_supports.csv"),
                                       folder.path(std::string(night) + "/" + name + "_supports.csv"));
            std::filesystem::copy_file(folder.path(std::string(night) + "/line_YCat_findings.csv"),
                                       folder.path(std::string(night) + "/" + name + "_findings.csv"));
        }
    const ChildResult one = runRailmeas({"compare", "n1", "n2", "-o", "one", "--jobs", "1"}, folder.path());
    const ChildResult four =
        runRailmeas({"compare", "n1", "n2", "-o", "four", "--jobs", "4", "--summary", "s.csv"}, folder.path());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(four.exitCode, 0) << four.err;
    for (const std::string& file : entriesOf(folder.path("one")))
        EXPECT_EQ(readFile(folder.path("one/" + file)), readFile(folder.path("four/" + file))) << file;
    // Four recordings with two files each. The count also keeps the loop above from passing
    // without having compared anything, since entriesOf() returns no names for a folder that is
    // not there.
    EXPECT_EQ(entriesOf(folder.path("one")).size(), 8u);
    const std::vector<std::string> rows = linesOf(readFile(folder.path("s.csv")));
    // A header and four recordings. As their contents are the same, the last row can be checked
    // without knowing which recording it belongs to: 2 supports in both, 1 earlier only, 1 later
    // only, the largest change of 55 mm at km 70.2.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[0].find("supports_in_both,supports_earlier_only,supports_later_only,largest_stagger_change_mm"),
              std::string::npos)
        << rows[0];
    EXPECT_NE(rows[4].find(",done,"), std::string::npos) << rows[4];
    EXPECT_NE(rows[4].find(",2,1,1,55,70.2,"), std::string::npos) << rows[4];
}

} // namespace railmeas

namespace railmeas {

TEST(ReportSinceEarlier, RefusedWithoutResultFilesAndSaysWhyARecordingIsNotCompared)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("Line_YCat.dat"), staggerFixtureSamples(4000));
    writeTwoNights(folder);
    // The hand-written results are named line_YCat, but the recording reported here is Line_YCat.
    // They are renamed so that the earlier night has a partner of exactly that name, and the
    // reason given later is the missing line plan and not a missing file.
    std::filesystem::rename(folder.path("n1/line_YCat_supports.csv"), folder.path("n1/Line_YCat_supports.csv"));
    std::filesystem::rename(folder.path("n1/line_YCat_findings.csv"), folder.path("n1/Line_YCat_findings.csv"));
    const std::vector<std::string> night = {"report", "Line_YCat.dat", "--sample-spacing", "0.25", "--output",
                                            "night.html"};
    // Works on a copy of the basic call, so the options added for one case do not carry over to
    // the next.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = night;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {with({"--earlier", "n1"}), "--earlier compares this night's result files with the earlier night's; give "
                                         "--output-dir DIR for them"},
             {with({"--earlier", "n9", "-o", "out"}), "n9: is not a folder"},
             {with({"--earlier", "n1", "-o", "n1"}), "n1: is --output-dir too"},
             {with({"-o", "out", "--stagger-change-limit", "30"}),
              "--stagger-change-limit is a limit of the comparison with an earlier night; give --earlier RESULTS_DIR"},
             {with({"--earlier", "n1", "-o", "out", "--height-change-limit", "-2"}),
              "--height-change-limit must be a finite change of 0 or more"}}) {
        // These calls must be refused before any work is done: neither the page nor the output
        // folder may exist afterwards, although the recording itself could be read.
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path("night.html")));
        EXPECT_FALSE(std::filesystem::exists(folder.path("out")));
    }
    // This night was made without a line plan: the section says so.
    const ChildResult r = runRailmeas(with({"--earlier", "n1", "-o", "out"}), folder.path());
    // An earlier night that cannot be compared does not fail the report. The page is written and
    // the exit code stays 0, which is why the reason has to appear both in the page and as a note
    // on the terminal.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string page = readFile(folder.path("night.html"));
    const std::size_t section = page.find("<section id=\"since-earlier\">\n<h2>Since the earlier night</h2>");
    ASSERT_NE(section, std::string::npos);
    // Searching from the start of the section keeps a match elsewhere in the page from counting.
    // The link to the section is searched in the whole page, as it stands outside the section.
    EXPECT_NE(page.find("<li>Line_YCat: not compared: out/Line_YCat_supports.csv: was made without a line plan",
                        section),
              std::string::npos);
    EXPECT_NE(page.find("<a href=\"#since-earlier\">"), std::string::npos);
    // Nothing compared, said on the page and on the terminal.
    EXPECT_NE(page.find("<strong>Nothing was compared:</strong>", section), std::string::npos);
    EXPECT_NE(r.err.find("railmeas: note: --earlier n1: nothing was compared; the page's section \"Since the earlier "
                         "night\" says why"),
              std::string::npos)
        << r.err;
}

} // namespace railmeas

namespace railmeas {

namespace {

// The fields of a CSV row without quotes (the generated plan's names have none).
std::vector<std::string> fieldsOf(const std::string& line)
{
    // Starting with one empty field makes a comma open the next field and not close the last.
    // "a,,b" gives "a", "" and "b", and a row that ends in a comma gives an empty last field, so
    // the indexes stay in step with the header.
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// One night along the plan: the run's stagger recording and its positions.
std::vector<std::string> writeGeneratedNight(const ScratchFolder& folder, const std::string& night, const LinePlan& plan,
                                             const testing::LineRunSettings& settings)
{
    const testing::LineRun run = testing::makeLineRun(plan, settings);
    std::filesystem::create_directories(folder.path(night));
    writeSignalFixture(folder.path(night + "/Line_YCat.dat"), run.samples);
    char start[64];
    // The start km is handed over with all its digits, so the tool starts at the same double as
    // the generated run. The drift and the start error of the settings are then the only planned
    // errors in the positions.
    std::snprintf(start, sizeof start, "%.17g", run.startKm);
    return {"--sample-spacing", "0.25", "--start-km", start};
}

} // namespace

TEST(CompareCommand, TwoGeneratedNightsThroughTheTool)
{
    // Two nights along one 300-support plan, each with its own drift, start
    // error and gaps; the later one with 5 supports' stagger moved by 50 mm.
    ScratchFolder folder;
    // The moved supports, the hidden ones and those with an exceedance are separate sets of
    // indexes into this plan. A support hidden on one night could have no change between the
    // nights, so adding an index to one list means checking the others.
    const LinePlan plan = testing::makeLinePlan({.supports = 300, .seed = 4});
    writeFile(folder.path("plan.csv"), testing::linePlanCsv(plan));
    const std::vector<std::size_t> moved = {17, 88, 140, 199, 283};
    testing::LineRunSettings first, second;
    first.drift = 0.003;
    first.startErrorM = 4.0;
    first.hidden = {50, 180};
    first.seed = 21;
    second.drift = -0.006;
    second.startErrorM = 12.0;
    second.hidden = {120, 121, 240};
    second.seed = 22;
    for (const std::size_t k : moved)
        second.builtOff.emplace_back(k, 50.0);
    // The same three places exceed on both nights, 450 mm against the 420 mm limit given to the
    // tool below. They should come back as still there, with one row for each run, hence six rows.
    for (const std::size_t k : {30u, 160u, 270u}) {
        first.exceedances.push_back({k, 20.0, 3.0, 450.0});
        second.exceedances.push_back({k, 20.0, 3.0, 450.0});
    }
    const auto positions1 = writeGeneratedNight(folder, "n1", plan, first);
    const auto positions2 = writeGeneratedNight(folder, "n2", plan, second);
    for (const auto& [night, positions] : {std::pair{"1", positions1}, std::pair{"2", positions2}}) {
        std::vector<std::string> args = {"stagger", "--line-plan", "plan.csv", "--stagger-limit", "420", "--no-raw",
                                         "-o", std::string("r") + night, std::string("n") + night + "/Line_YCat.dat"};
        args.insert(args.end(), positions.begin(), positions.end());
        const ChildResult r = runRailmeas(args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const ChildResult r =
        runRailmeas({"compare", "r1", "r2", "-o", "changes", "--stagger-change-limit", "30"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The supports both nights covered (matched, unseen or missing in each).
    std::map<std::string, int> covered;
    for (const char* night : {"r1", "r2"}) {
        const std::vector<std::string> lines = linesOf(readFile(folder.path(std::string(night) + "/Line_YCat_supports.csv")));
        const std::vector<std::string> header = fieldsOf(lines.at(0));
        // The column is looked up by its name, as the supports file has more columns than this
        // test needs. Rows without a name, such as extra turning points, are skipped in the loop,
        // for they are no support of the plan.
        const auto support = std::find(header.begin(), header.end(), "support") - header.begin();
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (const std::string name = fieldsOf(lines[i]).at(std::size_t(support)); !name.empty())
                ++covered[name];
    }
    std::size_t inBoth = 0;
    for (const auto& [name, nights] : covered)
        inBoth += nights == 2 ? 1 : 0;
    // Makes sure that the basis of the next check is large enough: 95 percent of a handful of
    // supports would prove little. With 290 covered by both nights, at least 276 have to be
    // compared in both.
    EXPECT_GE(inBoth, 290u);

    const std::vector<std::string> changes = linesOf(readFile(folder.path("changes/Line_YCat_changes.csv")));
    // Neither night measured heights, so the file has no height columns, unlike the one in the
    // first test. The indexes below, 4 for the change and 5 for the status, depend on this header,
    // so the test stops if it differs.
    ASSERT_EQ(changes.at(0), "support,km,stagger_earlier,stagger_later,stagger_change,status");
    std::size_t both = 0;
    std::map<std::string, double> change;
    for (std::size_t i = 1; i < changes.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(changes[i]);
        if (f.at(5) == "both") {
            ++both;
            change[f[0]] = std::stod(f[4]);
        }
    }
    EXPECT_GE(double(both), 0.95 * double(inBoth)) << both << " of " << inBoth;
    std::vector<std::string> movedNames, flagged;
    for (const std::size_t k : moved) {
        movedNames.push_back(plan.supports[k].name);
        // Has to come before the lookup with [], which would add a missing support with a change
        // of 0 and hide that it was not compared.
        ASSERT_TRUE(change.count(plan.supports[k].name)) << plan.supports[k].name;
        // Only the size of the change is checked here, within 5 mm, since the nights have their
        // own drift and noise settings. The sign is checked in the test of nights given as
        // folders.
        EXPECT_NEAR(std::fabs(change[plan.supports[k].name]), 50.0, 5.0) << plan.supports[k].name;
    }
    // Exactly the moved ones beyond 30 mm; every exceedance of both nights still there.
    std::size_t stillStagger = 0;
    // The header line goes through the loop as well, but its field 2 is "kind" and matches neither
    // test. A change at a support is a finding at a single point, and support_before holds the
    // name of that support.
    for (const std::string& line : linesOf(readFile(folder.path("changes/Line_YCat_findings_compared.csv")))) {
        const std::vector<std::string> f = fieldsOf(line);
        if (f.at(2) == "stagger_change")
            flagged.push_back(f.at(12));
        if (f.at(2) == "stagger") {
            EXPECT_EQ(f[0], "still") << line;
            ++stillStagger;
        }
    }
    // The file follows the run and the list follows the plan, so both are sorted before they are
    // compared. Comparing whole lists also fails on a support flagged twice or on one too many.
    std::sort(flagged.begin(), flagged.end());
    std::sort(movedNames.begin(), movedNames.end());
    EXPECT_EQ(flagged, movedNames);
    EXPECT_EQ(stillStagger, 6u);

    // The same nights as HDF5 results (full doubles where the text files
    // round km to the millimetre), also beside a text result: the same
    // supports, statuses and findings, the changes within rounding.
    for (const auto& [night, positions] : {std::pair{"1", positions1}, std::pair{"2", positions2}}) {
        std::vector<std::string> args = {"stagger", "--line-plan", "plan.csv", "--stagger-limit", "420", "--format",
                                         "hdf5", "-o", std::string("h") + night,
                                         std::string("n") + night + "/Line_YCat.dat"};
        args.insert(args.end(), positions.begin(), positions.end());
        ASSERT_EQ(runRailmeas(args, folder.path()).exitCode, 0);
    }
    // Night two is always the HDF5 result; night one is once HDF5 and once text, so the second
    // round pairs two formats in one call. Both are measured against the outcome of the two text
    // results above.
    for (const char* earlier : {"h1", "r1"}) {
        SCOPED_TRACE(earlier);
        const ChildResult h = runRailmeas({"compare", earlier, "h2", "-o", std::string("changes-") + earlier,
                                           "--stagger-change-limit", "30"},
                                          folder.path());
        ASSERT_EQ(h.exitCode, 0) << h.err;
        const std::vector<std::string> rows =
            linesOf(readFile(folder.path(std::string("changes-") + earlier + "/Line_YCat_changes.csv")));
        ASSERT_EQ(rows.size(), changes.size());
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string> a = fieldsOf(changes[i]), b = fieldsOf(rows[i]);
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[5], b[5]);
            // The change is empty for a support that one night alone measured. The status was
            // compared before this, so an empty cell on one side goes with an empty one on the
            // other.
            if (!a[4].empty()) {
                EXPECT_NEAR(std::stod(a[4]), std::stod(b[4]), 1e-3) << a[0];
            }
        }
        const std::vector<std::string> compared = linesOf(
            readFile(folder.path(std::string("changes-") + earlier + "/Line_YCat_findings_compared.csv")));
        const std::vector<std::string> text = linesOf(readFile(folder.path("changes/Line_YCat_findings_compared.csv")));
        ASSERT_EQ(compared.size(), text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::vector<std::string> a = fieldsOf(text[i]), b = fieldsOf(compared[i]);
            // Compares change, run, kind and the two supports. Positions and peaks are left out
            // because the rounded km of the text files can make their digits differ without any
            // difference in what was found.
            EXPECT_EQ((std::vector<std::string>{a[0], a[1], a[2], a[12], a[13]}),
                      (std::vector<std::string>{b[0], b[1], b[2], b[12], b[13]}));
        }
    }
}

} // namespace railmeas

namespace railmeas {

TEST(ReportSinceEarlier, TwoGeneratedNightsInThePage)
{
    // Night 2 has other gaps and 5 supports moved by 50 mm: the section lists
    // its dropouts as new and the earlier ones as gone before the findings
    // still there, and the moved supports first among the changes.
    ScratchFolder folder;
    const LinePlan plan = testing::makeLinePlan({.supports = 120, .seed = 9});
    writeFile(folder.path("plan.csv"), testing::linePlanCsv(plan));
    testing::LineRunSettings first, second;
    // One hidden support on the first night and two others on the second are what the section's
    // order is checked with: two new dropouts, then one that is gone. None of them is among the
    // moved supports.
    first.hidden = {30};
    first.seed = 31;
    second.drift = -0.002;
    second.hidden = {70, 100};
    second.seed = 32;
    const std::vector<std::size_t> moved = {10, 44, 60, 85, 111};
    for (const std::size_t k : moved)
        second.builtOff.emplace_back(k, 50.0);
    const auto positions1 = writeGeneratedNight(folder, "n1", plan, first);
    const auto positions2 = writeGeneratedNight(folder, "n2", plan, second);
    for (const auto& [night, positions] : {std::pair{"1", positions1}, std::pair{"2", positions2}}) {
        std::vector<std::string> args = {"report", std::string("n") + night + "/Line_YCat.dat", "--line-plan", "plan.csv",
                                         "--output", std::string("night") + night + ".html", "-o",
                                         std::string("r") + night};
        // Night one has to be reported first, since its results in r1 are what night two is
        // compared with. The name is turned into a std::string because comparing it with "2"
        // directly would compare pointers.
        if (std::string(night) == "2")
            args.insert(args.end(), {"--earlier", "r1"});
        args.insert(args.end(), positions.begin(), positions.end());
        const ChildResult r = runRailmeas(args, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // A report without an earlier night must not mention the section at all, neither as a heading
    // nor as a link.
    EXPECT_EQ(readFile(folder.path("night1.html")).find("since-earlier"), std::string::npos);
    const std::string page = readFile(folder.path("night2.html"));
    const std::size_t section = page.find("<section id=\"since-earlier\">");
    ASSERT_NE(section, std::string::npos);
    const std::string s = page.substr(section, page.find("</section>", section) - section);
    EXPECT_EQ(s.find("not-compared"), std::string::npos) << s.substr(0, 2000);

    // The findings rows' change column in page order: new, then gone, then still.
    std::vector<std::string> changes;
    const std::size_t findingsTable = s.find("<table id=\"findings-compared\">");
    const std::size_t changesTable = s.find("<table id=\"changes\">");
    ASSERT_NE(findingsTable, std::string::npos);
    ASSERT_NE(changesTable, std::string::npos);
    // Reads the body rows of the first table after from. Starting at <tbody> leaves out the
    // heading row, and to keeps the search from running on into the next table. A cell is cut out
    // from behind "<td>", four characters, up to its closing tag.
    const auto cellsOfRows = [&](std::size_t from, std::size_t to) {
        std::vector<std::vector<std::string>> rows;
        for (std::size_t at = s.find("<tr", s.find("<tbody>", from)); at != std::string::npos && at < to;
             at = s.find("<tr", at + 1)) {
            std::vector<std::string> cells;
            const std::size_t end = s.find("</tr>", at);
            for (std::size_t c = s.find("<td>", at); c != std::string::npos && c < end; c = s.find("<td>", c + 1))
                cells.push_back(s.substr(c + 4, s.find("</td>", c) - c - 4));
            rows.push_back(cells);
        }
        return rows;
    };
    // Field 1 is the change and field 3 the kind, giving texts like "new dropout". The findings
    // table ends where the changes table starts, so this relies on their order in the page.
    for (const auto& row : cellsOfRows(findingsTable, changesTable))
        changes.push_back(row.at(1) + " " + row.at(3));
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0], "new dropout");
    EXPECT_EQ(changes[1], "new dropout");
    EXPECT_EQ(changes[2], "gone dropout");
    // From the fourth row on everything has to be "still". No change limits were given to the
    // report, so rows for changed supports do not appear among the findings either.
    for (std::size_t i = 3; i < changes.size(); ++i)
        EXPECT_EQ(changes[i].rfind("still ", 0), 0u) << changes[i];

    std::vector<std::string> largest, movedNames;
    const auto rows = cellsOfRows(changesTable, s.size());
    // Takes the first five rows that were measured on both nights and passes over those with one
    // night only. That these are the five supports moved by 50 mm shows that the table lists the
    // largest changes first.
    for (std::size_t i = 0; i < rows.size() && largest.size() < moved.size(); ++i)
        if (rows[i].back() == "both")
            largest.push_back(rows[i].at(1));
    for (const std::size_t k : moved)
        movedNames.push_back(plan.supports[k].name);
    std::sort(largest.begin(), largest.end());
    std::sort(movedNames.begin(), movedNames.end());
    EXPECT_EQ(largest, movedNames);
}

} // namespace railmeas

namespace railmeas {

namespace {

// A recording of a night given as a folder: where it lies below the night's
// folder, the plan supports it covers, the supports moved on the later night.
struct TreeRecording
{
    std::string path; // below the night's folder
    // Indexes into the plan's supports, both included: 0 to 29 are 30 supports. The indexes in
    // movedLater count from the start of the plan too, not from first, and have to lie within this
    // range to have any effect on the recording.
    std::size_t first, last;
    std::vector<std::pair<std::size_t, double>> movedLater;
    bool earlier = true, later = true;
    std::string laterPath = {}; // where it lies on the later night, when elsewhere
};

// Two nights as folders with subfolders along one plan (night1/, night2/),
// each recording with its row of the night's positions table
// (pos1.csv, pos2.csv); the later night's moves. "Line_YCat" lies in two
// subfolders (its two halves of the line), "Solo_YCat" in another subfolder
// each night, "Extra_YCat" only on the later night.
const std::vector<TreeRecording>& treeNights()
{
    // Line_YCat's two halves cover different supports, so pairing a half with the wrong one would
    // leave no support in common. Extra_YCat covers the same supports as the first half but has no
    // moves, so it adds nothing to the expected changes.
    static const std::vector<TreeRecording> recordings = {
        {"a/Line_YCat.dat", 0, 29, {{5, 50.0}, {20, -60.0}}},
        {"b/Line_YCat.dat", 30, 59, {{40, 70.0}}},
        {"x/Solo_YCat.dat", 60, 89, {{75, -55.0}}, true, true, "y/Solo_YCat.dat"},
        {"b/Extra_YCat.dat", 0, 29, {}, false, true},
    };
    return recordings;
}

LinePlan writeTreeNights(const ScratchFolder& folder)
{
    const LinePlan plan = testing::makeLinePlan({.supports = 90, .seed = 5});
    writeFile(folder.path("plan.csv"), testing::linePlanCsv(plan));
    std::string table[2] = {"recording,sample_spacing,start_km,decreasing\n",
                            "recording,sample_spacing,start_km,decreasing\n"};
    // Raised for each recording written, so no two share their noise, not even the two nights of
    // one recording: a/Line_YCat gets 41 and 42, and Extra_YCat, skipped on the first night, gets
    // 47 alone.
    std::uint64_t seed = 40;
    for (const TreeRecording& r : treeNights())
        for (int night = 0; night < 2; ++night) {
            if (!(night == 0 ? r.earlier : r.later))
                continue;
            testing::LineRunSettings settings;
            settings.first = r.first;
            settings.last = r.last;
            settings.drift = night == 0 ? 0.003 : -0.004;
            settings.startErrorM = night == 0 ? 4.0 : 9.0;
            settings.seed = ++seed;
            // The first night is built as planned, so a planted move is at the same time the
            // change expected between the nights, sign included.
            if (night == 1)
                settings.builtOff = r.movedLater;
            const testing::LineRun run = testing::makeLineRun(plan, settings);
            const std::string nightFolder = night == 0 ? "night1" : "night2";
            const std::string path = night == 1 && !r.laterPath.empty() ? r.laterPath : r.path;
            std::filesystem::create_directories(std::filesystem::path(folder.path(nightFolder + "/" + path)).parent_path());
            writeSignalFixture(folder.path(nightFolder + "/" + path), run.samples);
            // The page's name: the file's, or where two share it the path from the folder.
            const std::string fileName = std::filesystem::path(path).filename().string();
            // The row has to name its recording without doubt. Line_YCat.dat occurs twice in each
            // night, so its rows read night1/a/Line_YCat.dat and so on, while Solo_YCat.dat is
            // found by its file name even though its subfolder changes.
            const std::string name = fileName == "Line_YCat.dat" ? nightFolder + "/" + path : fileName;
            char start[64];
            std::snprintf(start, sizeof start, "%.17g", run.startKm);
            table[night] += name + ",0.25," + start + ",no\n";
        }
    writeFile(folder.path("pos1.csv"), table[0]);
    writeFile(folder.path("pos2.csv"), table[1]);
    return plan;
}

// The support names of a compared findings file's stagger_change rows, with their changes.
std::map<std::string, double> changedSupports(const std::string& comparedFindings)
{
    std::map<std::string, double> changed;
    const std::vector<std::string> lines = linesOf(comparedFindings);
    const std::vector<std::string> header = fieldsOf(lines.at(0));
    // Gives the index of a column by its name. For a name the header lacks it gives the number of
    // columns, and the checked access with at() then throws instead of reading a wrong field.
    const auto at = [&](const char* column) { return std::size_t(std::find(header.begin(), header.end(), column) - header.begin()); };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(lines[i]);
        if (f.at(at("kind")) == "stagger_change")
            changed[f.at(at("support_before"))] = std::stod(f.at(at("peak")));
    }
    return changed;
}

ChildResult reportNight(const ScratchFolder& folder, int night, std::vector<std::string> more,
                        const std::string& page = "")
{
    const std::string n = std::to_string(night);
    // The night's number picks the input folder, the positions table and the results folder
    // together, so they cannot be mixed. The page can be named separately, which lets a second
    // report of the same night leave the first page as it is.
    std::vector<std::string> args = {"report", "--recursive", "night" + n, "--line-plan", "plan.csv",
                                     "--positions-table", "pos" + n + ".csv", "--output",
                                     page.empty() ? "night" + n + ".html" : page, "-o", "r" + n};
    args.insert(args.end(), more.begin(), more.end());
    return runRailmeas(args, folder.path());
}

} // namespace

TEST(CompareTrees, NightsGivenAsFoldersComparedRecordingByRecording)
{
    ScratchFolder folder;
    const LinePlan plan = writeTreeNights(folder);
    // The first report is run for its results in r1; both the second report and the compare call
    // below read them.
    ASSERT_EQ(reportNight(folder, 1, {}).exitCode, 0);
    const ChildResult second = reportNight(folder, 2, {"--earlier", "r1", "--stagger-change-limit", "30"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The results keep the recording's path below the output folder, the night's own folder
    // included. The paths checked under cmp further down build on this layout.
    ASSERT_TRUE(std::filesystem::exists(folder.path("r2/night2/a/Line_YCat_supports.csv")));

    // Every planted move, and nothing else, beyond 30 mm; each half of
    // Line_YCat compared with its own half, Solo_YCat wherever it lies.
    std::map<std::string, double> planted;
    for (const TreeRecording& r : treeNights())
        for (const auto& [k, mm] : r.movedLater)
            planted[plan.supports[k].name] = mm;
    const ChildResult r = runRailmeas({"compare", "--recursive", "r1", "r2", "-o", "cmp", "--stagger-change-limit", "30"},
                                      folder.path());
    EXPECT_EQ(r.exitCode, 1) << r.err; // Extra_YCat: this night only
    EXPECT_NE(r.err.find("railmeas: error: r2/night2/b/Extra_YCat_supports.csv: only in the later folder: r1 has no "
                         "Extra_YCat_supports.csv; the recording is not compared"),
              std::string::npos)
        << r.err;
    std::map<std::string, double> flagged;
    // Each pair holds the place of the files and the name shown on the terminal. They differ for
    // Solo_YCat: its files lie where the later night has it, under y, but its unique name is shown
    // without a folder.
    for (const auto& [output, shown] : std::vector<std::pair<std::string, std::string>>{
             {"a/Line_YCat", "a/Line_YCat"}, {"b/Line_YCat", "b/Line_YCat"}, {"y/Solo_YCat", "Solo_YCat"}}) {
        SCOPED_TRACE(output);
        const std::size_t line = r.out.find(shown + ": ");
        ASSERT_NE(line, std::string::npos) << r.out;
        // After the name come a colon, a space, two digits and a space, five characters in all.
        // The check thus asks for a count of supports with two digits directly behind the name, in
        // the same line.
        EXPECT_EQ(r.out.substr(line, r.out.find('\n', line) - line).find("supports compared"),
                  shown.size() + 5) << r.out;
        const std::string base = folder.path("cmp/r2/night2/" + output);
        ASSERT_TRUE(std::filesystem::exists(base + "_changes.csv"));
        for (const auto& [support, change] : changedSupports(readFile(base + "_findings_compared.csv")))
            flagged[support] = change;
    }
    // Equal numbers, together with each planted support being found below, mean that nothing else
    // was flagged. The changes are compared with their signs, so an earlier and a later night
    // taken the wrong way round would fail.
    ASSERT_EQ(flagged.size(), planted.size());
    for (const auto& [support, mm] : planted) {
        ASSERT_TRUE(flagged.count(support)) << support;
        EXPECT_NEAR(flagged[support], mm, 5.0) << support;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path("cmp/r2/night2/b/Extra_YCat_changes.csv")));

    // The report's section: the same changes under the page's names, the
    // recording of this night only named, the earlier line on each chart compared.
    const std::string page = readFile(folder.path("night2.html"));
    const std::size_t section = page.find("<section id=\"since-earlier\">");
    ASSERT_NE(section, std::string::npos);
    const std::string s = page.substr(section, page.find("</section>", section) - section);
    // The three recordings of both nights, 30 supports each.
    EXPECT_GE(numberAfter(s, "findings of either night, "), 87.0) << s.substr(0, 600);
    EXPECT_EQ(s.find("Nothing was compared"), std::string::npos);
    EXPECT_NE(s.find("<li>Extra_YCat: not compared: r2/night2/b/Extra_YCat_supports.csv: only in the later folder"),
              std::string::npos)
        << s.substr(0, 1500);
    EXPECT_NE(s.find("(stagger 30 mm)"), std::string::npos);
    std::map<std::string, std::string> changedOn; // support -> recording on the page
    // Goes through the rows of all tables in the section. The change, the kind and the number of
    // cells together pick out the findings rows for a changed stagger; the last cell but one is
    // support_before and the first is the recording's name on the page.
    for (std::size_t at = s.find("<tr"); at != std::string::npos; at = s.find("<tr", at + 1)) {
        std::vector<std::string> cells;
        const std::size_t end = s.find("</tr>", at);
        for (std::size_t c = s.find("<td>", at); c != std::string::npos && c < end; c = s.find("<td>", c + 1))
            cells.push_back(s.substr(c + 4, s.find("</td>", c) - c - 4));
        if (cells.size() > 3 && cells[1] == "changed" && cells[3] == "stagger_change")
            changedOn[cells[cells.size() - 2]] = cells[0]; // its support_before
    }
    // Cutting four characters removes ".dat", so a half of the line is expected as
    // night2/a/Line_YCat. Solo_YCat is expected without a folder. A support listed under the wrong
    // half fails here even if its change is right.
    std::map<std::string, std::string> expected;
    for (const TreeRecording& t : treeNights())
        for (const auto& [k, mm] : t.movedLater)
            expected[plan.supports[k].name] =
                t.path.find("Line_YCat") != std::string::npos ? "night2/" + t.path.substr(0, t.path.size() - 4) : "Solo_YCat";
    EXPECT_EQ(changedOn, expected);
    std::size_t charts = 0;
    for (std::size_t at = page.find("\"supportEarlier\":"); at != std::string::npos;
         at = page.find("\"supportEarlier\":", at + 1))
        ++charts;
    // One chart for each recording with an earlier partner. Extra_YCat has none, so its chart must
    // not carry an earlier line.
    EXPECT_EQ(charts, 3u);

    // Without the limits the section lists no change as a finding, as before.
    const ChildResult plain = reportNight(folder, 2, {"--earlier", "r1"}, "plain.html");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string plainPage = readFile(folder.path("plain.html"));
    EXPECT_EQ(plainPage.find("<td>stagger_change</td>"), std::string::npos);
    // The limits decide which changes count as findings, not which supports are compared, so the
    // number of supports has to be the same in both pages.
    EXPECT_EQ(numberAfter(plainPage, "findings of either night, "), numberAfter(s, "findings of either night, "));
}

} // namespace railmeas

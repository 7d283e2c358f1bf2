// --summary, --shard and merge-summaries end to end: the summary rows tell
// what each file gave, the shares of a list together do exactly what one
// call over it does, and their merged summaries are that call's summary.
#include "fixtures.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace railmeas {

namespace {

// Three stagger recordings, a missing one and a file that is not a channel,
// in the order the calls list them.
std::vector<std::string> mixedChannels(const std::string& folder)
{
    writeSignalFixture(folder + "/a.dat", staggerFixtureSamples(900));
    writeSignalFixture(folder + "/b.dat", staggerFixtureSamples(1200));
    writeFile(folder + "/c.txt", "12\n-40.5\nnan\n700\n33\n");
    writeFile(folder + "/junk.txt", "not,a,channel\n");
    // missing.dat is listed but never written. The two bad inputs stand between good ones, so a
    // run that stopped at the first failure would lose the results of b.dat and c.txt.
    return {"a.dat", "missing.dat", "b.dat", "junk.txt", "c.txt"};
}

// Every file below folder with its content, by relative path.
std::vector<std::pair<std::string, std::string>> treeOf(const std::string& folder)
{
    // Paths are kept relative to folder, so that trees below two different roots can be compared
    // with ==.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace_back(std::filesystem::relative(entry.path(), folder).string(), readFile(entry.path().string()));
    // The directory iterator promises no order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    return files;
}

// Takes args by value and returns the longer list. The caller's list stays as it was, and calls
// can be nested to put options before inputs.
std::vector<std::string> withArgs(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The cells of one CSV row, quoted cells unquoted.
std::vector<std::string> cellsOf(const std::string& line)
{
    // Starts with one empty cell and opens another at each comma outside quotes, so empty cells
    // are kept and a row with n such commas gives n + 1 cells. The row must be a single line: a
    // line break inside a quoted cell is not handled.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Must come before the plain quote test, or a doubled quote would close the cell and open
        // it again, and the quote itself would be lost. The row "x ""y""",5 gives the cells x "y"
        // and 5.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            cells.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

} // namespace

TEST(SummaryOption, OneRowPerInputInOrderWithFailuresAndCounts)
{
    ScratchFolder folder;
    const std::vector<std::string> inputs = mixedChannels(folder.path());
    const ChildResult r = runRailmeas(withArgs({"stagger", "--summary", "night.csv"}, inputs), folder.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;

    const std::vector<std::string> lines = linesOf(readFile(folder.path("night.csv")));
    // A header and five rows. This is an ASSERT because the lines are indexed up to 5 below.
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<std::string> header = cellsOf(lines[0]);
    // Finds cells by column name, so the test does not depend on the column order. An unknown name
    // fails here and gives header.size(), on which cells.at() throws instead of reading past the
    // end.
    const auto column = [&header](const std::string& name) {
        const auto at = std::find(header.begin(), header.end(), name);
        EXPECT_NE(at, header.end()) << name;
        return std::size_t(at - header.begin());
    };
    struct Expected
    {
        const char* input;
        const char* status;
        // Compared as text, since a failed input has an empty cell and not a 0.
        const char* samples;
    };
    const Expected expected[] = {{"a.dat", "done", "900"},
                                 {"missing.dat", "failed", ""},
                                 {"b.dat", "done", "1200"},
                                 {"junk.txt", "failed", ""},
                                 {"c.txt", "done", "5"}};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::vector<std::string> cells = cellsOf(lines[i + 1]);
        ASSERT_EQ(cells.size(), header.size()) << lines[i + 1];
        EXPECT_EQ(cells.at(column("input_index")), std::to_string(i));
        EXPECT_EQ(cells.at(column("input_count")), "5");
        EXPECT_EQ(cells.at(column("input")), expected[i].input);
        EXPECT_EQ(cells.at(column("status")), expected[i].status);
        EXPECT_EQ(cells.at(column("samples_in")), expected[i].samples);
        // A failed row carries the message printed on standard error.
        const std::string message = cells.at(column("message"));
        // Compares two truth values: the message is empty exactly when the status is done.
        EXPECT_EQ(message.empty(), std::string(expected[i].status) == "done") << message;
        if (!message.empty()) {
            EXPECT_NE(r.err.find(message), std::string::npos) << message;
        }
    }
    // c.txt: one NaN, one sample beyond 500, and the extremes of the rest.
    const std::vector<std::string> c = cellsOf(lines[5]);
    // A CSV cell holds the list of outputs joined by semicolons, which keeps it apart from the
    // commas between cells.
    EXPECT_EQ(c.at(column("outputs")), "c_stagger_filtered.csv;c_turningpoints.csv");
    EXPECT_EQ(c.at(column("nan_in")), "1");
    EXPECT_EQ(c.at(column("rejected")), "1");
    EXPECT_EQ(c.at(column("unit")), "mm");
    // Only the order of the three values is checked, not the values themselves.
    EXPECT_LE(std::stod(c.at(column("minimum"))), std::stod(c.at(column("mean"))));
    EXPECT_LE(std::stod(c.at(column("mean"))), std::stod(c.at(column("maximum"))));
}

TEST(SummaryOption, WearRowHoldsEveryResultOfTheSideAsJson)
{
    ScratchFolder folder;
    std::ostringstream scan;
    scan << "y,z\n";
    for (int i = 0; i <= 30; ++i)
        scan << 0.030 - 0.001 * i << ",0.15\n";
    for (int i = 1; i <= 180; ++i)
        scan << (0.001 / 0.12) * 0.001 * i << "," << 0.15 + 0.001 * i << "\n";
    for (int i = 1; i <= 30; ++i)
        scan << 0.0015 + 0.001 * i << ",0.33\n";
    writeFile(folder.path("scan.csv"), scan.str());
    const ChildResult r =
        runRailmeas({"wear", "--side", "right", "--summary", "wear.json", "scan.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = readFile(folder.path("wear.json"));
    ASSERT_EQ(json.rfind("[\n{\"input_index\":0,\"input_count\":1,\"command\":\"wear\",\"input_list\":\"", 0), 0u)
        << json;
    EXPECT_NE(json.find("\",\"input\":\"scan.csv\","), std::string::npos) << json;
    for (const char* key : {"\"maximum_wear", "\"face_top_y", "\"edge_point_z", "\"face_tilt", "\"face_tilt_height"})
        EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
    EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n");
}

// Three shares of the list run one after the other (as a job array's tasks
// may), then their summaries merged: the same outputs, the same printed
// lines and errors, and the one call's summary byte for byte.
TEST(SummaryOption, SharesAndTheirMergeEqualOneCall)
{
    for (const char* extension : {".csv", ".json"}) {
        // The same inputs in two folders, so that the printed names match.
        ScratchFolder folder;
        const std::string oneFolder = folder.path("one"), sharesFolder = folder.path("shares");
        // Also makes the parent folder, so it has to come before mixedChannels writes the inputs
        // there.
        std::filesystem::create_directories(oneFolder + "/out");
        std::filesystem::create_directories(sharesFolder + "/out");
        const std::vector<std::string> inputs = mixedChannels(oneFolder);
        mixedChannels(sharesFolder);
        const std::vector<std::string> options{"stagger", "--median-window", "5", "-o", "out"};

        const std::string summary = std::string("summary") + extension;
        const ChildResult one = runRailmeas(withArgs(withArgs(options, {"--summary", summary}), inputs), oneFolder);
        // Two of the five inputs are bad, so 1 is the right result and the outputs of the other
        // three are there to be compared.
        ASSERT_EQ(one.exitCode, 1) << one.err;

        std::vector<std::string> merge{"merge-summaries", "--output", summary};
        std::vector<std::string> printed;
        // Runs the shares from last to first, so merge-summaries gets them in reverse and has to
        // restore the order of the list itself.
        for (int k = 2; k >= 0; --k) {
            const std::string share = "share" + std::to_string(k) + extension;
            const ChildResult r = runRailmeas(
                withArgs(withArgs(options, {"--shard", std::to_string(k) + "/3", "--summary", share}), inputs),
                sharesFolder);
            // Share K of 3 takes the positions that leave K when divided by 3: share 0 has a.dat
            // and junk.txt, share 1 has missing.dat and c.txt, share 2 has b.dat alone.
            EXPECT_EQ(r.exitCode, k == 2 ? 0 : 1) << k << r.err; // shares 0 and 1 hold a failed file
            for (const std::string& line : linesOf(r.out + r.err))
                printed.push_back(line);
            merge.push_back(share);
        }
        const ChildResult merged = runRailmeas(merge, sharesFolder);
        ASSERT_EQ(merged.exitCode, 0) << merged.err;
        EXPECT_EQ(readFile(sharesFolder + "/" + summary), readFile(oneFolder + "/" + summary)) << extension;

        // The shares print the same lines in another order, so both lists are sorted before they
        // are compared.
        std::vector<std::string> onePrinted = linesOf(one.out + one.err);
        std::sort(onePrinted.begin(), onePrinted.end());
        std::sort(printed.begin(), printed.end());
        EXPECT_EQ(printed, onePrinted);
        EXPECT_EQ(treeOf(sharesFolder + "/out"), treeOf(oneFolder + "/out"));
        // Three files each for a.dat and b.dat and two for c.txt. The count also keeps two empty
        // trees from passing as equal.
        EXPECT_EQ(treeOf(oneFolder + "/out").size(), 8u); // and a turning-point file per stagger done
    }
}

// A JSON share rewritten by another program (pretty-printed, keys kept)
// still merges into the one call's summary; shares of another command, of
// another list of the same length, or a row beyond its list are refused.
TEST(SummaryOption, MergeTakesAnyJsonArrayAndRefusesAnotherRun)
{
    for (const char* extension : {".json", ".csv"}) {
        ScratchFolder folder;
        writeSignalFixture(folder.path("a.dat"), staggerFixtureSamples(300));
        writeSignalFixture(folder.path("b.dat"), staggerFixtureSamples(400));
        const std::string x = extension;
        const auto run = [&](const std::vector<std::string>& args) {
            const ChildResult r = runRailmeas(args, folder.path());
            EXPECT_EQ(r.exitCode, 0) << r.err;
        };
        run({"stagger", "-o", "out", "--summary", "whole" + x, "a.dat", "b.dat"});
        run({"stagger", "-o", "out", "--shard", "0/2", "--summary", "s0" + x, "a.dat", "b.dat"});
        run({"stagger", "-o", "out", "--shard", "1/2", "--summary", "s1" + x, "a.dat", "b.dat"});
        // a height run over the same list (its file fails: a stagger recording)
        runRailmeas({"height", "-o", "height", "--shard", "1/2", "--summary", "h1" + x, "a.dat", "b.dat"}, folder.path());
        run({"stagger", "-o", "other", "--shard", "1/2", "--summary", "o1" + x, "b.dat", "a.dat"});
        if (x == ".json") {
            // What Python's json module makes of it, and a row beyond the list.
            ASSERT_EQ(std::system(("cd " + folder.path() +
                                   " && /usr/bin/python3 -c 'import json; r = json.load(open(\"s1.json\")); "
                                   "json.dump(r, open(\"p1.json\", \"w\"), indent=2); r[0][\"input_index\"] = 2; "
                                   "json.dump(r, open(\"beyond.json\", \"w\"))'")
                                      .c_str()),
                      0);
            const ChildResult merged =
                runRailmeas({"merge-summaries", "--output", "m.json", "p1.json", "s0.json"}, folder.path());
            EXPECT_EQ(merged.exitCode, 0) << merged.err;
            EXPECT_EQ(readFile(folder.path("m.json")), readFile(folder.path("whole.json")));
        }
        struct Case
        {
            std::string share;
            std::string message;
        };
        std::vector<Case> cases{
            {"h1" + x, "h1" + x + ": was written by another run than s0" + x +
                           " (its command is 'height', not 'stagger'); merge the shares of one call only"},
            {"o1" + x, "its input_list is"},
        };
        if (x == ".json")
            cases.push_back({"beyond.json", "holds input_index 2 of a list of 2 inputs"});
        for (const Case& c : cases) {
            const ChildResult r = runRailmeas({"merge-summaries", "--output", "bad" + x, "s0" + x, c.share}, folder.path());
            EXPECT_EQ(r.exitCode, 1) << c.share;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.share << ": " << r.err;
            EXPECT_FALSE(std::filesystem::exists(folder.path("bad" + x))) << c.share;
        }
    }
}

// Two names that differ in a byte that is not UTF-8 stay two names in the
// summary, each spelt as the messages spell it.
TEST(SummaryOption, NamesThatAreNotUtf8StayApart)
{
    ScratchFolder folder;
    // The last: an overlong '/' in three bytes, which a lax decoder takes
    // for a folder separator.
    for (const char* name : {"c\xff.txt", "c\xfe.txt", "c\\xff.txt", "d\xe0\x80\xaf.txt"})
        writeFile(folder.path(name), "12\n-40.5\n33\n");
    const ChildResult r = runRailmeas({"stagger", "-o", "out", "--summary", "s.json", "c\xff.txt", "c\xfe.txt",
                                       "c\\xff.txt", "d\xe0\x80\xaf.txt"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = readFile(folder.path("s.json"));
    for (const char* field : {"\"input\":\"c\\\\xff.txt\"", "\"input\":\"c\\\\xfe.txt\"", "\"input\":\"c\\\\x5cxff.txt\"",
                              "\"out/c\\\\xfe_stagger_filtered.csv\"", "\"input\":\"d\\\\xe0\\\\x80\\\\xaf.txt\"",
                              "\"out/d\\\\xe0\\\\x80\\\\xaf_stagger_filtered.csv\""})
        EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
    EXPECT_NE(r.out.find("d\\xe0\\x80\\xaf.txt: 3 samples"), std::string::npos) << r.out;
}

TEST(SummaryOption, RefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases{
        {{"stagger", "--summary", "night.txt", "a.dat"}, "a summary's name must end in .csv or .json"},
        {{"stagger", "--summary", "a.csv", "a.csv"}, "the summary would overwrite an input"},
        // one of the call's own outputs: the filtered channel, the raw copy, the turning points
        {{"stagger", "-o", "o10", "--summary", "o10/a_stagger_filtered.csv", "a.dat"},
         "the summary would overwrite an output of this call"},
        {{"stagger", "--summary", "a.csv", "a.dat"}, "the summary would overwrite an output of this call"},
        {{"stagger", "-o", "o10", "--summary", "o10/x/../a_turningpoints.csv", "a.dat"},
         "the summary would overwrite an output of this call"},
        {{"distances", "--reference", "a.csv", "--summary", "m_distances.csv", "m.csv"},
         "the summary would overwrite an output of this call"},
        {{"stagger", "--shard", "3/3", "a.dat"}, "give the share as K/N"},
        {{"stagger", "--shard", "1", "a.dat"}, "give the share as K/N"},
        {{"merge-summaries", "--output", "m.csv", "m.csv"}, "would overwrite one of the shares"},
        {{"merge-summaries", "--output", "m.txt", "a.csv"}, "must end in .csv or .json"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeSignalFixture(folder.path("a.dat"), staggerFixtureSamples(300));
        writeFile(folder.path("a.csv"), "1\n2\n");
        writeFile(folder.path("m.csv"), "input_index,input_count\n");
        const ChildResult r = runRailmeas(c.args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.csv", "a.dat", "m.csv"})) << c.args[2];
    }
}

TEST(SummaryOption, DryRunWritesNoSummary)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("a.dat"), staggerFixtureSamples(300));
    const ChildResult r = runRailmeas({"stagger", "--dry-run", "--summary", "night.csv", "a.dat"}, folder.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("would write the summary night.csv\n"), std::string::npos) << r.out;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.dat"});
}

} // namespace railmeas

// The summary file's two formats, the merge of shares' summaries back into
// the whole list's summary, and the shares of an input list.
#include "clierrors.h"
#include "quietnan.h"
#include "scratchfolder.h"
#include "shard.h"
#include "summaryfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// Rows differ in the cells they hold: a failed one has a message and no results, a done one has
// results and no message. The writers have to cope with both in one table.
SummaryRow row(std::int64_t index, std::int64_t count, const std::string& input, bool failed)
{
    SummaryRow r{{"input_index", SummaryValue::count(index)},
                 {"input_count", SummaryValue::count(count)},
                 {"input", SummaryValue::text(input)},
                 {"outputs", SummaryValue::list({input + "_a.csv", input + "_b.csv"})},
                 {"status", SummaryValue::text(failed ? "failed" : "done")}};
    if (failed) {
        r.emplace_back("message", SummaryValue::text(input + ": no valid value, \"all NaN\""));
    } else {
        r.emplace_back("samples_in", SummaryValue::count(1000 + index));
        // Index 2 gives 0.1 * 3, which as a double is 0.30000000000000004. A writer that rounds to
        // fewer digits shows up at once.
        r.emplace_back("mean", SummaryValue::number(0.1 * static_cast<double>(index + 1)));
        // Index 2 also has a result that is not a number, so the same row tests how each format
        // writes NaN.
        r.emplace_back("maximum_wear_m", SummaryValue::number(index == 2 ? quietNaN() : 4e-4));
    }
    return r;
}

SummaryTable table(std::int64_t count, const std::vector<std::int64_t>& indices)
{
    SummaryTable t;
    // These columns come first, in this order, whether or not a row fills them. maximum_wear_m is
    // left out on purpose of the list: it comes from the rows and follows behind.
    t.fixedColumns = {"input_index", "input_count", "input", "outputs", "status", "message", "samples_in", "mean"};
    // Index 1 is the failed row in every table built here, so shares and whole list agree on it.
    for (std::int64_t i : indices)
        t.rows.push_back(row(i, count, "rec" + std::to_string(i), i == 1));
    return t;
}

} // namespace

TEST(SummaryFile, CsvQuotesWhatNeedsItAndKeepsNumbersExact)
{
    SummaryTable t = table(3, {0, 1, 2});
    // Cell 2 is the input. Its comma forces quotes around the cell, while the outputs keep the
    // names made from rec0.
    t.rows[0][2].second = SummaryValue::text("night 1/a,b.dat");
    // Quotes inside a quoted cell are doubled, a cell that a row lacks is left empty, and NaN is
    // written as nan.
    EXPECT_EQ(summaryText(SummaryFormat::csv, t),
              "input_index,input_count,input,outputs,status,message,samples_in,mean,maximum_wear_m\n"
              "0,3,\"night 1/a,b.dat\",rec0_a.csv;rec0_b.csv,done,,1000,0.1,4e-04\n"
              "1,3,rec1,rec1_a.csv;rec1_b.csv,failed,\"rec1: no valid value, \"\"all NaN\"\"\",,,\n"
              "2,3,rec2,rec2_a.csv;rec2_b.csv,done,,1002,0.30000000000000004,nan\n");
}

TEST(SummaryFile, JsonHoldsEachRowsOwnCellsOnOneLine)
{
    SummaryTable t = table(3, {1, 2});
    t.rows[0][2].second = SummaryValue::text(std::string("tab\there \"q\" \\ bad\xff byte \xc3\xa9"));
    t.rows[1].emplace_back("infinite", SummaryValue::number(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(summaryText(SummaryFormat::json, t),
              "[\n"
              "{\"input_index\":1,\"input_count\":3,\"input\":\"tab\\there \\\"q\\\" \\\\ bad\\\\xff byte "
              "\xc3\xa9\",\"outputs\":[\"rec1_a.csv\",\"rec1_b.csv\"],\"status\":\"failed\",\"message\":\"rec1: no "
              "valid value, \\\"all NaN\\\"\"},\n"
              "{\"input_index\":2,\"input_count\":3,\"input\":\"rec2\",\"outputs\":[\"rec2_a.csv\",\"rec2_b.csv\"],"
              "\"status\":\"done\",\"samples_in\":1002,\"mean\":0.30000000000000004,\"maximum_wear_m\":null,"
              "\"infinite\":null}\n"
              "]\n");
    EXPECT_EQ(summaryText(SummaryFormat::json, table(0, {})), "[\n]\n");
}

// Names of any bytes lead back to the file: one spelling, \xHH, for every
// byte that is not well-formed UTF-8 and for the backslash itself.
TEST(SummaryFile, NamesAreSpeltReversibly)
{
    const struct {
        std::string bytes;
        std::string spelt;
    } cases[] = {
        {"night 1/Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x9a\x86.dat", "night 1/Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x9a\x86.dat"},
        {"a\xff" "b.dat", "a\\xff" "b.dat"},
        {"a\xfe" "b.dat", "a\\xfe" "b.dat"},                 // another byte, another name
        {"a\\xff" "b.dat", "a\\x5cxff" "b.dat"},            // the text \xff itself
        {"\xc0\xaf.dat", "\\xc0\\xaf.dat"},                 // an overlong '/'
        {"\xe0\x80\xaf.dat", "\\xe0\\x80\\xaf.dat"},         // the same, in three bytes
        {"\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},         // and in four
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                 // a surrogate
        {"cut\xe2\x82", "cut\\xe2\\x82"},                     // a sequence cut short
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},         // beyond U+10FFFF
        {std::string("unit\x1f\n", 6), std::string("unit\x1f\n", 6)}, // valid text: the format escapes it
    };
    for (const auto& c : cases)
        EXPECT_EQ(summaryName(c.bytes), c.spelt) << c.spelt;

    SummaryTable t = table(1, {0});
    t.rows[0][2].second = SummaryValue::text(summaryName(std::string("a\x1f" "b\xc0\xaf", 5)));
    t.rows[0][3].second = SummaryValue::list({"out;put.csv", "b.csv"});
    const std::string json = summaryText(SummaryFormat::json, t);
    EXPECT_NE(json.find("\"input\":\"a\\u001fb\\\\xc0\\\\xaf\",\"outputs\":[\"out;put.csv\",\"b.csv\"]"), std::string::npos)
        << json;
    const std::string csv = summaryText(SummaryFormat::csv, t);
    EXPECT_NE(csv.find(",a\x1f" "b\\xc0\\xaf,out\\x3bput.csv;b.csv,"), std::string::npos) << csv;
}

TEST(SummaryFile, FormatComesFromTheExtension)
{
    // The case of the letters does not matter. A bare ".csv" is refused like a name without an
    // extension, because nothing stands before the dot.
    EXPECT_EQ(summaryFormatOf("out/night.csv"), SummaryFormat::csv);
    EXPECT_EQ(summaryFormatOf("NIGHT.JSON"), SummaryFormat::json);
    for (const char* bad : {"night.txt", "night", ".csv", "csv"})
        EXPECT_THROW(summaryFormatOf(bad), UsageError) << bad;
}

// Shares of a list of seven written separately (one share empty, one whose
// rows are all failed, so its header lacks the result columns) merge into
// exactly the file a single call over the whole list writes.
TEST(SummaryFile, MergedSharesEqualTheWholeListsSummary)
{
    for (const char* extension : {".csv", ".json"}) {
        ScratchFolder folder;
        const SummaryTable whole = table(7, {0, 1, 2, 3, 4, 5, 6});
        writeSummary(folder.path(std::string("whole") + extension), whole);
        const std::vector<std::vector<std::int64_t>> shares{{0, 4}, {1}, {2, 6}, {3}, {5}, {}};
        std::vector<std::string> files;
        for (std::size_t k = 0; k < shares.size(); ++k) {
            files.push_back(folder.path("share" + std::to_string(k) + extension));
            // Each share is written with the count 7 of the whole list and not with its own number
            // of rows; the merge checks this count.
            writeSummary(files.back(), table(7, shares[k]));
        }
        std::swap(files[0], files[3]); // the order of the files does not matter
        // The fixed columns are handed over so that the merged header gets the same order as the
        // whole one, whichever share is read first.
        mergeSummaries(folder.path(std::string("merged") + extension), files, whole.fixedColumns);
        EXPECT_EQ(readFile(folder.path(std::string("merged") + extension)),
                  readFile(folder.path(std::string("whole") + extension)))
            << extension;
    }
}

TEST(SummaryFile, MergeRefusesSharesThatDoNotMakeUpTheList)
{
    ScratchFolder folder;
    const std::vector<std::string> fixed = table(0, {}).fixedColumns;
    writeSummary(folder.path("a.csv"), table(4, {0, 2}));
    writeSummary(folder.path("b.csv"), table(4, {1}));
    writeSummary(folder.path("c.csv"), table(4, {1, 3}));
    writeSummary(folder.path("other.csv"), table(5, {3}));
    writeSummary(folder.path("a.json"), table(4, {0, 2}));
    writeFile(folder.path("cut.csv"), "input_index,input_count,input\n3,4,\"rec");
    writeFile(folder.path("foreign.csv"), "x,y\n1,2\n");
    writeFile(folder.path("badindex.csv"), "input_index,input_count,input,outputs,status,message,samples_in,mean\n"
                                           "-1,4,r,,,,,\n");
    writeFile(folder.path("cut.json"), "[\n{\"input_index\":3,\"input_count\":4,\"input\":\"x\"},\n");
    // A number beyond double's range, a key given twice (the parser would
    // keep the last value), a column named twice.
    writeFile(folder.path("overflow.json"), "[{\"input_index\":1,\"input_count\":4},\n"
                                            "{\"input_index\":3,\"input_count\":4,\"mean\":1e400}]");
    writeFile(folder.path("twice.json"), "[{\"input_index\":1,\"input_count\":4,\"mean\":1},\n"
                                         "{\"input_index\":3,\"mean\":2,\"input_count\":4,\"mean\":3}]");
    writeFile(folder.path("twice.csv"), "input_index,input_count,input,outputs,status,message,samples_in,mean,mean\n"
                                        "1,4,r,,,,5,1,2\n3,4,r,,,,5,1,2\n");

    struct Case
    {
        std::vector<std::string> inputs;
        const char* output;
        std::string message; // a part of the error
    };
    const std::vector<Case> cases{
        {{"a.csv", "b.csv"}, "m.csv", "1 of 4 inputs have no row (input_index 3)"},
        {{"a.csv", "c.csv", "b.csv"}, "m.csv", "input_index 1 appear in more than one summary"},
        {{"a.csv", "b.csv", "other.csv"}, "m.csv", "belongs to a list of 5 inputs"},
        {{"a.csv", "b.csv", "cut.csv"}, "m.csv", "never closed"},
        {{"a.csv", "foreign.csv"}, "m.csv", "was it written by railmeas --summary?"},
        {{"a.csv", "badindex.csv"}, "m.csv", "'-1' is not a valid input index"},
        {{"a.json", "cut.json"}, "m.json", "cut.json: is not valid JSON: it ends before the array is closed (in "
                                           "row 1); is the file complete?"},
        {{"a.json", "overflow.json"}, "m.json", "overflow.json: row 2 holds under 'mean' a number beyond the range of "
                                                "double; was this summary written by railmeas?"},
        {{"a.json", "twice.json"}, "m.json", "twice.json: row 2 holds 'mean' twice; which value counts is not known"},
        {{"a.csv", "twice.csv"}, "m.csv", "twice.csv: its header names the column 'mean' twice"},
        {{"a.csv", "missing.csv"}, "m.csv", "cannot open this summary"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const std::string& input : c.inputs)
            paths.push_back(folder.path(input));
        try {
            mergeSummaries(folder.path(c.output), paths, fixed);
            ADD_FAILURE() << "merged " << c.inputs.back();
        } catch (const DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(mergeSummaries(folder.path("m.csv"), {folder.path("a.csv"), folder.path("a.json")}, fixed),
                 UsageError);
    // Nothing is written by a refused merge.
    for (const std::string& name : folder.entries())
        EXPECT_EQ(name.rfind("m.", 0), std::string::npos) << name;
}

TEST(Shard, SharesCoverTheListOnceInOrder)
{
    // The sizes include an empty list, and 20 shares are more than any of the lists has inputs, so
    // empty shares occur.
    for (std::size_t size : {0u, 1u, 5u, 17u})
        for (std::size_t n : {1u, 3u, 7u, 20u}) {
            std::vector<int> seen(size, 0);
            for (std::size_t k = 0; k < n; ++k) {
                const std::vector<std::size_t> positions = shardPositions(Shard{k, n}, size);
                for (std::size_t i = 0; i < positions.size(); ++i) {
                    // Inputs are dealt out in turn. Five inputs in three shares give the positions
                    // 0 and 3, then 1 and 4, then 2.
                    EXPECT_EQ(positions[i] % n, k);
                    if (i) {
                        EXPECT_LT(positions[i - 1], positions[i]);
                    }
                    // at() throws on a position beyond the list instead of writing outside the
                    // vector.
                    ++seen.at(positions[i]);
                }
            }
            // A count of 1 everywhere means that no input is left out and none is taken by two
            // shares.
            EXPECT_EQ(seen, std::vector<int>(size, 1)) << size << " in " << n;
        }
}

TEST(Shard, ParsesKOfNAndRefusesTheRest)
{
    const Shard s = parseShard("3/16");
    EXPECT_EQ(s.index, 3u);
    EXPECT_EQ(s.count, 16u);
    // 0/1 is the whole list as a single share, the smallest N that is accepted.
    EXPECT_EQ(parseShard("0/1").count, 1u);
    // K has to be below N, so 16/16 is refused as 4/3 is. Signs, fractions and trailing text are
    // refused too, even where a lenient number parser would read the digits and stop.
    for (const char* bad : {"", "3", "16/16", "4/3", "-1/4", "+1/4", "1/0", "1/", "/4", "a/4", "1/4x", "1.5/4"})
        EXPECT_THROW(parseShard(bad), UsageError) << bad;
}

} // namespace railmeas

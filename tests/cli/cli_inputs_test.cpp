// The strict readers of users' files: what they accept, and the one-line
// message naming file and line for what they refuse.
#include "clierrors.h"
#include "pointinput.h"
#include "profileinput.h"
#include "scratchfolder.h"
#include "toolfuzztargets.h"
#include "valuetextfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace railmeas {

namespace {

// Only DataError is turned into text; any other exception leaves the helper and fails the test.
// When nothing is thrown the result is "no error", so a comparison with an expected message fails
// readably.
template <typename Read>
std::string dataErrorOf(Read read)
{
    try {
        read();
    } catch (const DataError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ValueText, ReadsOneNumberPerLineAsTheLibraryWritesThem)
{
    // The input mixes LF, CRLF, padding spaces, nan and -inf. The two blank lines at the end add
    // no values, so six are expected; a blank line with a number after it is refused in
    // RefusesWhatIsNotOneNumberPerLine.
    const std::vector<double> v = parseValueText("1\n2.5\r\n -3e-06 \nnan\n-inf\n7.41667\n\n\n", "x");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.5);
    EXPECT_EQ(v[2], -3e-06);
    EXPECT_TRUE(std::isnan(v[3]));
    EXPECT_EQ(v[4], -INFINITY);
    EXPECT_EQ(v[5], 7.41667);
    EXPECT_TRUE(parseValueText("", "x").empty());
    EXPECT_EQ(parseValueText("4", "x"), std::vector<double>{4.0}); // no final line end
}

TEST(ValueText, SkipsAByteOrderMarkAndOneHeaderRow)
{
    // A hex escape runs on until the first character that is no hex digit. The text after \xBF
    // must therefore not begin with 0-9 or a-f, or it would be swallowed by the escape.
    const ValueText withHeader = parseValueTextInput("\xEF\xBB\xBFheight (mm)\n5500\n5501\n", "x");
    EXPECT_EQ(withHeader.values, (std::vector<double>{5500, 5501}));
    EXPECT_EQ(withHeader.skippedHeaderRows, 1u);
    // With the mark removed, the first line reads as a number, so it counts as data and not as a
    // header.
    const ValueText plain = parseValueTextInput("\xEF\xBB\xBF-1\n", "x");
    EXPECT_EQ(plain.values, std::vector<double>{-1});
    EXPECT_EQ(plain.skippedHeaderRows, 0u);
    // Only the first line may be a header, and a header alone is no channel.
    EXPECT_EQ(dataErrorOf([] { parseValueText("a\nb\n1\n", "ch.csv"); }).rfind("ch.csv: line 2: \"b\"", 0), 0u);
    // rfind with start position 0 can match only at index 0, so a result of 0 means the message
    // begins with this text.
    EXPECT_EQ(dataErrorOf([] { parseValueText("a\n", "ch.csv"); }).rfind("ch.csv: only a header row", 0), 0u);
}

TEST(ValueText, RefusesWhatIsNotOneNumberPerLine)
{
    // Line numbers count from 1. A decimal comma, two numbers on a line and an empty line between
    // numbers are refused. 1e999 exceeds the range of a double; though it stands on the first
    // line, it is reported and not skipped as a header.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1\n2\nabc\n", "ch.csv: line 3: \"abc\" is not a number"},
        {"1\n2,5\n", "ch.csv: line 2: \"2,5\" is not a number"},
        {"1\n2 3\n", "ch.csv: line 2: \"2 3\" is not a number"},
        {"1\n\n3\n", "ch.csv: line 2 is empty"},
        {"1e999\n", "ch.csv: line 1: \"1e999\" is not a number"},
    };
    // The reader runs a second time only to print the actual message when a case fails.
    for (const auto& c : cases)
        EXPECT_EQ(dataErrorOf([&] { parseValueText(c.text, "ch.csv"); }).rfind(c.message, 0), 0u)
            << c.text << " -> " << dataErrorOf([&] { parseValueText(c.text, "ch.csv"); });
}

TEST(ProfileInput, ReadsLinePiecesAfterAHeaderAndCountsTheHeader)
{
    ScratchFolder folder;
    writeFile(folder.path("p.csv"), "x1,y1,x2,y2\n0,0,2,0\n2,0,2,2\n\n");
    const ProfileInput input = readProfileInput(folder.path("p.csv"));
    ASSERT_EQ(input.lines.size(), 2u);
    EXPECT_EQ(input.skippedHeaderRows, 1u);
    // The header takes no place in lines, so index 1 is the second data row.
    EXPECT_EQ(input.lines[1].first, Eigen::Vector2d(2, 0));
    EXPECT_EQ(input.lines[1].second, Eigen::Vector2d(2, 2));
}

TEST(ProfileInput, RefusesRowsTheLibraryWouldSilentlyDrop)
{
    ScratchFolder folder;
    // Each text would lose a row or give no outline if bad rows were skipped quietly. An empty
    // line is an error only when rows follow it; the test above ends its file with one.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0,0,2,0\n2,0,2\n0,2,0,0\n", "p.csv: line 2: \"2,0,2\" is not four numbers x1,y1,x2,y2"},
        {"0,0,2,0\n2,0,x,2\n", "p.csv: line 2: \"2,0,x,2\" is not four numbers"},
        {"0,0,2,0\n\n2,0,2,2\n", "p.csv: line 2 is empty but more rows follow"},
        {"just,a,header\n", "p.csv: no row of four numbers x1,y1,x2,y2 found"},
        {"", "p.csv: no row of four numbers"},
    };
    for (const auto& c : cases) {
        writeFile(folder.path("p.csv"), c.text);
        const std::string message = dataErrorOf([&] { readProfileInput(folder.path("p.csv")); });
        // The message begins with the scratch folder's path, so the text is searched for anywhere
        // and not only at the start.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    EXPECT_NE(dataErrorOf([&] { readProfileInput(folder.path("missing.csv")); }).find("missing.csv: no such file"),
              std::string::npos);
}

TEST(PointInput, ReadsTwoNumbersPerRowWithNanGaps)
{
    ScratchFolder folder;
    // The nan row keeps its place, so the row 3,4 is still found at index 2. The CR after -2 must
    // not spoil that number.
    writeFile(folder.path("m.csv"), "x,y\n1.5,-2\r\nnan,nan\n3,4\n");
    const PointInput input = readPointInput(folder.path("m.csv"), "x,y");
    ASSERT_EQ(input.first.size(), 3u);
    EXPECT_EQ(input.first[0], 1.5);
    EXPECT_EQ(input.second[0], -2.0);
    EXPECT_TRUE(std::isnan(input.first[1]));
    EXPECT_EQ(input.second[2], 4.0);
    EXPECT_EQ(input.skippedHeaderRows, 1u);

    writeFile(folder.path("m.csv"), "1,2\n3,4,5\n");
    EXPECT_NE(dataErrorOf([&] { readPointInput(folder.path("m.csv"), "x,y"); })
                  .find("m.csv: line 2: \"3,4,5\" is not two numbers x,y"),
              std::string::npos);
    // 4abc starts with a valid number, so a reader that stops at the first bad character would
    // take it as 4.
    writeFile(folder.path("m.csv"), "1,2\n3,4abc\n");
    EXPECT_NE(dataErrorOf([&] { readPointInput(folder.path("m.csv"), "x,y"); }).find("line 2"), std::string::npos);
}

// A long file is read in parts on several threads: every row lands in its
// place, wherever the parts are cut, and a fault far into the file is
// reported at its own line, as row-by-row reading reports it.
TEST(PointInput, LongFileReadsAsRowByRow)
{
    // About 3 MB: several parts on any machine with two processors or more.
    constexpr std::size_t ROWS = 150000;
    std::string text = "x,y\n";
    std::vector<double> xs, ys;
    std::mt19937_64 random(5);
    std::ostringstream rows;
    rows << std::setprecision(17);
    for (std::size_t i = 0; i < ROWS; ++i) {
        const bool missing = i % 997 == 3;
        const double x = missing ? NAN : double(random() % 2000000) / 1000.0 - 1000.0;
        const double y = missing ? NAN : double(i) * 0.25;
        xs.push_back(x);
        ys.push_back(y);
        if (missing)
            rows << "nan,nan\n";
        else
            rows << x << ',' << y << (i % 5 == 0 ? "\r\n" : "\n");
    }
    text += rows.str();
    const PointInput input = parsePointInput(text, "m.csv", "x,y");
    ASSERT_EQ(input.first.size(), ROWS);
    EXPECT_EQ(input.skippedHeaderRows, 1u);
    for (std::size_t i = 0; i < ROWS; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(input.first[i]), std::bit_cast<std::uint64_t>(xs[i])) << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(input.second[i]), std::bit_cast<std::uint64_t>(ys[i])) << i;
    }
    // The last row without a line end, and empty lines at the very end.
    EXPECT_EQ(parsePointInput(text + "7,8", "m.csv", "x,y").first.back(), 7.0);
    EXPECT_EQ(parsePointInput(text + "\n\n", "m.csv", "x,y").first.size(), ROWS);
    // A short file whose only or last row has no line end: the parallel
    // reading is not started past the end of the text.
    EXPECT_EQ(parsePointInput("7,8", "m.csv", "x,y").second.back(), 8.0);
    EXPECT_EQ(parsePointInput("x,y\n1.5,-2\r\nnan,nan", "m.csv", "x,y").first.size(), 2u);

    // Line of row i: after the header, 1-based.
    const auto lineStart = [&](std::size_t row) {
        std::size_t at = 0;
        for (std::size_t line = 0; line < row + 1; ++line)
            at = text.find('\n', at) + 1;
        return at;
    };
    const struct {
        std::size_t row;
        const char* replacement;
        const char* message;
    } faults[] = {
        {120000, "1,2,3\n", "m.csv: line 120002: \"1,2,3\" is not two numbers x,y"},
        {149999, "4;5\n", "m.csv: line 150001: \"4;5\" is not two numbers x,y"},
        {75000, "\n", "m.csv: line 75002 is empty but more rows follow"},
        {30000, "1e200,0\n", "m.csv: line 30002: \"1e200,0\" is not two numbers x,y: a coordinate must be"},
        {90000, "nan,1\n", "m.csv: line 90002: \"nan,1\" is not two numbers x,y: nan marks a missing point"},
    };
    for (const auto& fault : faults) {
        std::string bad = text;
        const std::size_t at = lineStart(fault.row);
        bad.replace(at, bad.find('\n', at) + 1 - at, fault.replacement);
        const std::string message = dataErrorOf([&] { parsePointInput(bad, "m.csv", "x,y"); });
        EXPECT_EQ(message.rfind(fault.message, 0), 0u) << message;
    }
    // A row in a form only the careful reading takes (blanks around a
    // number) in the middle: everything after it is still read.
    std::string spaced = text;
    const std::size_t at = lineStart(80000);
    spaced.replace(at, spaced.find('\n', at) + 1 - at, " 1 , 2 \n");
    const PointInput careful = parsePointInput(spaced, "m.csv", "x,y");
    ASSERT_EQ(careful.first.size(), ROWS);
    EXPECT_EQ(careful.first[80000], 1.0);
    EXPECT_EQ(careful.second[80000], 2.0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(careful.first[ROWS - 1]), std::bit_cast<std::uint64_t>(xs[ROWS - 1]));
}

TEST(PointInput, NumberListTakesAnySeparators)
{
    ScratchFolder folder;
    // Comma with space, tab, CRLF and a trailing comma all separate numbers, and the trailing one
    // adds no empty item.
    writeFile(folder.path("raw.txt"), "1, 2\n3\t4\r\n5,6,\n");
    EXPECT_EQ(readNumberList(folder.path("raw.txt")), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The result is one flat list, yet the error still gives the line and quotes only the item at
    // fault.
    writeFile(folder.path("raw.txt"), "1,2\n3,y\n");
    EXPECT_NE(dataErrorOf([&] { readNumberList(folder.path("raw.txt")); }).find("raw.txt: line 2: \"y\""),
              std::string::npos);
}

// The seed corpus of the readers' fuzz targets, replayed on every build.
TEST(ReaderFuzzCorpus, EveryReaderKeepsItsProperties)
{
    namespace fs = std::filesystem;
    // Two steps up from this source file lead to tests, so the source tree has to be present where
    // the test runs.
    const fs::path corpus = fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus";
    const struct
    {
        // The name is a subfolder of the corpus, and the body returns false when a property does
        // not hold.
        const char* target;
        bool (*body)(const std::uint8_t*, std::size_t);
    } targets[] = {{"valuetext", valueTextFuzzBody},
                   {"numberlist", numberListFuzzBody},
                   {"points", pointRowsFuzzBody},
                   {"profilerows", profileRowsFuzzBody}};
    for (const auto& t : targets) {
        std::size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(corpus / t.target)) {
            const std::string data = readFile(entry.path().string());
            EXPECT_TRUE(t.body(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())) << entry.path();
            ++count;
        }
        // An empty folder would otherwise pass without checking anything; a missing one already
        // makes directory_iterator throw.
        EXPECT_GT(count, 0u) << "no seed inputs for " << t.target;
    }
}

} // namespace railmeas

namespace railmeas {

namespace {

// A reader's values, or its message when it refused the text.
template <typename Read>
std::string outcomeOf(Read read)
{
    try {
        std::string bits;
        for (const double v : read())
            bits += std::to_string(std::bit_cast<std::uint64_t>(v)) + " ";
        return bits;
    } catch (const DataError& e) {
        return e.what();
    }
}

// Random rows of perRow numbers in every spelling the readers meet, some
// spoilt; padded, every field has a blank before it.
std::string randomRows(std::mt19937& random, std::size_t perRow, bool padded)
{
    static const char* const fields[] = {"1", "-2.5", "+3", "4e-3", "5E+2", "0.1234567890123456789", "1e-320",
                                         "nan", "-inf", "inf", "7.", ".5", "1e400", "1e", "x", "1,5", ""};
    std::string text = padded ? " x, y\n" : "x,y\n";
    for (int row = 0; row < 40; ++row) {
        for (std::size_t k = 0; k < perRow; ++k) {
            const std::size_t pick = random() % 100;
            const char* field = fields[pick < 94 ? pick % 8 : 8 + pick % 9];
            if (k)
                text += ',';
            if (padded)
                text += ' ';
            text += field;
        }
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

// Plain rows are read number by number, rows with blanks through the split
// fields: both ways must give the same values, bit for bit, and the same
// refusal naming the same row.
TEST(ReaderPaths, PlainRowsReadAsTheirSplitFields)
{
    std::mt19937 random(2602);
    for (int n = 0; n < 400; ++n) {
        std::mt19937 again = random;
        const std::string plain = randomRows(random, n % 2 ? 2 : 4, false);
        const std::string padded = randomRows(again, n % 2 ? 2 : 4, true);
        ReaderOptions comma;
        comma.delimiter = Delimiter::comma;
        if (n % 2) {
            const auto read = [&](const std::string& t) {
                return [&] { return toolfuzz::flat(parsePointInput(t, "f", "x,y", comma)); };
            };
            ASSERT_EQ(outcomeOf(read(plain)), outcomeOf(read(padded))) << plain;
        } else {
            const auto read = [&](const std::string& t) {
                return [&] { return toolfuzz::flat(parseProfileInput(t, "f", comma)); };
            };
            ASSERT_EQ(outcomeOf(read(plain)), outcomeOf(read(padded))) << plain;
        }
        // The same numbers one per line, and as a list.
        std::string column, paddedColumn;
        for (const char c : plain.substr(4)) {
            column += c == ',' ? '\n' : c;
            paddedColumn += c == ',' ? std::string("\n ") : std::string(1, c);
        }
        ASSERT_EQ(outcomeOf([&] { return parseValueText(column, "f"); }),
                  outcomeOf([&] { return parseValueText(" " + paddedColumn, "f"); }))
            << column;
    }
}

} // namespace railmeas

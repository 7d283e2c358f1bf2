/*
 * Checks the path of a profile outline from CSV text to line pieces, from those to point lists
 * with NaN gaps and back, and then the operations on points: viewing, closing, sector lookup,
 * shifting and mirroring. Most tests walk a table of named cases and compare exactly through
 * expectLines and expectPoints. The fast number conversion and the whole-text reader are instead
 * held against the slower stream versions, on fixed fields and on seeded random input. Tests that
 * need real files share a fixture with a scratch folder. Output lists often start with a dummy
 * entry, which shows whether a call clears them.
 */
#include "profiles.h"

#include "classicnumber.h"
#include "diagnostics.h"
#include "preconditioncheck.h"
#include "profileexpectations.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace railmeas {

namespace {

namespace fs = std::filesystem;
// Marks a gap in a point list. NaN is unequal even to itself, so lists holding it are compared
// with expectPoints, which uses isnan, and not with ==.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// googletest builds a new fixture object for each test, so the tests get their own ScratchFolder
// object and share no members.
class ProfileFiles : public ::testing::Test
{
protected:
    void SetUp() override { dir = scratch.path(); }

    fs::path write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps "\r\n" and "\n" as given on every platform, which the carriage return
        // cases depend on.
        const fs::path p = dir / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    ScratchFolder scratch;
    fs::path dir;
};

TEST(ProfileCsv, RowsOfFourNumbers)
{
    // Rows are skipped until the first one with four numbers; after that the first row that is not
    // four numbers ends the reading, and good rows behind it are lost. In "stops at the empty row"
    // 9,10,11,12 is therefore missing. A number may have blanks before it and text after it, so
    // "3.5mm" reads as 3.5 and a last field "4\r" as 4.
    const struct { const char* name; std::string text; ProfileLines lines; } cases[] = {
        {"header skipped", "x1,y1,x2,y2\n1,2,3,4\n5,6,7,8\n", {line(1, 2, 3, 4), line(5, 6, 7, 8)}},
        {"stops at the empty row", "1,2,3,4\n5,6,7,8\n\n9,10,11,12\n", {line(1, 2, 3, 4), line(5, 6, 7, 8)}},
        {"stops at a row with five fields", "1,2,3,4\n5,6,7,8,9\n9,10,11,12", {line(1, 2, 3, 4)}},
        {"stops at a field that is no number", "1,2,3,4\n5,six,7,8\n9,10,11,12", {line(1, 2, 3, 4)}},
        {"comment and empty lines before", "# scan 7\n\n,,\n-1.5,2e-3,0,.5", {line(-1.5, 0.002, 0, 0.5)}},
        {"blanks before, text after a number", " 1, 2,3.5mm,4\n", {line(1, 2, 3.5, 4)}},
        {"quoted fields", "\"1\",\"2\",3,\"4\"\n", {line(1, 2, 3, 4)}},
        {"carriage returns", "a,b,c,d\r\n1,2,3,4\r\n5,6,7,8\r\n", {line(1, 2, 3, 4), line(5, 6, 7, 8)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileLines lines = {line(9, 9, 9, 9)}; // cleared by the reading
        // True means that at least one row was read; stopping early at a bad row is not a failure.
        EXPECT_TRUE(readProfileCsvFromString(lines, c.text, ','));
        expectLines(c.lines, lines);
    }
}

// The fast conversion against the stream it replaces: the same success and
// the same bits, over fields that probe every rule of the extraction.
void expectAsTheStream(const std::string& field)
{
    // Both start from the same value, but the results are compared only after a success, so what a
    // failed conversion leaves behind is not tested.
    double fast = -7, stream = -7;
    const bool fastRead = classicToDouble(field, fast);
    const bool streamRead = streamToDouble(field, stream);
    ASSERT_EQ(streamRead, fastRead) << '"' << field << '"';
    if (streamRead) {
        // Comparing the bits is stricter than ==: it tells -0 from 0, and it lets a NaN equal the
        // same NaN.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(stream), std::bit_cast<std::uint64_t>(fast)) << '"' << field << '"';
    }
}

TEST(ProfileCsvNumbers, AsTheStreamExtraction)
{
    // Besides signs, lone dots and unfinished exponents, the list probes the limits of double.
    // 1.7976931348623157e308 is the largest finite value, and the next entry rounds beyond it;
    // 4.9e-324 gives the smallest subnormal, while 2e-324 is less than half of that and rounds to
    // zero. 9007199254740993 is 2^53 + 1, exactly between two doubles, so it shows whether ties go
    // to the even neighbour, 9007199254740992.
    const char* const fields[] = {
        "0", "-0", "+0", "1", "+1", "-1", "000123", "-000.5", "1.5", ".5", "5.", "-.5", "+.5", ".", "-.", "+", "-",
        "", " ", "\t", " \t\n\v\f\r7", "  -2", "- 2", "+-5", "--5", "1e5", "1E5", "1e+5", "1e-5", "1e", "1e+",
        "1e-", "1ex", "1e+x", "5.e3", ".e3", "e3", "1.2.3", "1e5e3", "1e5.3", "1.5mm", "3,5", "0x1p3", "0x10", "inf",
        "nan", "-inf", "infinity", "1abc", "1e400", "-1e400", "1e308", "1.7976931348623157e308",
        "1.7976931348623159e308", "2e-308", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9e-324",
        "2e-324", "1e-400", "-1e-400", "0e999999", "0.000000000000000000000000000000000001e-290",
        "123456789012345678901234567890", "0.1000000000000000055511151231257827",
        "9007199254740993", "1.00000000000000011102230246251565404236316680908203125",
        "12345678901234567890123456789012345678901234567890e-30", "7\x00", "\x001", "1\r", "\"1\"", "١",
    };
    for (const char* f : fields) {
        std::string field;
        // The table spells control bytes as escapes.
        for (const char* p = f; *p; ++p) {
            if (p[0] == '\\' && p[1] == 't') { field += '\t'; ++p; }
            else if (p[0] == '\\' && p[1] == 'n') { field += '\n'; ++p; }
            else if (p[0] == '\\' && p[1] == 'v') { field += '\v'; ++p; }
            else if (p[0] == '\\' && p[1] == 'f') { field += '\f'; ++p; }
            else if (p[0] == '\\' && p[1] == 'r') { field += '\r'; ++p; }
            else if (p[0] == '\\' && p[1] == 'x') { field += static_cast<char>(std::stoi(std::string(p + 2, 2), nullptr, 16)); p += 3; }
            else field += *p;
        }
        expectAsTheStream(field);
    }

    // Random numbers in every notation and magnitude, some cut short or
    // with text after them.
    std::mt19937_64 random(300);
    // The step numbers 7, 11 and 13 used below share no factor with these six formats, so the cuts
    // and additions meet each format in turn.
    const char* const formats[] = {"%.17g", "%.3f", "%.25e", "%.0f", "%a", "%.6g"};
    char text[128];
    for (int k = 0; k < 20000; ++k) {
        // Random bits, not a random range, spread the values evenly over the exponents and also
        // yield subnormals, infinities and NaNs.
        const double v = std::bit_cast<double>(random());
        // With "%.3f" or "%.0f" a value near 1e300 needs over 300 characters; snprintf then keeps
        // the first 127, which is still a long run of digits to convert.
        std::snprintf(text, sizeof text, formats[k % 6], v);
        std::string field = text;
        // The length runs from 0 to the full size, so a field can become empty or end inside its
        // exponent.
        if (k % 7 == 0)
            field = field.substr(0, random() % (field.size() + 1));
        // Leaves an exponent without digits, as in "1.5e".
        if (k % 11 == 0)
            field += "e";
        if (k % 13 == 0)
            field = " " + field + "x";
        expectAsTheStream(field);
    }
}

// The reader of the whole text (which reads plain rows number by number)
// against the split fields of the stream reader, over rows of every kind:
// the same line pieces, bit for bit, and the same stop.
TEST(ProfileCsv, WholeTextReadsAsTheStreamsFields)
{
    // The first five are plain numbers; the twelve after them need special care: blanks, units,
    // quotes, overflow, underflow, hexadecimal or no number at all.
    const char* const fields[] = {"1", "-2.5", "+3", "4e-3", "5E+2", " 6", "7mm", "\"8\"", ".5", "1e", "1e400",
                                  "1e-400", "nan", "x", "", "0x1p3", "9\r"};
    // The fixed seed repeats the same texts in each run, so a failure can be reproduced.
    std::mt19937 random(2603);
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        const int rows = static_cast<int>(random() % 8);
        for (int row = 0; row < rows; ++row) {
            // About one row in ten is a field short, which ends the reading once a good row has
            // been seen.
            const int count = random() % 10 == 0 ? 3 : 4;
            for (int k = 0; k < count; ++k) {
                if (k)
                    text += ',';
                const std::size_t pick = random() % 100;
                // Picks 0 to 79 choose a plain number and 80 to 99 a special one: 42 gives index
                // 2, "+3", and 85 gives 5 + 1 = 6, "7mm". Too many special fields would stop
                // nearly every text at its first rows, leaving little to compare.
                text += fields[pick < 80 ? pick % 5 : 5 + pick % 12];
            }
            text += random() % 5 == 0 ? "\r\n" : "\n";
        }
        ProfileLines whole, streamed;
        const bool wholeRead = readProfileCsvFromString(whole, text, ',');
        std::istringstream in(text);
        // The listener fills streamed while parseCsv hands it split rows; this is the reference
        // result.
        CsvListener listener(streamed);
        parseCsv(in, &listener, ',', '"', '\n');
        // The stream path has no return value to compare here, so a non-empty list stands for its
        // success.
        ASSERT_EQ(!streamed.empty(), wholeRead) << text;
        ASSERT_EQ(streamed.size(), whole.size()) << text;
        for (std::size_t i = 0; i < whole.size(); ++i)
            for (const auto& [a, b] : {std::pair{whole[i].first, streamed[i].first}, {whole[i].second, streamed[i].second}})
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(a[c]), std::bit_cast<std::uint64_t>(b[c])) << text;
    }
}

TEST(ProfileCsv, NoNumberRowGivesFalse)
{
    // Neither a header nor a row of three numbers counts as a first line, so the search runs to
    // the end of the text.
    for (const std::string text : {"", "x1,y1,x2,y2\n", "1,2,3\n", "a,b,c,d\n1,2,3\n"}) {
        ProfileLines lines = {line(9, 9, 9, 9)};
        EXPECT_FALSE(readProfileCsvFromString(lines, text, ',')) << text;
        // The old entry is gone even though the reading failed, unlike with a file that cannot be
        // opened.
        EXPECT_TRUE(lines.empty()) << text;
    }
}

TEST(ProfileCsv, ListenerSkipsBeforeAndStopsAfterTheFirstLine)
{
    ProfileLines lines = {line(9, 9, 9, 9)};
    // Constructing the listener already clears the list it refers to.
    CsvListener listener(lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(listener.gotLine);
    // The return value tells the parser whether to go on: true while still searching and after a
    // good row, false at the first bad row after one.
    EXPECT_TRUE(listener.onLine({"x", "y"}));
    EXPECT_TRUE(listener.onLine({"1", "2", "3", "4"}));
    EXPECT_TRUE(listener.gotLine);
    EXPECT_FALSE(listener.onLine({"1", "2", "3"}));
    expectLines({line(1, 2, 3, 4)}, lines);
}

TEST_F(ProfileFiles, ReadProfileCsvFromFile)
{
    const fs::path p = write("p.csv", "\"x1\",\"y1\",\"x2\",\"y2\"\r\n0,0,\"1.25\",0\r\n1.25,0,1.25,2\r\n");
    ProfileLines lines;
    EXPECT_TRUE(readProfileCsv(lines, p.string(), ','));
    expectLines({line(0, 0, 1.25, 0), line(1.25, 0, 1.25, 2)}, lines);

    const fs::path semicolons = write("s.csv", "1;2;3;4\n");
    // The same list is used again, and the two lines of the first file must not remain in it.
    EXPECT_TRUE(readProfileCsv(lines, semicolons.string(), ';'));
    expectLines({line(1, 2, 3, 4)}, lines);
}

TEST_F(ProfileFiles, MissingFileLeavesLinesUntouched)
{
    ProfileLines lines = {line(9, 9, 9, 9)};
    // Callers keep their earlier outline when the file is missing, so the list may be cleared only
    // once the file is open.
    EXPECT_FALSE(readProfileCsv(lines, (dir / "absent.csv").string(), ','));
    expectLines({line(9, 9, 9, 9)}, lines);
}

TEST_F(ProfileFiles, WritePointsCsv)
{
    const fs::path p = dir / "points.csv";
    EXPECT_TRUE(writePointsCsv({{1.5, -2}, {NaN, NaN}, {1234567, 0.1}}, p.string()));
    // Numbers have six significant digits, the stream default: 1234567 becomes 1.23457e+06.
    // Reading such a file back can lose precision.
    EXPECT_EQ("1.5,-2\nnan,nan\n1.23457e+06,0.1\n", readFile(p));

    double x[] = {0.25, 3};
    double y[] = {-1, NaN};
    EXPECT_TRUE(writeProfileArraysCsv(S_ProfileArrays{2, x, y}, p.string()));
    EXPECT_EQ("0.25,-1\n3,nan\n", readFile(p));

    // The path still holds two rows from the call before, so an empty list must truncate the file
    // and still count as success.
    EXPECT_TRUE(writePointsCsv({}, p.string()));
    EXPECT_EQ("", readFile(p));
}

TEST_F(ProfileFiles, WriteToAnUnopenableFileGivesFalse)
{
    // The parent folders do not exist, and the writers do not create them.
    const std::string p = (dir / "no" / "such" / "dir.csv").string();
    EXPECT_FALSE(writePointsCsv({{1, 2}}, p));
    double v[] = {1};
    EXPECT_FALSE(writeProfileArraysCsv(S_ProfileArrays{1, v, v}, p));
}

TEST(LinesToPoints, OpenAndClosedOutlines)
{
    // A joint shared by two lines is written once, and a NaN point ends each open chain; a closed
    // outline repeats its first point and gets no NaN. In the last case the ends differ by 1e-7 at
    // 1e6, a relative 1e-13, so they count as joined and the end of the first line is the point
    // kept.
    const struct { const char* name; ProfileLines lines; ProfilePoints points; } cases[] = {
        {"empty", {}, {}},
        {"one line is open", {line(0, 0, 1, 0)}, {{0, 0}, {1, 0}, {NaN, NaN}}},
        {"closed triangle", {line(0, 0, 1, 0), line(1, 0, 0, 1), line(0, 1, 0, 0)}, {{0, 0}, {1, 0}, {0, 1}, {0, 0}}},
        {"gap between lines", {line(0, 0, 1, 0), line(2, 0, 3, 0)}, {{0, 0}, {1, 0}, {NaN, NaN}, {2, 0}, {3, 0}, {NaN, NaN}}},
        {"joint within relative precision", {line(0, 0, 1e6, 0), line(1e6 + 1e-7, 0, 1e6, 1)},
         {{0, 0}, {1e6, 0}, {1e6, 1}, {NaN, NaN}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilePoints points = {{7, 7}};
        linesToPoints(c.lines, points);
        expectPoints(c.points, points);
    }
}

// Returns the message of the failed precondition, and hands points back by reference so that the
// caller can see what was written before the throw.
std::string preconditionText(const ProfileLines& lines, ProfilePoints& points)
{
    try {
        linesToPoints(lines, points);
    } catch (const PreconditionError& e) {
        return e.what();
    }
    return "no error";
}

TEST(LinesToPoints, NaNInputThrows)
{
    ProfilePoints points;
    const std::string first = preconditionText({line(0, NaN, 1, 0), line(1, 0, 2, 0)}, points);
    // The message quotes the checked expression and the file name, so rewording the check or
    // moving it to another file breaks this test.
    EXPECT_NE(std::string::npos,
              first.find("\"!lines.front().first.hasNaN() && !lines.front().second.hasNaN()\" failed in file profiles.cpp"))
        << first;
    // The first line is checked before anything is appended.
    EXPECT_TRUE(points.empty());

    const std::string later = preconditionText({line(0, 0, 1, 0), line(1, 0, 2, 0), line(2, 0, NaN, 1)}, points);
    EXPECT_NE(std::string::npos, later.find("\"!l.first.hasNaN() && !l.second.hasNaN()\" failed in file profiles.cpp"))
        << later;
    expectPoints({{0, 0}, {1, 0}, {2, 0}}, points); // what was appended before the bad line
}

TEST(LinesFromPoints, SegmentsBetweenValidPoints)
{
    // A point with just one NaN coordinate is a gap as well: (2, NaN) removes the segments on both
    // sides of it and leaves only the one from 0 to 1.
    const struct { const char* name; std::vector<double> x, y; ProfileLines lines; } cases[] = {
        {"gap in the middle", {0, 1, NaN, 2, 3}, {0, 0, NaN, 0, 0}, {line(0, 0, 1, 0), line(2, 0, 3, 0)}},
        {"single point", {1}, {1}, {}},
        {"no points", {}, {}, {}},
        // The segment after a leading NaN is kept: only segments touching a NaN go.
        {"NaN first", {NaN, 0, 1, 2}, {NaN, 0, 0, 0}, {line(0, 0, 1, 0), line(1, 0, 2, 0)}},
        {"two NaNs in a row", {0, 1, NaN, NaN, 2, 3, 4}, {0, 0, NaN, NaN, 0, 0, 0},
         {line(0, 0, 1, 0), line(2, 0, 3, 0), line(3, 0, 4, 0)}},
        {"one coordinate NaN", {0, 1, 2, 3}, {0, 0, NaN, 0}, {line(0, 0, 1, 0)}},
        {"NaN last", {0, 1, NaN}, {0, 0, NaN}, {line(0, 0, 1, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrays struct is given pointers to writable data, while the table is const, hence
        // the copies.
        std::vector<double> x = c.x, y = c.y;
        ProfileLines lines = {line(9, 9, 9, 9)};
        linesFromPoints(S_ProfileArrays{static_cast<std::uint32_t>(x.size()), x.data(), y.data()}, lines);
        expectLines(c.lines, lines);
    }
}

TEST(ToProfileView, GrowsTheBufferOnlyWhenTooSmall)
{
    double x[] = {1, 2, 3};
    double y[] = {4, 5, NaN};
    // The caller owns the buffer and its capacity and passes both again on each call; null with 0
    // is the valid start.
    Eigen::Vector2d* buffer = nullptr;
    std::uint32_t capacity = 0;

    S_ProfileView view = toProfileView(S_ProfileArrays{3, x, y}, buffer, capacity);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(3u, capacity);
    EXPECT_EQ(buffer, view.points);
    EXPECT_EQ(3u, view.numPoints);
    expectPoints({{1, 4}, {2, 5}, {3, NaN}}, ProfilePoints(view.points, view.points + view.numPoints));

    Eigen::Vector2d* const first = buffer;
    // Two points fit into the capacity of three, so the pointer stays and only numPoints shrinks.
    // The swapped x and y show that the old contents are overwritten.
    view = toProfileView(S_ProfileArrays{2, y, x}, buffer, capacity);
    EXPECT_EQ(first, buffer);
    EXPECT_EQ(3u, capacity);
    EXPECT_EQ(2u, view.numPoints);
    expectPoints({{4, 1}, {5, 2}}, ProfilePoints(view.points, view.points + view.numPoints));

    double big[5] = {1, 2, 3, 4, 5};
    view = toProfileView(S_ProfileArrays{5, big, big}, buffer, capacity);
    EXPECT_EQ(5u, capacity);
    EXPECT_EQ(buffer, view.points);
    expectPoints({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, ProfilePoints(view.points, view.points + view.numPoints));
    // The view points into this buffer and must not be used after it; delete[] requires that it
    // was allocated with new[].
    delete[] buffer;
}

TEST(ClosedProfiles, IsClosedAndClosePolyline)
{
    EXPECT_TRUE(isClosedProfile({{0, 0}, {1, 0}, {0, 1}, {0, 0}}));
    // A closed outline needs at least four points, the last repeating the first; three would only
    // run out and back along one line.
    EXPECT_FALSE(isClosedProfile({{0, 0}, {1, 0}, {0, 0}})); // three points
    EXPECT_FALSE(isClosedProfile({{0, 0}, {1, 0}, {0, 1}, {0, 0.5}}));
    // The ends meet, but a gap inside still makes the outline open.
    EXPECT_FALSE(isClosedProfile({{0, 0}, {1, 0}, {NaN, NaN}, {0, 1}, {0, 0}}));

    ProfilePoints open = {{0, 0}, {1, 0}, {0, 1}};
    closePolyline(open);
    expectPoints({{0, 0}, {1, 0}, {0, 1}, {0, 0}}, open);
    closePolyline(open); // already closed
    EXPECT_EQ(4u, open.size());

    // A NaN at either end leaves nothing to join, so the list keeps its size.
    for (ProfilePoints gap : {ProfilePoints{{0, 0}, {1, 0}, {NaN, NaN}}, ProfilePoints{{NaN, NaN}, {1, 0}}}) {
        const std::size_t size = gap.size();
        closePolyline(gap);
        EXPECT_EQ(size, gap.size());
    }
    ProfilePoints empty;
    closePolyline(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(AngleSectorIndex, SectorsAreCentredOnTheirDirection)
{
    constexpr double pi = std::numbers::pi;
    // A centre away from the origin shows that the direction is taken from q to p and not from p
    // alone.
    const Eigen::Vector2d q(1, 1);
    // Sector 0 reaches half a width to both sides of the offset, and the numbers rise
    // counter-clockwise. With a width of 90 degrees, 0.26 pi is 46.8 degrees and lies in sector 1,
    // while -0.26 pi is the same as 313.2 degrees and lies in sector 3. The angles keep off 45
    // degrees itself, where rounding in cos and sin would decide.
    const struct { double angle, offset, width; int sector; } cases[] = {
        {0, 0, pi / 2, 0},
        {pi / 2, 0, pi / 2, 1},
        {pi, 0, pi / 2, 2},
        {-pi / 2, 0, pi / 2, 3},
        {0.24 * pi, 0, pi / 2, 0},   // just below the border at 45 degrees
        {0.26 * pi, 0, pi / 2, 1},
        {-0.24 * pi, 0, pi / 2, 0},  // the sector around 0 spans both signs
        {-0.26 * pi, 0, pi / 2, 3},
        {pi / 2, pi / 2, pi / 2, 0}, // offset turns sector 0
        {pi / 3, 0, pi / 3, 1},
    };
    for (const auto& c : cases) {
        const Eigen::Vector2d p = q + Eigen::Vector2d(std::cos(c.angle), std::sin(c.angle));
        EXPECT_EQ(c.sector, angleSectorIndex(p, q, c.offset, c.width)) << c.angle << " " << c.offset;
    }
}

TEST(ShiftAndMirror, ShiftMirrorAndReverse)
{
    ProfilePoints points = {{0, 0}, {1, 0}, {2, 3}};
    // The offset is added before x is multiplied: (2, 3) becomes (3, 5) and then (-3, 5). A
    // negative factor also reverses the order, which keeps the sense in which the outline turns.
    shiftAndMirrorPoints(S_ProfileView{points.data(), 3}, Eigen::Vector2d(1, 2), -1);
    expectPoints({{-3, 5}, {-2, 2}, {-1, 2}}, points);

    // A positive factor scales x but keeps the order: (-3 + 1) * 2 = -4 stays first.
    shiftAndMirrorPoints(S_ProfileView{points.data(), 3}, Eigen::Vector2d(1, 0), 2);
    expectPoints({{-4, 5}, {-2, 2}, {0, 2}}, points);

    // No offset and a factor that does not mirror: nothing is done at all.
    shiftAndMirrorPoints(S_ProfileView{points.data(), 3}, Eigen::Vector2d(0, 0), 2);
    expectPoints({{-4, 5}, {-2, 2}, {0, 2}}, points);

    // A null pointer with a count above zero is refused by a precondition.
    EXPECT_PRECONDITION(shiftAndMirrorPoints(S_ProfileView{nullptr, 3}, Eigen::Vector2d(1, 0), 1), "points");
}

TEST(ShiftAndMirror, MirrorPoints)
{
    ProfilePoints points = {{1, 2}, {3, 4}};
    mirrorPoints(points, 1);
    expectPoints({{1, 2}, {3, 4}}, points);
    // The factor scales as well as mirrors: x = 3 becomes -1.5, and the reversal puts that point
    // first.
    mirrorPoints(points, -0.5);
    expectPoints({{-1.5, 4}, {-0.5, 2}}, points);
}

} // namespace

} // namespace railmeas

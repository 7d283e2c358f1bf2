/*
 * Pins down how the CSV reader splits text into lines of fields and hands each line to a listener,
 * whose return value tells it to go on or stop. The tables fix the expected fields for separators,
 * quotes and line ends; shiftedCalls and expectSameAtEveryBoundary then move texts across the end
 * of a 1024-byte read block and ask for the same lines. Other tests cover stopping, unusable
 * streams and read errors. The last one compares the stream reader with the reader of text in
 * memory, for full and stopped readings.
 */
#include "csv.h"

#include "fuzztargets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace railmeas {

namespace {

using Calls = std::vector<CsvTokens>;

const std::string Q = "\"";
const std::string LF = "\n";

TEST(Csv, EdgeCases)
{
    // A line end separates lines rather than closing them, so "1,2,3,4" with a line end yields a
    // second call with one empty field, and empty input yields one such call. Unquoted text is
    // dropped if a quote opens after it and kept if a separator or an end follows: "a"b,c starts
    // with the field ab, while "a"b"c" gives ac.
    const struct { std::string name; std::string text; Calls calls; } cases[] = {
        {"line end at the end", "1,2,3,4" + LF, {{"1", "2", "3", "4"}, {""}}},
        {"no final line end", "1,2,3,4", {{"1", "2", "3", "4"}}},
        {"empty input", "", {{""}}},
        {"empty line in the middle", "a" + LF + LF + "b", {{"a"}, {""}, {"b"}}},
        {"leading empty field", ",x", {{"", "x"}}},
        {"empty field in the middle", "a,,b", {{"a", "", "b"}}},
        {"trailing separator", "a,", {{"a", ""}}},
        {"separator inside quotes", Q + "a,b" + Q + ",c", {{"a,b", "c"}}},
        {"line end inside quotes", Q + "a" + LF + "b" + Q, {{"a\nb"}}},
        {"doubled quote", Q + "a" + Q + Q + "b" + Q, {{"a\"b"}}},
        {"quoted empty field", Q + Q + ",x", {{"", "x"}}},
        {"text before an opening quote is dropped", "ab" + Q + "cd" + Q + ",e", {{"cd", "e"}}},
        {"text after a closing quote stays", Q + "a" + Q + "b,c", {{"ab", "c"}}},
        {"second quoted piece drops the text between", Q + "a" + Q + "b" + Q + "c" + Q, {{"ac"}}},
        {"carriage return stays", "1,2\r" + LF + "3\r" + LF, {{"1", "2\r"}, {"3\r"}, {""}}},
        {"blanks are kept", " a , b ", {{" a ", " b "}}},
        {"unterminated quote keeps the rest", Q + "a" + LF + "b,c", {{"a\nb,c"}}},
    };
    for (const auto& c : cases) {
        bool result = false;
        EXPECT_EQ(c.calls, collectCsv(c.text, &result)) << c.name;
        EXPECT_TRUE(result) << c.name;
    }
}

TEST(Csv, OtherSeparatorQuoteAndLineEnd)
{
    std::istringstream in("a;'b;c'|d;e");
    CollectingListener listener;
    EXPECT_TRUE(parseCsv(in, &listener, ';', '\'', '|'));
    EXPECT_EQ((Calls{{"a", "b;c"}, {"d", "e"}}), listener.calls);
}

// Block boundaries: the same text behind a first line of every length puts a
// block end at every offset of it; the lines after the first stay the same.
Calls shiftedCalls(const std::string& text, std::size_t prefixLength)
{
    const std::string prefix(prefixLength, 'x');
    Calls calls = collectCsv(prefix + LF + text);
    // ASSERT macros need a void function, so this one records the failure and guards front() and
    // erase() itself.
    EXPECT_FALSE(calls.empty());
    if (!calls.empty()) {
        EXPECT_EQ(CsvTokens{prefix}, calls.front());
        calls.erase(calls.begin());
    }
    return calls;
}

void expectSameAtEveryBoundary(const std::string& text, const Calls& expected)
{
    // Stopping below 1024 keeps the unsigned 1023 - offset from wrapping around. With offset 3 the
    // prefix is 1020 characters, its line end makes 1021, and three characters of the text end the
    // block.
    for (std::size_t offset = 0; offset <= text.size() && offset < 1024; ++offset) {
        const std::size_t prefixLength = 1023 - offset; // prefix line and its LF fill the block up to offset
        ASSERT_EQ(expected, shiftedCalls(text, prefixLength)) << "block ends at offset " << offset << " of "
                                                              << text;
    }
}

TEST(Csv, BlockBoundariesChangeNothing)
{
    const struct { std::string text; Calls calls; } cases[] = {
        {",ab" + Q + "cd" + Q + ",e" + LF, {{"", "cd", "e"}, {""}}},
        {Q + "a" + Q + Q + "b" + Q + ",c", {{"a\"b", "c"}}},
        {Q + "a" + Q + "b" + Q + "c" + Q + "d", {{"acd"}}},
        {"12.5,-3" + LF + "4,5" + LF + "6", {{"12.5", "-3"}, {"4", "5"}, {"6"}}},
        {Q + "x," + LF + "y" + Q + "z,w", {{"x,\ny" "z", "w"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.calls, collectCsv(c.text)) << c.text;
        expectSameAtEveryBoundary(c.text, c.calls);
    }
}

// The literal block-wise steps used to keep the unquoted text standing before
// an opening quote when a block ended inside it: here "a" at 1022 x's.
TEST(Csv, TextBeforeQuoteIsDroppedAcrossABlockEnd)
{
    // The x's and the separator take 1023 bytes, so "a" is the last byte of the first block and
    // "b" the first of the second.
    const std::string x(1022, 'x');
    EXPECT_EQ((Calls{{x, "cd", "e"}, {""}}), collectCsv(x + ",ab" + Q + "cd" + Q + ",e" + LF));
}

TEST(Csv, RandomTextsGiveTheSameLinesAtEveryBoundary)
{
    const char alphabet[] = {'a', 'b', ',', '"', '\n', '\r', ' '};
    std::mt19937 random(20261222);
    for (int n = 0; n < 150; ++n) {
        std::string text(random() % 40, ' ');
        for (char& ch : text)
            ch = alphabet[random() % sizeof alphabet];
        // The expected lines come from the reader itself, with the unshifted text inside one
        // block. This tests independence from the block position, not the field rules, which the
        // tables above cover.
        expectSameAtEveryBoundary(text, collectCsv(text));
    }
}

TEST(Csv, FieldsLongerThanABlock)
{
    const std::string longField(3000, 'v');
    EXPECT_EQ((Calls{{longField, "b"}, {""}}), collectCsv(longField + ",b" + LF));
    const std::string quoted(2500, 'q');
    EXPECT_EQ((Calls{{"a", quoted + "\"" + quoted}}), collectCsv("a," + Q + quoted + Q + Q + quoted + Q));
    // Dropped text before a quote may span whole blocks.
    EXPECT_EQ((Calls{{"kept"}}), collectCsv(longField + Q + "kept" + Q));
}

class StopAfter : public I_CsvListener
{
public:
    explicit StopAfter(std::size_t n) : m_Limit(n) {}
    bool onLine(const CsvTokens& tokens) override
    {
        calls.push_back(tokens);
        // The line is stored before the test, so calls includes the one that stops the reading:
        // with a limit of 1 the first call returns false.
        return calls.size() < m_Limit;
    }
    Calls calls;

private:
    std::size_t m_Limit;
};

TEST(Csv, ListenerStopsTheReading)
{
    std::istringstream in("a,b" + LF + "c" + LF + "d");
    StopAfter listener(1);
    EXPECT_FALSE(parseCsv(in, &listener, ',', '"', '\n'));
    EXPECT_EQ((Calls{{"a", "b"}}), listener.calls);

    // The final call's result is the reader's result.
    std::istringstream in2("a" + LF + "b");
    // The limit equals the number of lines, so the refusal comes with the last line, when there is
    // nothing left to stop.
    StopAfter stopsOnLast(2);
    EXPECT_FALSE(parseCsv(in2, &stopsOnLast, ',', '"', '\n'));
    EXPECT_EQ((Calls{{"a"}, {"b"}}), stopsOnLast.calls);
}

TEST(Csv, StreamNotGoodAtTheStart)
{
    // Opening a missing path leaves the stream failed. That differs from empty input, which is a
    // good stream and yields one call.
    std::ifstream missing("/nonexistent/railmeas/file.csv");
    CollectingListener listener;
    EXPECT_FALSE(parseCsv(missing, &listener, ',', '"', '\n'));
    EXPECT_TRUE(listener.calls.empty());
}

TEST(Csv, MissingListener)
{
    std::istringstream in("a");
#ifdef NDEBUG
    EXPECT_FALSE(parseCsv(in, nullptr, ',', '"', '\n'));
#else
    EXPECT_DEATH(parseCsv(in, nullptr, ',', '"', '\n'), "listener");
#endif
}

// Hands out one block of text, then fails as a broken device would.
class FailingBuffer : public std::streambuf
{
public:
    explicit FailingBuffer(std::string text) : m_Text(std::move(text))
    {
        // The read pointers refer to the member's own characters, so m_Text must not change while
        // the buffer is in use.
        setg(m_Text.data(), m_Text.data(), m_Text.data() + m_Text.size());
    }

protected:
    // Called once the block is used up. The stream's read functions catch the exception and set
    // badbit, so by default the caller sees a failed stream, not an exception.
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string m_Text;
};

TEST(Csv, ReadErrorEndsTheReadingWithFalse)
{
    // 1024 bytes: two complete lines and the start of a third.
    std::string text = "1,2" + LF + "3,4" + LF;
    // 8 bytes of lines plus 1016 fives fill the block, so the error comes with the next read and
    // the unfinished third line is not delivered.
    text += std::string(1024 - text.size(), '5');
    FailingBuffer buffer(text);
    std::istream in(&buffer);
    CollectingListener listener;
    EXPECT_FALSE(parseCsv(in, &listener, ',', '"', '\n'));
    EXPECT_EQ((Calls{{"1", "2"}, {"3", "4"}}), listener.calls);
}

TEST(Csv, DirectoryOpenedAsFileEndsTheReading)
{
    std::ifstream dir(std::filesystem::temp_directory_path());
    if (!dir.good())
        GTEST_SKIP() << "this system does not open directories as files";
    CollectingListener listener;
    EXPECT_FALSE(parseCsv(dir, &listener, ',', '"', '\n'));
    EXPECT_TRUE(listener.calls.empty());
}

// The reader of text in memory against the stream reader: the same lines,
// the same result, the same stop; fields are views, or copies where quotes
// joined pieces.
TEST(Csv, TextInMemoryGivesTheStreamReadersLines)
{
    std::vector<std::string> texts = {"", "a", "a,b\n", ",\n,", Q + Q + Q + Q, Q + "a" + Q + Q,
                                      "x" + Q + Q + "y", Q + "a" + Q + "b" + Q + "c" + Q + "d,e",
                                      Q + "a\nb" + Q + "c\n" + Q, std::string(3000, 'v') + ",b\n"};
    const char alphabet[] = {'a', 'b', ',', '"', '\n', '\r', ' '};
    std::mt19937 random(5150);
    for (int n = 0; n < 3000; ++n) {
        std::string text(random() % 60, ' ');
        for (char& ch : text)
            ch = alphabet[random() % sizeof alphabet];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        bool streamResult = false, textResult = false;
        ASSERT_EQ(collectCsv(text, &streamResult), collectCsvText(text, &textResult)) << text;
        ASSERT_EQ(streamResult, textResult) << text;
        std::istringstream in(text);
        StopAfter stop(2);
        const bool stopped = parseCsv(in, &stop, ',', '"', '\n');
        bool textStopped = true;
        // The limit of 2 matches StopAfter above. A text of one line never reaches it, so both
        // readers should return true there and false for texts of more lines.
        ASSERT_EQ(stop.calls, collectCsvText(text, &textStopped, 2)) << text;
        ASSERT_EQ(stopped, textStopped) << text;
    }
}

} // namespace

} // namespace railmeas

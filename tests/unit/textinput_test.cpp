#include "textinput.h"

#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>

namespace railmeas {

namespace {

// The standard conversion must take the whole text, with one sign at most
// in front (the standard conversion takes a minus only; a plus is the other
// sign a number may have, as strtod reads it).
bool standardWholeNumber(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* const end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '-' || *begin == '+'))
            return false;
    }
    const auto [stop, error] = std::from_chars(begin, end, value);
    return begin != end && error == std::errc() && stop == end;
}

void expectAsTheStandardConversion(const std::string& text)
{
    double ours = -7, standard = -7;
    const bool oursRead = wholeNumber(text, ours);
    const bool standardRead = standardWholeNumber(text, standard);
    ASSERT_EQ(standardRead, oursRead) << '"' << text << '"';
    if (standardRead) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(standard), std::bit_cast<std::uint64_t>(ours)) << '"' << text << '"';
    }
}

std::string digits(std::mt19937_64& random, std::size_t n)
{
    std::string s(n, '0');
    for (char& c : s)
        c = static_cast<char>('0' + random() % 10);
    return s;
}

// Texts of every kind a file may hold: doubles of every magnitude in several
// notations (subnormals and the range ends included), long mantissas,
// exponents far out, signs, the spellings of infinity and NaN, and texts cut
// short or with something after them.
std::string randomNumberText(std::mt19937_64& random, std::uint64_t k)
{
    char text[512];
    std::string s;
    switch (k % 8) {
    case 0:
    case 1: {
        static const char* const formats[] = {"%.17g", "%.25e", "%.6g", "%.3f", "%a", "%.16e", "%.0e", "%g"};
        const double v = std::bit_cast<double>(random());
        std::snprintf(text, sizeof text, formats[random() % 8], v);
        s = text;
        break;
    }
    case 2: { // subnormals and the smallest normals
        const double v = std::bit_cast<double>(random() & 0x801FFFFFFFFFFFFFull);
        std::snprintf(text, sizeof text, random() % 2 ? "%.17g" : "%.40e", v);
        s = text;
        break;
    }
    case 3: // long mantissas
        s = digits(random, 1 + random() % 30);
        s += '.';
        s += digits(random, random() % 800);
        s += 'e';
        s += std::to_string(static_cast<int>(random() % 700) - 400);
        break;
    case 4: { // short numbers with exponents anywhere, near both range ends
        s = digits(random, 1 + random() % 3);
        if (random() % 2) {
            s += '.';
            s += digits(random, random() % 4);
        }
        const long exponent = static_cast<long>(random() % 1400) - 700;
        s += random() % 2 ? 'e' : 'E';
        if (random() % 3 == 0)
            s += '+';
        s += std::to_string(exponent);
        break;
    }
    case 5: { // values the writer writes: six significant digits
        const double v = std::ldexp(static_cast<double>(random() % 2000000) - 1000000.0, static_cast<int>(random() % 60) - 40);
        std::snprintf(text, sizeof text, "%g", v);
        s = text;
        break;
    }
    case 6: {
        static const char* const words[] = {"inf", "-inf", "INF", "Infinity", "-infinity", "infinit", "nan", "-nan",
                                            "NaN", "nan(1_a)", "nan(", "nan()", "nan(x y)", "in", "na", "i", "n"};
        s = words[random() % 17];
        break;
    }
    default:
        // Digits with a point somewhere among them, or none.
        s = digits(random, random() % 25);
        if (random() % 2) {
            const std::size_t at = random() % (s.size() + 1);
            s = s.substr(0, at) + '.' + s.substr(at);
        }
        break;
    }
    // Signs, and texts spoilt at either end.
    const auto prefix = [&s](const char* before) {
        std::string prefixed(before);
        prefixed.append(s);
        s.swap(prefixed);
    };
    switch (random() % 12) {
    case 0: prefix("-"); break;
    case 1: prefix("+"); break;
    case 2: prefix("+-"); break;
    case 3: prefix("--"); break;
    case 4: s.resize(random() % (s.size() + 1)); break;
    case 5: s += static_cast<char>(" e.x-+\r"[random() % 7]); break;
    case 6: prefix(" "); break;
    default: break;
    }
    return s;
}

TEST(WholeNumber, AsTheStandardConversionOfTheWholeText)
{
    const char* const table[] = {
        "", "+", "-", "+-1", "--1", "-+1", "++1", "1", "-0", "+0", ".5", "-.5", "5.", ".", "1e5", "1E+5", "1e-5",
        "1e", "1e+", "1e-", "e5", "1.2.3", "0x1p3", " 1", "1 ", "1\r", "inf", "-inf", "+inf", "infinity", "INFINITY",
        "infinityx", "nan", "-nan", "+nan", "NaN(abc_1)", "nan(", "nan()", "nanx", "1e309", "-1e309",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "4.9e-324", "3e-324",
        "2.4703282292062328e-324", "2.4703282292062327e-324", "2e-324", "1e-400", "-1e-400", "0e999999",
        "0.000e-99999", "1e-99999999999", "1e99999999999", "0000000000000000000000000000001e-330",
        "2.2250738585072011e-308", "9007199254740993", "123456789012345678901234567890",
        "1.00000000000000011102230246251565404236316680908203125", "7e", "١",
    };
    for (const char* text : table)
        expectAsTheStandardConversion(text);
    // RAILMEAS_NUMBER_TEXTS sets the count for a longer comparison.
    const char* count = std::getenv("RAILMEAS_NUMBER_TEXTS");
    const std::uint64_t n = count ? std::strtoull(count, nullptr, 10) : 200000;
    std::mt19937_64 random(2027);
    for (std::uint64_t k = 0; k < n; ++k)
        expectAsTheStandardConversion(randomNumberText(random, k));
    const std::string withNul("1\0", 2);
    expectAsTheStandardConversion(withNul);
}

TEST(TextFile, ReadWholeOrTellsWhy)
{
    ScratchFolder folder;
    std::string text = "kept";
    EXPECT_EQ(TextFileStatus::cannotOpen, readTextFile(folder.path("missing"), text));
    EXPECT_EQ("kept", text);
    EXPECT_EQ(TextFileStatus::cannotRead, readTextFile(folder.path(), text));
    EXPECT_TRUE(text.empty());

    for (const std::size_t size : {0u, 1u, 4095u, 1u << 20}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>("0123456789,\n\r\0"[i % 14]);
        writeFile(folder.path("f"), content);
        ASSERT_EQ(TextFileStatus::read, readTextFile(folder.path("f"), text));
        EXPECT_EQ(content, text) << size;
    }

    // A pipe tells no size: it is read in pieces to its end.
    const std::string fifo = folder.path("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string content(300000, 'p');
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (std::size_t done = 0; fd >= 0 && done < content.size();) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    EXPECT_EQ(TextFileStatus::read, readTextFile(fifo, text));
    writer.join();
    EXPECT_EQ(content, text);
}

// Into a buffer: the same bytes, a long file read in parts on several
// threads (every part's bytes in its place, the last part's odd length
// included), and the same statuses.
TEST(TextFile, BufferHoldsTheSameBytes)
{
    ScratchFolder folder;
    TextBuffer buffer;
    EXPECT_EQ(TextFileStatus::cannotOpen, readTextFile(folder.path("missing"), buffer));
    EXPECT_EQ(TextFileStatus::cannotRead, readTextFile(folder.path(), buffer));
    EXPECT_TRUE(buffer.text().empty());
    for (const std::size_t size : {0u, 3u, (1u << 20) + 5, (40u << 20) + 12345}) {
        std::string content(size, '\0');
        std::uint32_t state = 7;
        for (std::size_t i = 0; i < size; ++i) {
            state = state * 1664525u + 1013904223u;
            content[i] = static_cast<char>(state >> 24);
        }
        writeFile(folder.path("f"), content);
        ASSERT_EQ(TextFileStatus::read, readTextFile(folder.path("f"), buffer));
        EXPECT_TRUE(buffer.text() == content) << size;
    }
}

} // namespace

} // namespace railmeas

#include "signalfiles.h"
#include "valuetext.h"
#include "quietnan.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace railmeas {

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class SignalFiles : public ::testing::Test
{
protected:
    void SetUp() override { dir = scratch.path(); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        std::ofstream file(path(name), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

    ScratchFolder scratch;
    fs::path dir;
};

std::vector<unsigned char> headerAnd(std::vector<unsigned char> samples, unsigned char fill = 0xAB)
{
    std::vector<unsigned char> bytes(SIGNAL_FILE_HEADER_SIZE + samples.size(), fill);
    std::copy(samples.begin(), samples.end(), bytes.begin() + SIGNAL_FILE_HEADER_SIZE);
    return bytes;
}

TEST_F(SignalFiles, SampleAreaLayouts)
{
    const struct
    {
        const char* name;
        std::vector<unsigned char> samples;
        std::vector<float> expected;
    } cases[] = {
        {"header only", {}, {}},
        {"one little-endian 1.0", {0x00, 0x00, 0x80, 0x3F}, {1.0f}},
        {"three samples and two trailing bytes",
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0xC0, 0x7F, 0x12, 0x34},
         {1.0f, -2.5f, static_cast<float>(quietNaN())}},
        {"trailing bytes only", {0x01, 0x02, 0x03}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "stale";
        const std::vector<float> samples = readSignalFile(writeBytes("s.dat", headerAnd(c.samples)), error);
        EXPECT_EQ("", error);
        ASSERT_EQ(c.expected.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(c.expected[i]), std::bit_cast<std::uint32_t>(samples[i]));
    }
}

TEST_F(SignalFiles, MissingFileNamesThePath)
{
    const std::string missing = path("Signal_YCat.dat");
    std::string error;
    EXPECT_TRUE(readFileBytes(missing, error).empty());
    EXPECT_EQ("Could not open the file " + missing, error);
    error.clear();
    EXPECT_TRUE(readSignalFile(missing, error).empty());
    EXPECT_EQ("Could not open the file " + missing, error);
}

TEST_F(SignalFiles, ReadFileBytesReturnsTheWholeFile)
{
    const std::vector<unsigned char> bytes{0, 1, 2, 255, 10, 13, 26};
    std::string error = "stale";
    const std::vector<char> read = readFileBytes(writeBytes("b.bin", bytes), error);
    EXPECT_EQ("", error);
    EXPECT_EQ(std::vector<char>(bytes.begin(), bytes.end()), read);
}

TEST_F(SignalFiles, FilesThatHoldNoSampleAreaAreRefusedWithAReason)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, SIGNAL_FILE_HEADER_SIZE - 1}) {
        SCOPED_TRACE(size);
        const std::string file = writeBytes("short.dat", std::vector<unsigned char>(size, 7));
        std::string error;
        EXPECT_TRUE(readSignalFile(file, error).empty());
        EXPECT_EQ("The file " + file + " is too short for a signal file (" + std::to_string(size)
                      + " bytes, the header alone takes 8192)",
                  error);
    }
    // A directory opens but cannot be read.
    std::string error;
    EXPECT_TRUE(readSignalFile(dir.string(), error).empty());
    EXPECT_EQ("Could not read the file " + dir.string() + " completely", error);
}

// What a default-formatted stream writes: the sameness proof of the fast text.
std::string streamText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string streamText(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string fastText(double value)
{
    char buffer[MAX_VALUE_TEXT_LENGTH];
    return std::string(buffer, formatValue(buffer, value));
}

TEST(ValueText, SameAsStreamForATableOfHardCases)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = quietNaN();
    const double cases[] = {
        0.0, -0.0, 1.0, -1.0, 2.5, 7.416666666666667, -7.416666666666667, 0.1, 1e-6, 0.000001,
        nan, -nan, inf, -inf,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), 1e-300, 1e300, -1e300, 1e100,
        9.999995, 9.9999949999, 99999.95, 999999.5, 999999.4999, 999999.5000001, 9999995.0,
        123456.5, 123457.5, 1234565.0, 0.5, 0.05, 0.0001, 0.00009999995, 0.0001234565,
        0.00001, 0.0000099999995, 1e5, 1e6, 100000.0, 999999.0, 1000000.0, 123456.0, 1234567.0,
        1e15, 1e16, 999999999999999.9, 5.5e15, 0.3, 2.0 / 3.0, -300.123456, 5123.456789,
        4000.0, 8000.0, 1.5, 6.416666, 6.916666, 77.0 / 12.0, 47.0 / 6.0,
        // Edges of the fast path's magnitudes: the smallest it takes, values
        // just below it that round up to it, and just below 10^15.
        1e-5, std::nextafter(1e-5, 0.0), 9.999995e-6, 9.9999951e-6, -1.5e-5, 1.52587890625e-5,
        999999999999999.0, 999999500000000.0, 999999400000000.0, std::nextafter(1e15, 0.0),
        // Binade edges inside a decade, where the first exponent guess is one
        // too small, and values just below a power of ten that round up to it.
        512.0, 1023.999, 999.9995, 999.9994999, 99.99995, 9.9999951, 0.99999951, 0.0999999951,
        8192.0, 9999.995, 9999.994999, 16384.0, 65536.0, 131072.0, 1048576.0, 0.0009765625,
        // Trailing zeros and a decimal point that disappears.
        100000.0, 120000.0, 123400.0, 10.0, 10.5, 0.00012, 0.0012, 0.012, 0.12, 1.2e7, 1.23e-5,
        5500.0, -300.0, 700.0, 9000.0, 1e7, 1e10, 1.000001e10,
    };
    for (const double value : cases)
        EXPECT_EQ(streamText(value), fastText(value)) << std::hexfloat << value;
}

TEST(ValueText, SameAsStreamForSeededRandomValues)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> logMagnitude(-8.0, 18.0);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        const double anyDouble = std::bit_cast<double>(bits);
        const float anyFloat = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        double measured = std::pow(10.0, logMagnitude(random));
        if (bits & 1)
            measured = -measured;
        // Six-digit ties and decade edges, where one rounding more or less shows.
        const double tie = (static_cast<double>(100000 + bits % 900000) + 0.5)
                           * std::pow(10.0, static_cast<int>(bits % 20) - 10);
        // Decade edges: a seventh digit of 5 after six nines, and its neighbours.
        double edge = 999999.5 / std::pow(10.0, static_cast<int>(bits % 21) - 10);
        for (std::uint64_t steps = (bits >> 8) % 3; steps > 0; --steps)
            edge = std::nextafter(edge, (bits >> 16) & 1 ? 0.0 : 1e300);
        ASSERT_EQ(streamText(edge), fastText(edge)) << std::hexfloat << edge;
        ASSERT_EQ(streamText(anyDouble), fastText(anyDouble)) << std::hexfloat << anyDouble;
        ASSERT_EQ(streamText(anyFloat), fastText(anyFloat)) << std::hexfloat << anyFloat;
        ASSERT_EQ(streamText(measured), fastText(measured)) << std::hexfloat << measured;
        ASSERT_EQ(streamText(tie), fastText(tie)) << std::hexfloat << tie;
    }
}

// Values as recorded channels hold them: decimal readings with few digits,
// stored as floats, written as floats and as the doubles the filters make of
// them; many end in zeros, and some lie a hair away from a six-digit tie.
TEST(ValueText, SameAsStreamForSeededMeasurementLikeValues)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        const double reading = static_cast<double>(static_cast<std::int64_t>(bits % 2000001) - 1000000)
                               / std::pow(10.0, static_cast<int>((bits >> 24) % 8));
        const auto asFloat = static_cast<float>(reading);
        const double mean = (reading + static_cast<double>((bits >> 32) % 1000)) / 11.0;
        const double nearTie = std::nextafter(
            (static_cast<double>(100000 + (bits >> 8) % 900000) + 0.5)
                / std::pow(10.0, static_cast<int>((bits >> 40) % 12)),
            (bits >> 60) & 1 ? 0.0 : 1e300);
        ASSERT_EQ(streamText(reading), fastText(reading)) << std::hexfloat << reading;
        ASSERT_EQ(streamText(asFloat), fastText(asFloat)) << std::hexfloat << asFloat;
        ASSERT_EQ(streamText(mean), fastText(mean)) << std::hexfloat << mean;
        ASSERT_EQ(streamText(nearTie), fastText(nearTie)) << std::hexfloat << nearTie;
    }
}

std::string libraryShortest(float value)
{
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string fastShortest(float value)
{
    char buffer[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(buffer, formatShortestValue(buffer, value));
}

// The float's shortest text has a fast path of its own (checked once
// against every one of the 2^32 floats); here the cases where a fault would
// show: the edges of the fast path, powers of two (an interval wider below
// than above), ties between two shortest texts, the change between fixed and
// scientific notation, every float of two whole binades the samples of a
// recording fill, and an even spread over all bit patterns.
TEST(ValueText, ShortestFloatSameAsToChars)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 0.2f, 0.3f, 1.5f, 2.5f, 100.0f, 123.456f, -300.25f, 5500.0f,
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), inf, -inf,
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
        std::numeric_limits<float>::max(), 0x1p-41f, std::nextafter(0x1p-40f, 0.0f), 0x1p-40f, 0x1.000002p-40f,
        0x1p24f, std::nextafter(0x1p24f, 0.0f), 0x1.000002p24f, 16777215.0f, 8388609.0f, 9999999.0f,
        1e7f, 12345680.0f, 123456790.0f, 1234567.25f, 1234567.75f, 0.0001f, 0.001f, 1e-5f, 1.2345e-5f,
        0.00012345f, 0.0012345678f, 9.999999e-5f, 1e-4f * 9.5f, 0.5f, 0.25f, 1024.0f, 1e-12f, 9.99e-13f,
    };
    for (const float value : cases)
        EXPECT_EQ(libraryShortest(value), fastShortest(value)) << std::hexfloat << value;
    for (const float first : {0x1p7f, 0x1p12f})
        for (float value = first; value < 2 * first; value = std::nextafter(value, inf))
            ASSERT_EQ(libraryShortest(value), fastShortest(value)) << std::hexfloat << value;
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 997) {
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        ASSERT_EQ(libraryShortest(value), fastShortest(value)) << std::hexfloat << value;
    }
}

TEST_F(SignalFiles, WritesOneDefaultFormattedValuePerLine)
{
    EXPECT_TRUE(writeValues(path("d.csv"), std::vector<double>{1.0, 2.5, 7.416666666666667}));
    EXPECT_EQ("1\n2.5\n7.41667\n", readFile(path("d.csv")));

    const float nanF = static_cast<float>(quietNaN());
    const std::vector<float> floats{0.1f, -300.125f, nanF, -nanF, 1e-6f};
    EXPECT_TRUE(writeValues(path("f.csv"), floats));
    std::string expected;
    for (const float f : floats)
        expected += streamText(f) + "\n";
    EXPECT_EQ(expected, readFile(path("f.csv")));
    EXPECT_EQ("0.1\n-300.125\nnan\n-nan\n1e-06\n", readFile(path("f.csv")));

    // Only the first count values; an existing longer file is truncated.
    const double values[] = {4.0, 5.0, 6.0};
    EXPECT_TRUE(writeValues(path("f.csv"), values, 2));
    EXPECT_EQ("4\n5\n", readFile(path("f.csv")));

    EXPECT_TRUE(writeValues(path("empty.csv"), std::vector<double>{}));
    EXPECT_TRUE(fs::exists(path("empty.csv")));
    EXPECT_EQ("", readFile(path("empty.csv")));
}

// Long lists are formatted block by block on several threads and written in
// order: the file must hold the very text of one value after the other,
// whether the list fits one block, ends just past a block or spans many.
TEST_F(SignalFiles, LongListsCrossTheWriteBlocks)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<double> value(-9000.0, 9000.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (const std::size_t n : {std::size_t{30000}, std::size_t{65537}, std::size_t{5 * 65536 + 123}}) {
        SCOPED_TRACE(n);
        std::vector<double> values;
        for (std::size_t i = 0; i < n; ++i) {
            const double p = chance(random);
            values.push_back(p < 0.01 ? quietNaN() : p < 0.02 ? -1234.56789 * double(i) : value(random));
        }
        const std::vector<float> floats(values.begin(), values.end());
        std::string expected, expectedFloats;
        for (std::size_t i = 0; i < n; ++i) {
            expected += streamText(values[i]) + "\n";
            expectedFloats += streamText(floats[i]) + "\n";
        }
        EXPECT_TRUE(writeValues(path("long.csv"), values));
        EXPECT_TRUE(readFile(path("long.csv")) == expected);
        EXPECT_TRUE(writeValues(path("long.csv"), floats));
        EXPECT_TRUE(readFile(path("long.csv")) == expectedFloats);
    }
}

TEST_F(SignalFiles, ChosenDigitsCrossTheWriteBlocks)
{
    // Exactly: each float's own shortest text, which reads back to the same
    // float (a double's shortest text for the doubles); N digits: "%.Ng".
    std::mt19937 random(9);
    std::uniform_real_distribution<double> value(-9000.0, 9000.0);
    for (const std::size_t n : {std::size_t{1000}, std::size_t{5 * 16384 + 7}}) {
        SCOPED_TRACE(n);
        std::vector<double> values;
        for (std::size_t i = 0; i < n; ++i)
            values.push_back(i % 101 == 0 ? quietNaN() : value(random));
        const std::vector<float> floats(values.begin(), values.end());
        std::string exactFloats, exactDoubles, nineDigits;
        char text[64];
        for (std::size_t i = 0; i < n; ++i) {
            exactFloats += std::string(text, std::to_chars(text, text + sizeof text, floats[i]).ptr) + "\n";
            exactDoubles += std::string(text, std::to_chars(text, text + sizeof text, values[i]).ptr) + "\n";
            std::snprintf(text, sizeof text, "%.9g", values[i]);
            nineDigits += std::string(text) + "\n";
        }
        ASSERT_TRUE(writeValues(path("f.csv"), floats, ValueDigits::exact()));
        EXPECT_TRUE(readFile(path("f.csv")) == exactFloats);
        ASSERT_TRUE(writeValues(path("d.csv"), values, ValueDigits::exact()));
        EXPECT_TRUE(readFile(path("d.csv")) == exactDoubles);
        ASSERT_TRUE(writeValues(path("n.csv"), values, ValueDigits{9}));
        EXPECT_TRUE(readFile(path("n.csv")) == nineDigits);
        // Six digits are the default text.
        ASSERT_TRUE(writeValues(path("six.csv"), values, ValueDigits{6}));
        ASSERT_TRUE(writeValues(path("default.csv"), values));
        EXPECT_TRUE(readFile(path("six.csv")) == readFile(path("default.csv")));

        std::istringstream rows(readFile(path("f.csv")));
        std::string row;
        for (std::size_t i = 0; std::getline(rows, row); ++i) {
            const float back = std::strtof(row.c_str(), nullptr);
            ASSERT_TRUE(std::isnan(floats[i]) ? std::isnan(back) : back == floats[i]) << i << ": " << row;
        }
    }
}

// A device that takes no byte: the failed writes are reported, for a list
// of one block and for one written by several threads.
TEST_F(SignalFiles, AFullDiskIsReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const std::size_t n : {std::size_t{10}, std::size_t{100000}, std::size_t{1000000}}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(writeValues("/dev/full", std::vector<double>(n, 1.5)));
    }
}

TEST_F(SignalFiles, UnopenableOutputSaysSoAndWritesNothing)
{
    const std::string file = path("no-such-folder/out.csv");
    ::testing::internal::CaptureStdout();
    const bool written = writeValues(file, std::vector<double>{1.0});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_EQ("Error opening output file \n", out);
    EXPECT_FALSE(fs::exists(file));
}

} // namespace

} // namespace railmeas

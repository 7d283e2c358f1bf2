// railmeas stagger / height end to end: the files written equal what the
// library gives directly, and hand-worked sequences come out as worked out.
#include "catenaryfilter.h"
#include "channelfilter.h"
#include "channelresult.h"
#include "fixtures.h"
#include "runrailmeas.h"
#include "scratchfolder.h"
#include "signalfiles.h"
#include "valuetext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

namespace railmeas {

namespace {

// The filter fed one sample at a time, then flushed.
template <typename Filter>
std::vector<double> sampleBySample(Filter& filter, const std::vector<float>& samples)
{
    // The caller's filter is taken by reference and keeps its state, so the stagger test can ask
    // it for its turning points afterwards. One sample may yield no value, one or several, so the
    // results are appended in the order they come; without the flush, the values still held back
    // at the end would be lost.
    std::vector<double> filtered;
    for (float s : samples)
        for (double v : filter.filterPoint(s))
            filtered.push_back(v);
    for (double v : filter.flush())
        filtered.push_back(v);
    return filtered;
}

// What the library writes for a signal file processed by hand.
template <typename Filter>
void libraryOutputs(Filter filter, const std::string& dat, const std::string& rawOut, const std::string& filteredOut)
{
    std::string error;
    const std::vector<float> samples = readSignalFile(dat, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(writeValues(rawOut, samples, ValueDigits::exact()));
    ASSERT_TRUE(writeValues(filteredOut, sampleBySample(filter, samples)));
}

} // namespace

TEST(ChannelCommand, StaggerWithDefaultsWritesWhatTheLibraryGives)
{
    ScratchFolder folder;
    // The command gets no options here, so this run also pins the default parameters.
    writeSignalFixture(folder.path("Signal_YCat.dat"), staggerFixtureSamples(1000));
    const ChildResult r = runRailmeas({"stagger", "Signal_YCat.dat"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole summary is compared, so a change in its wording, counts or number format fails
    // here.
    EXPECT_EQ(r.out, "Signal_YCat.dat: 1000 samples filtered (1 out of range) -> Signal_YCat.csv, "
                     "Signal_YCat_stagger_filtered.csv, Signal_YCat_turningpoints.csv; filtered -300 mm to 285 mm, "
                     "mean 0.00163398 mm\n");
    EXPECT_EQ(r.err, "");

    ScratchFolder expected;
    // The parameters are spelled out rather than asked for, so a change of a default in the tool
    // shows up as a difference in the filtered file.
    libraryOutputs(CatenaryStaggerFilter(500.0, 100.0, 3, 10), folder.path("Signal_YCat.dat"),
                   expected.path("raw.csv"), expected.path("filtered.csv"));
    // Files are compared as text, so number formatting and line ends must agree as well as the
    // values.
    EXPECT_EQ(readFile(folder.path("Signal_YCat.csv")), readFile(expected.path("raw.csv")));
    EXPECT_EQ(readFile(folder.path("Signal_YCat_stagger_filtered.csv")), readFile(expected.path("filtered.csv")));
    // One line per input sample and no header: what the filter holds back at first must all be out
    // by the end.
    EXPECT_EQ(linesOf(readFile(folder.path("Signal_YCat_stagger_filtered.csv"))).size(), 1000u);

    // The turning points are the filter's own: those it cut the signal at.
    std::string error;
    const std::vector<float> samples = readSignalFile(folder.path("Signal_YCat.dat"), error);
    // A second filter is needed because libraryOutputs worked on a copy that is gone, along with
    // its turning points.
    CatenaryStaggerFilter filter(500.0, 100.0, 3, 10);
    sampleBySample(filter, samples);
    // Guards the comparison below: with no turning points, a file holding just the header would
    // match too.
    ASSERT_GT(filter.turningPoints().size(), 2u);
    std::string turningPoints = "index,value\n";
    for (const TurningPoint& point : filter.turningPoints()) {
        // The result of formatValue bounds the string, so the buffer needs no terminating zero.
        char text[MAX_VALUE_TEXT_LENGTH];
        turningPoints += std::to_string(point.index) + "," + std::string(text, formatValue(text, point.value)) + "\n";
    }
    EXPECT_EQ(readFile(folder.path("Signal_YCat_turningpoints.csv")), turningPoints);
}

TEST(ChannelCommand, HeightWithChosenParametersIntoAnOutputFolder)
{
    ScratchFolder folder;
    ScratchFolder out;
    writeSignalFixture(folder.path("a.dat"), heightFixtureSamples(700));
    writeSignalFixture(folder.path("b.DAT"), heightFixtureSamples(300));
    const ChildResult r = runRailmeas({"height", "--minimum-distance", "5000", "--maximum-distance", "5450",
                                       "--median-window", "5", "--average-window", "4", "-o", out.path(),
                                       // the narrow range refuses more than a quarter
                                       "--allow-out-of-range", "a.dat", "b.DAT"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesOf(r.out).size(), 2u); // one summary per file
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.dat", "b.DAT"}));
    EXPECT_EQ(out.entries(),
              (std::vector<std::string>{"a.csv", "a_height_filtered.csv", "b.csv", "b_height_filtered.csv"}));

    ScratchFolder expected;
    for (const std::string base : {"a", "b"}) {
        const std::string dat = folder.path(base + (base == "a" ? ".dat" : ".DAT"));
        libraryOutputs(CatenaryOverHeadWireFilter(5000, 5450, 5, 4), dat, expected.path("raw.csv"),
                       expected.path("filtered.csv"));
        EXPECT_EQ(readFile(out.path(base + ".csv")), readFile(expected.path("raw.csv")));
        EXPECT_EQ(readFile(out.path(base + "_height_filtered.csv")), readFile(expected.path("filtered.csv")));
    }
}

TEST(ChannelCommand, TextChannelsGiveTheWorkedSequences)
{
    ScratchFolder folder;
    // A stagger zigzag cut at its turning points, each stretch smoothed on its
    // own (maximum 11 found at sample 4, minimum -11 at sample 8, ...).
    writeFile(folder.path("y.txt"), "10\n9\n11\n10\n0\n-10\n-11\n-10\n0\n10\n9\n-10\n");
    ChildResult r = runRailmeas({"stagger", "--maximum-distance", "100", "--insensitivity-range", "5",
                                 "--median-window", "1", "--average-window", "3", "y.txt"},
                                folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A text channel is its own raw copy.
    EXPECT_EQ(r.out, "y.txt: 12 samples filtered -> y_stagger_filtered.csv, y_turningpoints.csv; filtered -11 mm "
                     "to 11 mm, mean 0.75 mm\n");
    EXPECT_EQ(readFile(folder.path("y_stagger_filtered.csv")), "10\n9\n11\n6\n-1\n-10\n-11\n-6\n0\n10\n1\n-10\n");
    EXPECT_EQ(readFile(folder.path("y_turningpoints.csv")), "index,value\n2,11\n6,-11\n9,10\n");

    // Height: 100 and 0 lie outside 5..10 and count as missing, like the NaN.
    writeFile(folder.path("z.csv"), "6\n7\n100\nnan\n0\n8\n");
    r = runRailmeas({"height", "--minimum-distance", "5", "--maximum-distance", "10", "--median-window", "3",
                     "--average-window", "3", "--allow-out-of-range", "z.csv"},
                    folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "z.csv: 6 samples filtered (2 out of range, 1 missing) -> z_height_filtered.csv; filtered 6 mm "
                     "to 8 mm, mean 7.09722 mm\n");
    EXPECT_EQ(readFile(folder.path("z_height_filtered.csv")), "6\n6.41667\n6.91667\n7.41667\n7.83333\n8\n");
}

// The raw copy is written while the channel is filtered: a recording
// without a valid result still writes nothing, leaves no temporary file and
// keeps an older copy as it was.
TEST(ChannelCommand, RecordingWithoutAValidResultFailsAndWritesNothing)
{
    const struct
    {
        std::vector<float> samples;
        bool olderCopy;
        const char* message;
    } cases[] = {
        {{}, false, "e.dat: holds no samples; is the recording complete?"},
        {std::vector<float>(40000, 20000.0f), true,
         "e.dat: all 40000 samples lie outside 4000..8000; is this a stagger recording?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchFolder folder;
        writeSignalFixture(folder.path("e.dat"), c.samples);
        if (c.olderCopy)
            writeFile(folder.path("e.csv"), "an older copy\n");
        const ChildResult r = runRailmeas({"height", "e.dat"}, folder.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("railmeas: error: ") + c.message + "\n");
        EXPECT_EQ(folder.entries(), c.olderCopy ? (std::vector<std::string>{"e.csv", "e.dat"})
                                                : std::vector<std::string>{"e.dat"});
        if (c.olderCopy) {
            EXPECT_EQ(readFile(folder.path("e.csv")), "an older copy\n");
        }
    }
}

// Channels long enough to be filtered in several blocks, with a missing
// stretch and implausible samples on the block boundaries (4096, 8192), as a
// recording and as text: the files equal the library fed sample by sample.
TEST(ChannelCommand, LongChannelsEqualTheLibrarySampleBySample)
{
    std::vector<float> stagger = staggerFixtureSamples(10000);
    std::vector<float> height = heightFixtureSamples(10000);
    for (std::vector<float>* samples : {&stagger, &height}) {
        // Six samples before 4096 and four from it on are missing, so the gap opens in one block
        // and closes in the next.
        for (int i = 4090; i < 4100; ++i)
            (*samples)[i] = std::nanf("");
        (*samples)[8191] = (*samples)[8192] = 1e6f;
    }
    // The samples are pointed to, so the vectors above must outlive the cases; the expected values
    // are owned and shared by the recording and the text file.
    struct Case
    {
        std::string command;
        const std::vector<float>* samples;
        std::vector<double> expected;
    };
    // Named objects, because sampleBySample takes its filter by non-const reference. The values
    // repeat the command's defaults, as the run below passes no options.
    CatenaryStaggerFilter staggerFilter(500.0, 100.0, 3, 10);
    CatenaryOverHeadWireFilter heightFilter(4000.0, 8000.0, 3, 10);
    const Case cases[] = {{"stagger", &stagger, sampleBySample(staggerFilter, stagger)},
                          {"height", &height, sampleBySample(heightFilter, height)}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ScratchFolder folder;
        writeSignalFixture(folder.path("rec.dat"), *c.samples);
        std::string text;
        for (float v : *c.samples) {
            // Missing samples are printed as nan, which the text reader accepts as a missing
            // value.
            char line[32];
            std::snprintf(line, sizeof line, "%.9g\n", double(v)); // enough digits to give the float back
            text += line;
        }
        writeFile(folder.path("text.txt"), text);
        // Both files go through one run, so state left over from the recording would spoil the
        // result for the text.
        const ChildResult r = runRailmeas({c.command, "rec.dat", "text.txt"}, folder.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;

        ScratchFolder expected;
        ASSERT_TRUE(writeValues(expected.path("filtered.csv"), c.expected));
        // One value per sample is required before comparing, so that an expected file cut short
        // cannot match an output cut short in the same way.
        ASSERT_EQ(c.expected.size(), 10000u);
        // Recording and text are held against the same expected file, which also proves them equal
        // to each other.
        EXPECT_EQ(readFile(folder.path("rec_" + c.command + "_filtered.csv")), readFile(expected.path("filtered.csv")));
        EXPECT_EQ(readFile(folder.path("text_" + c.command + "_filtered.csv")), readFile(expected.path("filtered.csv")));
    }
}


TEST(ChannelCommand, RawSamplesReadBackTheSameAndDigitsAreChosen)
{
    // Samples with all the digits a float holds: the raw copy reads back to
    // every one of them (six digits lose many).
    ScratchFolder folder;
    std::vector<float> samples;
    for (int i = 0; i < 2000; ++i)
        samples.push_back(i % 97 == 0 ? std::nanf("") : float(5300.0 + 200.0 * std::sin(i / 37.0) + i * 1e-3));
    writeSignalFixture(folder.path("z.dat"), samples);
    ChildResult r = runRailmeas({"height", "z.dat"}, folder.path());
    ASSERT_EQ(0, r.exitCode) << r.err;
    const std::vector<std::string> rows = linesOf(readFile(folder.path("z.csv")));
    ASSERT_EQ(samples.size(), rows.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float back = std::strtof(rows[i].c_str(), nullptr);
        EXPECT_TRUE(std::isnan(samples[i]) ? std::isnan(back) : back == samples[i]) << "sample " << i << ": " << rows[i];
    }

    // Computed values: six digits unless --digits asks for more.
    writeFile(folder.path("levels.txt"), "6123456.7\n6123456.8\n6123457.25\n");
    const struct { std::vector<std::string> digits; int exitCode; std::string filtered, message; } cases[] = {
        {{}, 0, "6.12346e+06\n6.12346e+06\n6.12346e+06\n", ""},
        {{"--digits", "8"}, 0, "6123456.7\n6123456.8\n6123457.2\n", ""},
        {{"--digits", "exact"}, 0, "6123456.7\n6123456.8\n6123457.25\n", ""},
        // The most digits: the doubles' own digits, beyond the shortest text.
        {{"--digits", "17"}, 0, "6123456.7000000002\n6123456.7999999998\n6123457.25\n", ""},
        {{"--digits", "0"}, 2, "", "'0' is neither a number of digits 1 to 17 nor exact"},
        {{"--digits", "18"}, 2, "", "'18' is neither"},
        {{"--digits", "8x"}, 2, "", "'8x' is neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits.empty() ? "default" : c.digits.back());
        std::remove(folder.path("levels_height_filtered.csv").c_str());
        std::vector<std::string> args = {"height", "--minimum-distance", "6e6", "--maximum-distance", "7e6",
                                         "--median-window", "1", "--average-window", "1"};
        args.insert(args.end(), c.digits.begin(), c.digits.end());
        args.push_back("levels.txt");
        r = runRailmeas(args, folder.path());
        EXPECT_EQ(c.exitCode, r.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(c.filtered, readFile(folder.path("levels_height_filtered.csv")));
        }
    }
}

} // namespace railmeas

namespace railmeas {

namespace {

// The counts and extremes as plainly stated: one pass, the first valid value
// starting the extremes, the sum in sample order.
void countPlainly(ChannelResult& r)
{
    const ValueRangeSpecs range = channelRange(r.kind, r.parameters);
    r.nanIn = r.rejected = 0;
    for (const float s : std::get<std::vector<float>>(r.raw.samples)) {
        if (std::isnan(s))
            ++r.nanIn;
        else if (s < range.lowExtreme || s > range.highExtreme)
            ++r.rejected;
    }
    std::size_t valid = 0;
    double minimum = 0, maximum = 0, sum = 0;
    for (const double v : r.filtered) {
        if (std::isnan(v))
            continue;
        minimum = valid ? std::min(minimum, v) : v;
        maximum = valid ? std::max(maximum, v) : v;
        sum += v;
        ++valid;
    }
    r.nanOut = r.filtered.size() - valid;
    r.minimum = valid ? std::optional<double>(minimum) : std::nullopt;
    r.maximum = valid ? std::optional<double>(maximum) : std::nullopt;
    r.mean = valid ? std::optional<double>(sum / double(valid)) : std::nullopt;
}

bool sameBits(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() &&
           (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);
}

} // namespace

// Short and long recordings (the long ones counted on two threads): signed
// zeros first, infinities, nothing valid, sums whose order shows in the last
// bit; the counts and the extremes' and the mean's bits as the plain pass.
TEST(ChannelCounts, EqualThePlainPassToTheBit)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 random(36);
    std::uniform_real_distribution<double> value(-400.0, 400.0);
    for (const std::size_t n : {std::size_t(7), std::size_t(300000)}) {
        const auto filled = [&](auto make) {
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = make(i);
            return v;
        };
        const struct
        {
            const char* name;
            std::vector<double> filtered;
        } cases[] = {
            {"noisy, some missing", filled([&](std::size_t i) { return i % 13 == 3 ? nan : value(random) * 1e-3 + 1e6 * (i % 2); })},
            {"-0 first, +0 after", filled([](std::size_t i) { return i == 0 ? -0.0 : i % 3 ? 0.0 : nan; })},
            {"+0 first, -0 after", filled([](std::size_t i) { return i % 2 ? -0.0 : 0.0; })},
            {"missing first, infinities", filled([&](std::size_t i) { return i < 2 ? nan : i == 4 ? inf : i == 5 ? -inf : 1.5; })},
            {"nothing valid", std::vector<double>(n, nan)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " samples");
            ChannelResult counted;
            counted.kind = ChannelKind::stagger;
            counted.parameters = defaultChannelParameters(ChannelKind::stagger);
            std::vector<float> raw(n);
            for (std::size_t i = 0; i < n; ++i)
                raw[i] = i % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(value(random) * 2.0);
            counted.raw.samples = raw;
            counted.filtered = c.filtered;
            ChannelResult plain = counted;
            countChannel(counted);
            countPlainly(plain);
            EXPECT_EQ(plain.nanIn, counted.nanIn);
            EXPECT_EQ(plain.rejected, counted.rejected);
            EXPECT_EQ(plain.nanOut, counted.nanOut);
            EXPECT_TRUE(sameBits(plain.minimum, counted.minimum));
            EXPECT_TRUE(sameBits(plain.maximum, counted.maximum));
            EXPECT_TRUE(sameBits(plain.mean, counted.mean));
        }
    }
}

} // namespace railmeas

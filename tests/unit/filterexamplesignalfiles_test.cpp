/*
 * Exercises the example run that looks up filter parameters on the command line, reads binary
 * signal files and writes each as raw and filtered text. CommandLine supplies the arguments in the
 * form main gets them, and the ExampleFiles fixture supplies the signal files in a scratch folder.
 * Parameter lookup and single files are tested in this process with standard output captured.
 * Whole runs go through runExamples in a child process, because they work in the current folder.
 * The printed lines are compared as strictly as the files, since they are how a run reports what
 * it skipped.
 */
#include "filterexamplesignalfiles.h"

#include "childprocess.h"
#include "scratchfolder.h"
#include "signalfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace railmeas {

namespace {

namespace fs = std::filesystem;

// Command-line arguments after a program name, as main receives them.
class CommandLine
{
public:
    explicit CommandLine(std::vector<std::string> arguments) : texts(std::move(arguments))
    {
        texts.insert(texts.begin(), "railmeas-selftest");
        // The pointers may be taken only after the program name is in, because the insertion moves
        // the strings. For the same reason texts must not change afterwards.
        for (std::string& text : texts)
            pointers.push_back(text.data());
        // Like main's argv the array ends in a null pointer, which argc does not count.
        pointers.push_back(nullptr);
    }
    std::int32_t argc() const { return static_cast<std::int32_t>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

class ExampleFiles : public ::testing::Test
{
protected:
    void SetUp() override { dir = scratch.path(); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    void writeSignal(const std::string& name, const std::vector<float>& samples) const
    {
        // The header stays all zero and the samples follow as 4-byte floats in the machine's own
        // byte order. Three samples make 8192 + 12 = 8204 bytes; none make a file of the header
        // alone.
        std::vector<char> bytes(SIGNAL_FILE_HEADER_SIZE + 4 * samples.size(), '\0');
        if (!samples.empty())
            std::memcpy(bytes.data() + SIGNAL_FILE_HEADER_SIZE, samples.data(), 4 * samples.size());
        std::ofstream(path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened gives an empty list, just like an empty file, so a test that
    // cares about the difference must check existence itself.
    static std::vector<std::string> lines(const std::string& file)
    {
        std::ifstream in(file);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    ScratchFolder scratch;
    fs::path dir;
};

TEST(FilterParameters, LookupAndParsing)
{
    // Parsing takes the leading number and ignores what follows, so "12abc" gives 12; text without
    // a number or a value out of range falls back to the default. Names match exactly, including
    // case, and a name with nothing after it counts as not given. Expected values are doubles for
    // both kinds, which hold every 32-bit integer exactly.
    const struct
    {
        std::vector<std::string> arguments;
        bool integer;
        const char* name;
        double defaultValue;
        double expected;
        std::string line;
    } cases[] = {
        {{"CatenaryStaggerMaximumDistance", "250.5"}, false, "CatenaryStaggerMaximumDistance", 500,
         250.5, "CatenaryStaggerMaximumDistance: 250.5\n"},
        {{"CatenaryStaggerMaximumDistance", "abc"}, false, "CatenaryStaggerMaximumDistance", 500, 500,
         "CatenaryStaggerMaximumDistance: Error parsing value as floating point number, using "
         "default value 500\n"},
        {{"CatenaryOHWMinimumDistance", "1e999"}, false, "CatenaryOHWMinimumDistance", 4000, 4000,
         "CatenaryOHWMinimumDistance: Error parsing value as floating point number, using default "
         "value 4000\n"},
        {{"CatenaryOHWMinimumDistance", "  4500.25mm"}, false, "CatenaryOHWMinimumDistance", 4000,
         4500.25, "CatenaryOHWMinimumDistance: 4500.25\n"},
        {{"CatenaryStaggerAverageWindowLength", "x7"}, true, "CatenaryStaggerAverageWindowLength", 10,
         10,
         "CatenaryStaggerAverageWindowLength: Error parsing value as an integer number, using "
         "default value 10\n"},
        {{"CatenaryStaggerAverageWindowLength", "12abc"}, true, "CatenaryStaggerAverageWindowLength",
         10, 12, "CatenaryStaggerAverageWindowLength: 12\n"},
        {{"CatenaryOHWMedianWindowLength", "5"}, true, "CatenaryOHWMedianWindowLength", 3, 5,
         "CatenaryOHWMedianWindowLength: 5\n"},
        {{"CatenaryOHWMedianWindowLength", "-5"}, true, "CatenaryOHWMedianWindowLength", 3, -5,
         "CatenaryOHWMedianWindowLength: -5\n"},
        {{"CatenaryOHWMedianWindowLength", "4294967299"}, true, "CatenaryOHWMedianWindowLength", 3, 3,
         "CatenaryOHWMedianWindowLength: Error parsing value as an integer number, using default "
         "value 3\n"},
        {{"CatenaryOHWMedianWindowLength", "99999999999999999999"}, true,
         "CatenaryOHWMedianWindowLength", 3, 3,
         "CatenaryOHWMedianWindowLength: Error parsing value as an integer number, using default "
         "value 3\n"},
        {{"x", "CatenaryOHWMedianWindowLength", "7", "CatenaryOHWMedianWindowLength", "9"}, true,
         "CatenaryOHWMedianWindowLength", 3, 7, "CatenaryOHWMedianWindowLength: 7\n"},
        {{"CatenaryStaggerMedianWindowLength", "5", "CatenaryStaggerInsensitivityRange"}, false,
         "CatenaryStaggerInsensitivityRange", 100, 100,
         "CatenaryStaggerInsensitivityRange: 100 (default)\n"},
        {{"catenarystaggerinsensitivityrange", "7"}, false, "CatenaryStaggerInsensitivityRange", 100,
         100, "CatenaryStaggerInsensitivityRange: 100 (default)\n"},
        {{}, false, "CatenaryStaggerInsensitivityRange", 100, 100,
         "CatenaryStaggerInsensitivityRange: 100 (default)\n"},
        // The first occurrence counts even when what follows it is the name again.
        {{"CatenaryOHWAverageWindowLength", "CatenaryOHWAverageWindowLength", "5"}, true,
         "CatenaryOHWAverageWindowLength", 10, 10,
         "CatenaryOHWAverageWindowLength: Error parsing value as an integer number, using default "
         "value 10\n"},
    };
    for (const auto& c : cases) {
        // Kept as a named variable so that the strings outlive the lookups made through argv.
        CommandLine commandLine(c.arguments);
        const FilterExampleSignalFiles examples(commandLine.argc(), commandLine.argv());
        ::testing::internal::CaptureStdout();
        const double value =
            c.integer ? examples.getIntParameter(c.name, static_cast<std::int32_t>(c.defaultValue))
                      : examples.getDoubleParameter(c.name, c.defaultValue);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.expected, value) << c.line;
        // The printed line can tell more than the value: 4294967299 is 2^32 + 3, so cutting it to
        // 32 bits would give 3, the same as the default. Only the error text shows that it was
        // rejected.
        EXPECT_EQ(c.line, out);
    }
}

TEST_F(ExampleFiles, ProcessingWritesRawAndFilteredLineForLine)
{
    // Range 4000..8000 with windows of one: in-range samples pass unchanged,
    // the others come out as NaN.
    std::vector<float> samples;
    // Samples 3, 13, up to 93 lie above the range. The fractions .25 and .5 are exact in a float,
    // so the printed text can be compared literally.
    for (int i = 0; i < 100; ++i)
        samples.push_back(i % 10 == 3 ? 9000.5f : 5000.25f + static_cast<float>(i));
    writeSignal("Signal_ZCat.dat", samples);

    CatenaryOverHeadWireFilter filter(4000, 8000, 1, 1);
    const std::string base = path("Signal_ZCat");
    ::testing::internal::CaptureStdout();
    // The base path has no extension; the function appends .dat for the input, and .csv and
    // _filtered.csv for the outputs.
    FilterExampleSignalFiles::processSignalFile(filter, base);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ("Input file " + base + ".dat converted to " + base + ".csv\n" + "Input file " + base
                  + ".dat processed, output saved to " + base + "_filtered.csv\n",
              out);
    const std::vector<std::string> raw = lines(base + ".csv");
    const std::vector<std::string> filtered = lines(base + "_filtered.csv");
    ASSERT_EQ(100u, raw.size());
    ASSERT_EQ(100u, filtered.size());
    EXPECT_EQ("5000.25", raw[0]);
    // The raw file is written before any filtering takes effect, so the out-of-range value appears
    // there unchanged.
    EXPECT_EQ("9000.5", raw[3]);
    EXPECT_EQ("5099.25", raw[99]);
    // A rejected sample still takes up a line, which keeps line i of both files on the same
    // sample.
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(i % 10 == 3 ? "nan" : raw[i], filtered[i]) << i;
}

TEST_F(ExampleFiles, FilesThatCannotBeProcessedGiveOneLineAndNoOutput)
{
    // These nine characters are the 9 bytes named in the expected message.
    std::ofstream(path("Signal_YCat.dat"), std::ios::binary) << "too short";
    CatenaryStaggerFilter filter(500, 100, 3, 10);
    ::testing::internal::CaptureStdout();
    FilterExampleSignalFiles::processSignalFile(filter, path("Signal_YCat"));
    FilterExampleSignalFiles::processSignalFile(filter, path("Missing"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("The file " + path("Signal_YCat.dat")
                  + " is too short for a signal file (9 bytes, the header alone takes 8192), not "
                    "processing the file with appropriate Catenary filter\n"
                  + "Could not open the file " + path("Missing.dat")
                  + ", not processing the file with appropriate Catenary filter\n",
              out);
    // The input is judged before any output is created, so a bad file leaves no empty results
    // behind.
    EXPECT_FALSE(fs::exists(path("Signal_YCat.csv")));
    EXPECT_FALSE(fs::exists(path("Signal_YCat_filtered.csv")));
}

TEST_F(ExampleFiles, AnUnwritableRawFileStillLeavesTheFilteredOne)
{
    writeSignal("Signal_YCat.dat", {1.0f, 2.0f, 3.0f});
    fs::create_directories(path("Signal_YCat.csv")); // a folder where the file should go
    CatenaryStaggerFilter filter(500, 100, 1, 1);
    const std::string base = path("Signal_YCat");
    ::testing::internal::CaptureStdout();
    FilterExampleSignalFiles::processSignalFile(filter, base);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The two outputs are independent: the failed conversion is reported, then the filtered file
    // is written all the same.
    EXPECT_EQ("Error opening output file \nInput file " + base + ".dat conversion to " + base
                  + ".csv failed. \nInput file " + base + ".dat processed, output saved to " + base
                  + "_filtered.csv\n",
              out);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), lines(base + "_filtered.csv"));
}

TEST_F(ExampleFiles, OutputsReplaceAPlantedSymlinkInsteadOfWritingThroughIt)
{
    writeSignal("Signal_YCat.dat", {1.0f, 2.0f, 3.0f});
    std::ofstream(path("victim.txt")) << "precious\n";
    // Both output names lead to the same file, so writing through either link would destroy its
    // content, which the check below would show.
    fs::create_symlink(path("victim.txt"), path("Signal_YCat_filtered.csv"));
    fs::create_symlink(path("victim.txt"), path("Signal_YCat.csv"));
    CatenaryStaggerFilter filter(500, 100, 1, 1);
    ::testing::internal::CaptureStdout();
    FilterExampleSignalFiles::processSignalFile(filter, path("Signal_YCat"));
    // Replacing a link is an ordinary success and must not be reported as a failure.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("failed"), std::string::npos);
    EXPECT_EQ((std::vector<std::string>{"precious"}), lines(path("victim.txt")));
    for (const char* name : {"Signal_YCat.csv", "Signal_YCat_filtered.csv"}) {
        EXPECT_FALSE(fs::is_symlink(path(name))) << name;
        EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), lines(path(name))) << name;
    }
    // The temporary files used for the replacement must be gone from the folder too.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

// The whole example run in a folder of its own, in a child so that the
// change of folder stays there.
ChildResult runExamples(const fs::path& folder, std::vector<std::string> arguments)
{
    return runInChild([&] {
        // The run opens its signal files by bare name, so it finds them only from inside their
        // folder.
        fs::current_path(folder);
        CommandLine commandLine(std::move(arguments));
        FilterExampleSignalFiles examples(commandLine.argc(), commandLine.argv());
        examples.run();
    });
}

TEST_F(ExampleFiles, RejectedParametersSkipTheFileAndTheRunGoesOn)
{
    writeSignal("Signal_YCat.dat", {1.0f, 2.0f});
    writeSignal("Signal_ZCat.dat", {5000.0f});
    // Each filter gets one bad setting: 4 is even where the median needs an odd length, and a
    // minimum of 9000 is not below the default maximum of 8000. The second is a conflict between
    // two parameters, so the message names both.
    const ChildResult r = runExamples(dir, {"CatenaryStaggerMedianWindowLength", "4",
                                            "CatenaryOHWMinimumDistance", "9000"});
    // A rejected parameter is an ordinary outcome: exit code 0, nothing on the error stream, and
    // the second filter still gets its turn after the first was refused.
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.err);
    const std::string expected =
        "FilterExampleSignalFiles\n"
        " * filterCatenaryStagger ... Parameters of filter: \n"
        "CatenaryStaggerMaximumDistance: 500 (default)\n"
        "CatenaryStaggerInsensitivityRange: 100 (default)\n"
        "CatenaryStaggerMedianWindowLength: 4\n"
        "CatenaryStaggerAverageWindowLength: 10 (default)\n"
        "Rejected filter parameter CatenaryStaggerMedianWindowLength 4 (Expression \"filterLength "
        "% 2 == 1\" failed in file catenaryfilter.h on line LINE.), not processing the file "
        "Signal_YCat.dat with appropriate Catenary filter\n"
        "OK\n"
        " * filterCatenaryOHW ... Parameters of filter: \n"
        "CatenaryOHWMinimumDistance: 9000\n"
        "CatenaryOHWMaximumDistance: 8000 (default)\n"
        "CatenaryOHWMedianWindowLength: 3 (default)\n"
        "CatenaryOHWAverageWindowLength: 10 (default)\n"
        "Rejected filter parameters CatenaryOHWMinimumDistance 9000 and CatenaryOHWMaximumDistance "
        "8000 (Expression \"specs.lowExtreme < specs.highExtreme\" failed in file "
        "catenaryfilter.cpp on line LINE.), not processing the file Signal_ZCat.dat with "
        "appropriate Catenary filter\n"
        "OK\n"
        "\n";
    // Line numbers of the preconditions are not this test's business.
    std::string out = r.out;
    for (std::size_t at = 0; (at = out.find(" on line ", at)) != std::string::npos;) {
        at += 9;
        const std::size_t end = out.find('.', at);
        out.replace(at, end - at, "LINE");
    }
    EXPECT_EQ(expected, out);
    // Not even the raw conversion is made, because the filter must exist before the file is
    // processed.
    EXPECT_FALSE(fs::exists(dir / "Signal_YCat.csv"));
    EXPECT_FALSE(fs::exists(dir / "Signal_ZCat.csv"));
}

TEST_F(ExampleFiles, NegativeLengthsAreRejectedNotAllocated)
{
    // Only the first signal file is written. The second rejection is expected all the same, which
    // shows that the parameters are checked before the input is opened.
    writeSignal("Signal_YCat.dat", {1.0f});
    const ChildResult r = runExamples(dir, {"CatenaryStaggerAverageWindowLength", "-1",
                                            "CatenaryOHWMedianWindowLength", "-1"});
    EXPECT_EQ(0, r.exitCode);
    // A length of -1 converted to an unsigned size would be enormous, so it has to be refused
    // before it sizes a buffer. The search stops after the expression and leaves out the file and
    // line.
    EXPECT_NE(std::string::npos,
              r.out.find("Rejected filter parameter CatenaryStaggerAverageWindowLength -1 "
                         "(Expression \"averageWindowLength >= 1\""))
        << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("Rejected filter parameter CatenaryOHWMedianWindowLength -1 (Expression "
                         "\"medianWindowLength >= 1\""))
        << r.out;
}

TEST_F(ExampleFiles, GivenParameterIsUsedByTheFilter)
{
    // A spike two samples wide survives a median of 3 (the window 5000, 7000,
    // 7000 gives 7000) but not one of 5, whose windows hold three 5000s.
    writeSignal("Signal_ZCat.dat", {5000, 5000, 7000, 7000, 5000, 5000, 5000});
    // An average window of 1 leaves the median as the only smoothing, and 7000 lies within the
    // default range of 4000 to 8000. So nothing but the given median length can remove the spike.
    const ChildResult r = runExamples(dir, {"CatenaryOHWMedianWindowLength", "5",
                                            "CatenaryOHWAverageWindowLength", "1"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("CatenaryOHWMedianWindowLength: 5\n")) << r.out;
    // There are as many lines as samples: the windows at both ends of the signal still yield a
    // value.
    EXPECT_EQ((std::vector<std::string>{"5000", "5000", "5000", "5000", "5000", "5000", "5000"}),
              lines((dir / "Signal_ZCat_filtered.csv").string()));
}

} // namespace

} // namespace railmeas

// What a call leaves behind when writing fails part way: an input's outputs
// are all new or all as before (a full disk), the summary says what was
// left, and lines lost on standard output fail the call.
#include "filebatch.h"
#include "fixtures.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// A tmpfs of the given size mounted on a folder for the test's lifetime.
class SmallDisk
{
public:
    SmallDisk(const std::string& folder, const std::string& size)
        : m_folder(folder)
    {
        fs::create_directories(folder);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount(m_folder.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace

// A stagger .dat writes its raw copy, the filtered channel and the turning
// points. 300 samples: each output takes a page of the small disk, which
// holds all but the last, so the call fails on the turning points. 800
// samples over an earlier run's outputs (a page each): the raw copy takes
// the last free page, the filtered channel needs two and fails.
TEST(OutputSet, AFullDiskLeavesAnInputsOutputsAllAsBefore)
{
    struct Case
    {
        const char* what;
        const char* size;
        int samples;
        bool olderOutputs;
    };
    const Case cases[] = {
        {"a first run", "8k", 300, false},
        {"a rerun over an earlier run's outputs", "16k", 800, true},
    };
    const std::vector<std::string> names{"z.csv", "z_stagger_filtered.csv", "z_turningpoints.csv"};
    for (const Case& c : cases) {
        ScratchFolder folder;
        SmallDisk disk(folder.path("full"), c.size);
        if (!disk.mounted())
            GTEST_SKIP() << "skipped: mounting a small tmpfs needs root";
        writeSignalFixture(folder.path("z.dat"), staggerFixtureSamples(c.samples));
        if (c.olderOutputs)
            for (const std::string& name : names)
                writeFile(folder.path("full/" + name), "older " + name + "\n");
        const ChildResult r =
            runRailmeas({"stagger", "-o", "full", "--summary", "night.json", "z.dat"}, folder.path());
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("is the disk full?"), std::string::npos) << c.what << ": " << r.err;
        for (const std::string& name : names) {
            const std::string path = folder.path("full/" + name);
            if (c.olderOutputs)
                EXPECT_EQ(readFile(path), "older " + name + "\n") << c.what << ": " << name;
            else
                EXPECT_FALSE(fs::exists(path)) << c.what << ": " << name << " left";
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("full")), fs::directory_iterator()),
                  c.olderOutputs ? 3 : 0)
            << c.what << ": a stray file";
        const std::string summary = readFile(folder.path("night.json"));
        EXPECT_NE(summary.find("\"outputs\":[],\"status\":\"failed\""), std::string::npos) << summary;
    }
}

// An output whose name is taken by a folder: found before any file of the
// input is moved into place, so the earlier outputs keep their older files.
TEST(OutputSet, AFolderInTheWayReplacesNoOutput)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("z.dat"), staggerFixtureSamples(300));
    writeFile(folder.path("out/z.csv"), "older\n");
    fs::create_directories(folder.path("out/z_turningpoints.csv"));
    const ChildResult r = runRailmeas({"stagger", "-o", "out", "z.dat"}, folder.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("out/z_turningpoints.csv: cannot move the finished output into place (a folder has its name)"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(folder.path("out/z.csv")), "older\n");
    EXPECT_FALSE(fs::exists(folder.path("out/z_stagger_filtered.csv")));
}

// HDF5 written straight to the disk: a disk that takes the start of the file
// but not a dataset fails the file cleanly (exit 1, no crash, nothing left).
TEST(OutputSet, AFullDiskStopsAnHdf5FileCleanly)
{
    ScratchFolder folder;
    SmallDisk disk(folder.path("full"), "1200k");
    if (!disk.mounted())
        GTEST_SKIP() << "skipped: mounting a small tmpfs needs root";
    writeSignalFixture(folder.path("z.dat"), heightFixtureSamples(100000));
    const ChildResult r = runRailmeas({"height", "--format", "hdf5", "-o", "full", "z.dat"}, folder.path());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("full/z_height.h5: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is the disk full?"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(folder.path("full")));
}

// Standard output that cannot take the lines: the call fails though every
// file was written.
TEST(OutputSet, LinesLostOnStandardOutputFailTheCall)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("z.dat"), staggerFixtureSamples(300));
    RunOptions toFullDisk;
    toFullDisk.output = "/dev/full";
    const ChildResult lost = runRailmeas({"stagger", "-o", "out", "z.dat"}, folder.path(), toFullDisk);
    EXPECT_EQ(lost.exitCode, 1) << lost.err;
    EXPECT_NE(lost.err.find("standard output could not be written completely"), std::string::npos) << lost.err;
    const ChildResult kept = runRailmeas({"stagger", "-o", "out", "z.dat"}, folder.path());
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
}

} // namespace railmeas

namespace railmeas {

// Options that cannot work end the call with exit 2 before anything is
// read or written, naming the option and what is wrong.
TEST(OptionChecks, RefusedBeforeAnythingIsTouched)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"stagger", "--stdin-limit", "-1", "-o", "out", "-"}, "--stdin-limit: '-1' is not a number of bytes"},
        {{"stagger", "--stdin-limit", "18446744073709551616", "-o", "out", "-"}, "is not a number of bytes"},
        {{"stagger", "--unit", "", "-o", "out", "g1.txt"}, "--unit: the unit is empty"},
        {{"stagger", "--unit", "m\nm", "-o", "out", "g1.txt"}, "--unit: 'm\\x0am' holds a control character"},
        {{"height", "--unit", "mm\x1b[31m", "-o", "out", "g1.txt"}, "holds a control character"},
        {{"stagger", "--unit", "mm\xc2\x9b", "-o", "out", "g1.txt"}, "holds a control character"}, // C1 CSI
        {{"segment", "--columns", "2,2,2,2", "-o", "out", "pieces.csv"}, "'2,2,2,2' names field 2 twice"},
        {{"distances", "--reference", "pieces.csv", "--columns", "1,1", "-o", "out", "g1.txt"}, "names field 1 twice"},
        {{"stagger", "-o", "g1.txt", "pieces.csv"}, "--output-dir: g1.txt is a file, not a folder"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder.path("g1.txt"), "12\n-40.5\n33\n");
        writeFile(folder.path("pieces.csv"), "0,0,1,0\n1,0,1,1\n");
        const ChildResult r = runRailmeas(c.args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"g1.txt", "pieces.csv"})) << c.message;
    }
}

TEST(OptionChecks, DelimiterMayBeTheCharacterItself)
{
    for (const std::string delimiter : {";", "\t", ",", "semicolon"}) {
        ScratchFolder folder;
        const std::string d = delimiter == "semicolon" ? ";" : delimiter;
        writeFile(folder.path("p.csv"), "0" + d + "0" + d + "1" + d + "0\n1" + d + "0" + d + "1" + d + "1\n1" + d +
                                            "1" + d + "0" + d + "1\n0" + d + "1" + d + "0" + d + "0\n");
        const ChildResult r = runRailmeas({"segment", "--delimiter", delimiter, "-o", "out", "p.csv"}, folder.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("4 line pieces -> 5 points, closed outline"), std::string::npos) << r.out;
    }
}

TEST(OptionChecks, StandardInputOfExactlyTheLimitIsRead)
{
    const std::string input = "12\n-40.5\n33\n"; // 12 bytes
    for (const auto& [limit, code] : {std::pair<const char*, int>{"12", 0}, {"11", 1}}) {
        ScratchFolder folder;
        RunOptions options;
        options.input = input;
        const ChildResult r = runRailmeas({"stagger", "--stdin-limit", limit, "-o", "out", "-"}, folder.path(), options);
        EXPECT_EQ(r.exitCode, code) << limit << ": " << r.err;
        if (code == 0)
            EXPECT_NE(r.out.find("-: 3 samples filtered"), std::string::npos) << r.out;
        else
            EXPECT_NE(r.err.find("standard input holds more than 11 bytes"), std::string::npos) << r.err;
    }
}

// Where an output cannot be made, the message says the real cause and the
// input it belongs to.
TEST(OutputSet, AnOutputThatCannotBeMadeIsNamedWithItsCause)
{
    ScratchFolder folder;
    writeFile(folder.path("g1.txt"), "12\n-40.5\n33\n");
    const std::string tooLong(250, 'a');
    writeFile(folder.path(tooLong + ".txt"), "12\n-40.5\n33\n");
    const std::string nearlyTooLong(230, 'b'); // its output fits, its temporary name would not
    writeFile(folder.path(nearlyTooLong + ".txt"), "12\n-40.5\n33\n");
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"stagger", "-o", "g1.txt/sub", "g1.txt"}, 1, "g1.txt/sub: cannot make this folder (Not a directory)"},
        {{"stagger", "-o", "out", tooLong + ".txt"}, 1,
         tooLong + ".txt: its output out/" + tooLong + "_stagger_filtered.csv has 271 bytes, more than the "},
        {{"stagger", "-o", "out", nearlyTooLong + ".txt"}, 0, ""},
    };
    for (const auto& c : cases) {
        const ChildResult r = runRailmeas(c.args, folder.path());
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::exists(folder.path("out/" + nearlyTooLong + "_turningpoints.csv")));
    EXPECT_FALSE(fs::exists(folder.path("out/" + tooLong.substr(0, 200))));
}

// A recording cut off inside its last sample: the whole samples are used
// and the left-over bytes are named.
TEST(OutputSet, APartialLastSampleIsNamed)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("cut.dat"), staggerFixtureSamples(100));
    std::string bytes = readFile(folder.path("cut.dat"));
    writeFile(folder.path("cut.dat"), bytes + std::string("\x01\x02\x03", 3));
    const ChildResult r = runRailmeas({"stagger", "-o", "out", "cut.dat"}, folder.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("cut.dat: 100 samples filtered"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cut.dat: ends in 3 bytes that are not a whole sample"), std::string::npos) << r.err;
}

} // namespace railmeas

namespace railmeas {

TEST(DefaultJobs, NoMoreThanTheMemoryHolds)
{
    constexpr std::uint64_t MB = std::uint64_t(1) << 20;
    const struct {
        unsigned processors;
        std::uint64_t available;
        std::uint64_t largestInput;
        unsigned jobs;
    } cases[] = {
        {16, 0, 80 * MB, 16},                      // memory not known: one per processor
        {16, 64 * 1024 * MB, 80 * MB, 16},         // plenty
        {16, 4 * 1024 * MB, 80 * MB, 11},          // 4 GB / (32 MB + 4 x 80 MB)
        {16, 1024 * MB, 2 * 1024 * MB, 1},         // not even one fits: still one
        {4, 4 * 1024 * MB, 0, 4},                  // tiny inputs
        {0, 4 * 1024 * MB, 0, 1},                  // processors unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(jobsWithinMemory(c.processors, c.available, c.largestInput), c.jobs)
            << c.processors << " processors, " << c.available / MB << " MB, input " << c.largestInput / MB << " MB";
}

} // namespace railmeas

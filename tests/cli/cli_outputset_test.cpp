// What a call leaves behind when writing fails part way: an input's outputs
// are all new or all as before (a full disk), the summary says what was
// left, and lines lost on standard output fail the call.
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

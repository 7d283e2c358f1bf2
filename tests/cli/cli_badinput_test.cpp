// Every failure a user can provoke: one line on standard error naming the
// file or option and what to do, exit code 2 for the command line and 1 for
// data, and nothing lost (no input touched, no half-written output).
#include "fixtures.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace railmeas {

namespace {

// The folder's files with their content, to see that nothing changed.
std::map<std::string, std::string> snapshot(const ScratchFolder& folder)
{
    // Keyed by name, so comparing two snapshots catches an added, removed or altered file whatever
    // order entries() gives. Directories are skipped because they have no content to read, so a
    // newly made folder does not show up as a difference.
    std::map<std::string, std::string> files;
    for (const std::string& name : folder.entries())
        if (!std::filesystem::is_directory(folder.path(name)))
            files[name] = readFile(folder.path(name));
    return files;
}

// Lays out one sound input of each kind beside inputs that are broken in a single place, so a
// row's message can only come from the defect it names.
void prepare(const ScratchFolder& folder)
{
    writeSignalFixture(folder.path("ok.dat"), heightFixtureSamples(50));
    // 100 bytes is less than the 8192-byte header, so no sample can be read from it.
    writeFile(folder.path("short.dat"), std::string(100, '\0'));
    writeFile(folder.path("bad.txt"), "5000\n5001\nx\n");
    // The four rows are the sides of a closed 2 by 2 square, a valid profile for the rows where
    // something else is wrong.
    writeFile(folder.path("profile.csv"), "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n");
    writeFile(folder.path("malformed.csv"), "0,0,2,0\n2,0,2\n2,2,0,2\n");
    writeFile(folder.path("points.csv"), "1,1\n3,3\n");
    writeFile(folder.path("badpoints.csv"), "1,1\n3;3\n");
    writeFile(folder.path("notes.txt"), "");
    std::filesystem::create_directory(folder.path("readonly"));
    // Mode 0555 leaves reading and entering but no write bit. Root is not held by it, so a check
    // that depends on it has to run the tool unprivileged.
    std::filesystem::permissions(folder.path("readonly"), std::filesystem::perms(0555));
}

} // namespace

// Runs the tool once per row in a folder of its own, then compares exit code, message and files
// with the state before the call.
TEST(BadInput, OneLineMessageExitCodeAndNothingLost)
{
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message; // part of the one line on standard error
    } cases[] = {
        // data: the file is named and the other files are still processed
        {{"height", "missing.dat"}, 1, "missing.dat: no such file; check the name and the folder"},
        {{"height", "short.dat"}, 1, "short.dat: only 100 bytes, shorter than the 8192-byte header"},
        {{"height", "bad.txt"}, 1, "bad.txt: line 3: \"x\" is not a number"},
        {{"segment", "malformed.csv"}, 1, "malformed.csv: line 2: \"2,0,2\" is not four numbers"},
        {{"segment", "notes.txt"}, 1, "notes.txt: no row of four numbers x1,y1,x2,y2 found"},
        {{"distances", "--reference", "malformed.csv", "points.csv"}, 1, "(the --reference profile)"},
        {{"distances", "--reference", "profile.csv", "badpoints.csv"}, 1,
         "badpoints.csv: line 2: \"3;3\" is not two numbers x,y"},
        // usage: nothing is touched
        {{}, 2, "A subcommand is required"},
        {{"filter", "ok.dat"}, 2, "'filter' is not a railmeas command; the commands are: stagger, height"},
        {{"height"}, 2, "FILE is required"},
        {{"height", "--bogus", "ok.dat"}, 2, "--bogus"},
        {{"height", "--median-window", "4", "ok.dat"}, 2, "--median-window 4: the median window must be an odd"},
        {{"height", "--median-window", "three", "ok.dat"}, 2, "three"},
        {{"height", "--average-window", "0", "ok.dat"}, 2, "--average-window 0"},
        {{"height", "--minimum-distance", "9000", "ok.dat"}, 2, "--minimum-distance must be a number below"},
        {{"stagger", "--maximum-distance", "-1", "ok.dat"}, 2, "--maximum-distance must be a number greater than 0"},
        {{"stagger", "--maximum-distance", "nan", "ok.dat"}, 2, "--maximum-distance"},
        {{"segment", "--glue-distance", "-0.1", "profile.csv"}, 2, "--glue-distance must be"},
        {{"distances", "points.csv"}, 2, "--reference is required"},
        {{"distances", "--reference", "profile.csv", "--window", "0", "points.csv"}, 2, "--window must be"},
        {{"distances", "--reference", "profile.csv", "--parts", "0", "points.csv"}, 2, "--parts"},
        {{"distances", "--reference", "profile.csv", "--center", "1", "points.csv"}, 2, "--center"},
        {{"height", "-o", "ok.dat", "ok.dat"}, 2, "ok.dat"},
        {{"height", "ok.dat", "ok.csv"}, 2, "ok.csv: this output would overwrite an input file"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        prepare(folder);
        // The raw copy of ok.dat is named ok.csv, so giving both as inputs makes an output collide
        // with an input. The file is created for that row only, and before the snapshot, so that
        // its content is guarded too.
        if (c.args.size() > 2 && c.args[2] == "ok.csv")
            writeFile(folder.path("ok.csv"), "5000\n");
        const auto before = snapshot(folder);
        const ChildResult r = runRailmeas(c.args, folder.path());
        std::string call;
        for (const std::string& a : c.args)
            call += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << call << r.err;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("railmeas: error: ", 0), 0u) << call << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << call << r.err;
        EXPECT_EQ(linesOf(r.err).size(), 1u) << call << r.err;
        // A usage error must leave the same set of files. Rows with exit code 1 are left out here
        // because a data failure may still leave the results of other inputs.
        if (c.exitCode == 2) {
            EXPECT_EQ(snapshot(folder), before) << call;
        }
        // Looks only at files that existed before the call, so it holds for both exit codes and
        // names the file that changed.
        for (const auto& [name, content] : before)
            EXPECT_EQ(readFile(folder.path(name)), content) << call << ": input " << name << " changed";
        for (const std::string& name : folder.entries())
            EXPECT_EQ(name.find(".part-"), std::string::npos) << call << ": temporary " << name << " left";
    }
}

// The good file stands between two failing ones, so it has to survive a failure before it and must
// not be undone by one after it.
TEST(BadInput, AFailedFileDoesNotStopTheOthers)
{
    ScratchFolder folder;
    prepare(folder);
    const ChildResult r = runRailmeas({"height", "missing.dat", "ok.dat", "short.dat"}, folder.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("ok.dat: 50 samples filtered (1 out of range) -> ok.csv, ok_height_filtered.csv; ", 0), 0u)
        << r.out;
    // One line for missing.dat and one for short.dat; ok.dat adds none.
    EXPECT_EQ(linesOf(r.err).size(), 2u) << r.err;
    // The sample counted as out of range still has its line: 50 samples in, 50 lines out.
    EXPECT_EQ(linesOf(readFile(folder.path("ok_height_filtered.csv"))).size(), 50u);
}

// First the default output place, beside the input, which must fail without harming the earlier
// result; then the same folder as input only, with the output sent elsewhere.
TEST(BadInput, UnwritableOutputFolderKeepsTheOldOutputs)
{
    ScratchFolder folder;
    prepare(folder);
    writeSignalFixture(folder.path("readonly/ok.dat"), heightFixtureSamples(50));
    writeSignalFixture(folder.path("readonly/other.dat"), heightFixtureSamples(20));
    writeFile(folder.path("readonly/other_height_filtered.csv"), "an older result\n");
    RunOptions asUser;
    // Without this, a test run as root would write into the folder despite its mode and the
    // expected failure would not occur.
    asUser.unprivileged = true;
    const ChildResult r = runRailmeas({"height", "readonly/other.dat"}, folder.path(), asUser);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("readonly: cannot write into this folder (Permission denied); choose another one with "
                         "--output-dir"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(folder.path("readonly/other_height_filtered.csv")), "an older result\n");

    // Reading from the folder needs no write permission, so pointing -o at the scratch folder is
    // enough to succeed.
    const ChildResult elsewhere =
        runRailmeas({"height", "-o", ".", "readonly/ok.dat"}, folder.path(), RunOptions{});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
}

} // namespace railmeas

/*
 * Checks that a result file shows up under its final name only once it is complete. An OutputFile
 * hands out a temporary path, the test writes there, and commit() moves the file into place;
 * leaving the scope without commit, or dying from a signal, removes the temporary and keeps the
 * old file. While an OutputGroup is open, commit() only hands the file to the group, whose own
 * commit() does the moves in order. OutputPlan needs no file written: it refuses names that would
 * overwrite an input or each other.
 */
#include "childprocess.h"
#include "clierrors.h"
#include "outputfile.h"
#include "outputplan.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace railmeas {

namespace fs = std::filesystem;

TEST(OutputFile, IsInvisibleUnderItsFinalNameUntilCommitted)
{
    ScratchFolder folder;
    const std::string target = folder.path("out.csv");
    writeFile(target, "old result\n");
    {
        OutputFile output(target);
        // A rename replaces a file in one step only within one file system, so the temporary has
        // to share the target's folder.
        EXPECT_EQ(fs::path(output.temporaryPath()).parent_path(), fs::path(target).parent_path());
        writeFile(output.temporaryPath(), "new result\n");
        EXPECT_EQ(readFile(target), "old result\n");
        output.commit();
    }
    EXPECT_EQ(readFile(target), "new result\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, AbandonedOutputLeavesTheOldFileAndNoTemporary)
{
    ScratchFolder folder;
    const std::string target = folder.path("out.csv");
    writeFile(target, "old result\n");
    {
        OutputFile output(target);
        writeFile(output.temporaryPath(), "half a res");
    } // e.g. an exception while writing
    EXPECT_EQ(readFile(target), "old result\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, MissingFolderIsMadeAndAnUnusableOneIsADataErrorNamingIt)
{
    ScratchFolder folder;
    {
        OutputFile output(folder.path("new/tree/out.csv"));
        writeFile(output.temporaryPath(), "made\n");
        output.commit();
    }
    EXPECT_EQ(readFile(folder.path("new/tree/out.csv")), "made\n");

    writeFile(folder.path("plain"), "a file, not a folder\n");
    try {
        OutputFile output(folder.path("plain") + "/out.csv");
        FAIL() << "no error";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find(folder.path("plain") + ": cannot write into this folder"),
                  std::string::npos)
            << e.what();
    }
}

TEST(OutputPlan, DerivedNamesGoBesideTheInputOrIntoTheOutputFolder)
{
    EXPECT_EQ(derivedOutputPath("rec/Signal_YCat.dat", "_filtered.csv", ""), "rec/Signal_YCat_filtered.csv");
    EXPECT_EQ(derivedOutputPath("Signal_YCat.dat", ".csv", ""), "Signal_YCat.csv");
    // Only the last extension goes: a.b.csv keeps a.b. With an output folder given, the input's
    // own folder rec is dropped.
    EXPECT_EQ(derivedOutputPath("rec/a.b.csv", "_points.csv", "out"), "out/a.b_points.csv");
}

TEST(OutputPlan, RejectsAnOutputThatIsAnInputOrPlannedTwice)
{
    ScratchFolder folder;
    writeFile(folder.path("a.csv"), "1\n");
    OutputPlan plan({folder.path("a.csv"), folder.path("b.dat")});
    EXPECT_THROW(plan.add(folder.path("sub/../a.csv")), UsageError); // another spelling of an input
    EXPECT_THROW(plan.add(folder.path("b.dat")), UsageError);        // an input that does not exist yet
    // The accepted name is remembered, so its second spelling below is refused although no such
    // file exists on disk.
    plan.add(folder.path("a_filtered.csv"));
    EXPECT_THROW(plan.add(folder.path("./a_filtered.csv")), UsageError);
    // The link's name matches no input, so comparing names is not enough: the plan has to follow
    // the link to a.csv.
    fs::create_symlink(folder.path("a.csv"), folder.path("link.csv"));
    EXPECT_THROW(plan.add(folder.path("link.csv")), UsageError); // writing through a link to an input
}

TEST(OutputFile, InterruptionRemovesTheTemporaryAndKeepsTheOldFile)
{
    ScratchFolder folder;
    const std::string target = folder.path("out.csv");
    writeFile(target, "old result\n");
    // SIGINT would end the test program itself, so this runs in a child. Death by a signal unwinds
    // no stack: the destructor of output does not run, and the temporary has to go while the
    // signal is handled.
    const ChildResult r = runInChild([&] {
        OutputFile output(target);
        writeFile(output.temporaryPath(), "half a res");
        std::raise(SIGINT); // the user presses Ctrl-C while the output is written
    });
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_EQ(readFile(target), "old result\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.csv"});
}

} // namespace railmeas

namespace railmeas {

// A group holds its files until all are complete; a rename that fails part
// way (the folder taken away) says exactly which files were replaced.
TEST(OutputGroup, MovesItsFilesTogetherAndSaysWhatWasLeft)
{
    ScratchFolder folder;
    writeFile(folder.path("a.csv"), "old a\n");
    {
        // The group is not passed to OutputFile: an open group takes in the files committed while
        // it lives, so it must be opened first.
        OutputGroup group("in.dat");
        OutputFile a(folder.path("a.csv"));
        writeFile(a.temporaryPath(), "new a\n");
        a.commit();
        EXPECT_EQ(readFile(folder.path("a.csv")), "old a\n"); // held until the group commits
    } // closed without commit: nothing new, no temporary left
    EXPECT_EQ(readFile(folder.path("a.csv")), "old a\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.csv"});

    OutputGroup group("in.dat");
    OutputFile a(folder.path("a.csv"));
    writeFile(a.temporaryPath(), "new a\n");
    a.commit();
    OutputFile b(folder.path("sub/b.csv"));
    writeFile(b.temporaryPath(), "new b\n");
    b.commit();
    // The middle one of three fails: the last is not moved either, and its
    // temporary goes.
    writeFile(folder.path("c.csv"), "old c\n");
    OutputFile c(folder.path("c.csv"));
    writeFile(c.temporaryPath(), "new c\n");
    c.commit();
    // This takes away both b's temporary and the folder it should move to, so the move of b fails
    // after a's has succeeded.
    fs::remove_all(folder.path("sub"));
    try {
        group.commit();
        FAIL() << "no error";
    } catch (const DataError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("; replaced before it: " + folder.path("a.csv") + "; not written: " +
                               folder.path("sub/b.csv") + ", " + folder.path("c.csv")),
                  std::string::npos)
            << message;
    }
    // Only the move that happened counts: a is listed, b failed and c was left alone.
    EXPECT_EQ(group.committed(), std::vector<std::string>{folder.path("a.csv")});
    EXPECT_EQ(readFile(folder.path("a.csv")), "new a\n");
    EXPECT_EQ(readFile(folder.path("c.csv")), "old c\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.csv", "c.csv"}));
}

} // namespace railmeas

// The progress line: redrawn in place on a terminal, cleared before the
// summary of each file; nothing at all when standard error is not a terminal.
#include "channelcommand.h"
#include "childprocess.h"
#include "fixtures.h"
#include "progress.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace railmeas {

TEST(Progress, RedrawsOneLineAndClearsIt)
{
    const ChildResult shown = runInChild([] {
        Progress progress(2, true);
        progress.startFile(0, "a.dat");
        progress.stage("filtering 131072 samples");
        progress.stage("writing a_filtered.csv"); // each stage at once, however soon
        progress.finishFile();
        progress.startFile(1, "b.dat");
    });
    EXPECT_EQ(shown.err, "\r\033[Kfile 1 of 2: a.dat\r\033[Kfile 1 of 2: a.dat, filtering 131072 samples"
                         "\r\033[Kfile 1 of 2: a.dat, writing a_filtered.csv\r\033[K"
                         "\r\033[Kfile 2 of 2: b.dat\r\033[K");
    EXPECT_EQ(shown.out, "");

    const ChildResult hidden = runInChild([] {
        Progress progress(1); // standard error is a file here
        progress.startFile(0, "a.dat");
        progress.stage("filtering 65536 samples");
    });
    EXPECT_EQ(hidden.err, "");
}

namespace {

// What standard error, made a terminal, receives while call runs (in a
// child); call's exit code other than 0 ends the child with 5.
ChildResult onATerminal(const std::function<int()>& call)
{
    return runInChild([&] {
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
            std::_Exit(3);
        const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        if (side < 0 || ::dup2(side, STDERR_FILENO) < 0)
            std::_Exit(4);
        if (call() != 0)
            std::_Exit(5);
        // What the terminal received, passed on as standard output.
        ::fcntl(terminal, F_SETFL, O_NONBLOCK);
        char text[4096];
        for (ssize_t n; (n = ::read(terminal, text, sizeof text)) > 0;)
            std::fwrite(text, 1, std::size_t(n), stdout);
    });
}

} // namespace

// A height call whose standard error is a terminal: the line names each
// stage of the file as it begins (the filters take the whole channel at
// once, so there is no count of samples done) and is cleared at the end.
TEST(Progress, ChannelCommandShowsEachStageOnATerminal)
{
    ScratchFolder folder;
    const std::string input = folder.path("a.dat");
    writeSignalFixture(input, heightFixtureSamples(50));
    const ChildResult r = onATerminal([&] {
        ChannelRequest request;
        request.kind = ChannelKind::height;
        request.parameters = defaultChannelParameters(ChannelKind::height);
        request.files = {input};
        std::ostringstream summaries;
        BatchReport report{summaries, {}};
        return runChannelCommand(request, report);
    });
    ASSERT_EQ(r.exitCode, 0);
    const std::string line = "\r\033[Kfile 1 of 1: " + input;
    EXPECT_EQ(r.out, line + line + ", reading" + line + ", filtering 50 samples" + line + ", writing " +
                         folder.path("a.csv") + line + ", writing " + folder.path("a_height_filtered.csv") + "\r\033[K");
}

// Files side by side: the line names the file whose summary is due next,
// and is cleared before each summary.
TEST(Progress, FilesSideBySideShowTheOneDueNext)
{
    ScratchFolder folder;
    const std::string a = folder.path("a.dat"), b = folder.path("b.dat");
    writeSignalFixture(a, heightFixtureSamples(5000));
    writeSignalFixture(b, heightFixtureSamples(50));
    const ChildResult r = onATerminal([&] {
        ChannelRequest request;
        request.kind = ChannelKind::height;
        request.parameters = defaultChannelParameters(ChannelKind::height);
        request.files = {a, b};
        std::ostringstream summaries;
        BatchOptions options;
        options.jobs = 2;
        BatchReport report{summaries, {}, options};
        return runChannelCommand(request, report);
    });
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\r\033[Kfile 1 of 2: " + a + "\r\033[K\r\033[Kfile 2 of 2: " + b + "\r\033[K");
}

} // namespace railmeas

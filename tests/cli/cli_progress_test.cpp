// The progress line: redrawn in place on a terminal, cleared before the
// summary of each file; nothing at all when standard error is not a terminal.
#include "childprocess.h"
#include "progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Progress, RedrawsOneLineAndClearsIt)
{
    const ChildResult shown = runInChild([] {
        Progress progress(2, "samples", true);
        progress.startFile(0, "a.dat");
        progress.update(0x10000); // too soon after the start: not redrawn
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        progress.update(0x20000);
        progress.update(0x20001); // only every 65536th sample is looked at
        progress.finishFile();
        progress.startFile(1, "b.dat");
    });
    EXPECT_EQ(shown.err, "\r\033[Kfile 1 of 2: a.dat\r\033[Kfile 1 of 2: a.dat, 131072 samples done\r\033[K"
                         "\r\033[Kfile 2 of 2: b.dat\r\033[K");
    EXPECT_EQ(shown.out, "");

    const ChildResult hidden = runInChild([] {
        Progress progress(1, "samples"); // standard error is a file here
        progress.startFile(0, "a.dat");
        progress.update(0x10000);
    });
    EXPECT_EQ(hidden.err, "");
}

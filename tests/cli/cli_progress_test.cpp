// The progress line: redrawn in place on a terminal, cleared before the
// summary of each file; nothing at all when standard error is not a terminal.
#include "childprocess.h"
#include "progress.h"

#include <gtest/gtest.h>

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

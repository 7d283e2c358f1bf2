// The filter commands use the self-test program's defaults: both are asked.
#include "channelfilter.h"
#include "childprocess.h"
#include "filterexamplesignalfiles.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

std::string defaultsLine(const std::string& name, double value)
{
    // A stream prints 500.0 as 500 and 3.0 as 3, so whole-number window lengths can pass through
    // the same double parameter as the distances. The closing text shows that the program reports
    // the value as a default and not as one given to it.
    std::ostringstream line;
    line << name << ": " << value << " (default)\n";
    return line.str();
}

} // namespace

TEST(ChannelDefaults, AreTheSelfTestProgramsDefaults)
{
    ScratchFolder folder;
    // The example runs in a child because chdir would move the whole test process, and because its
    // printed text has to be captured.
    const ChildResult r = runInChild([&] {
        // If the folder cannot be entered the example is skipped; its lines are then missing and
        // the searches below fail.
        if (::chdir(folder.path().c_str()) != 0)
            return;
        // argv wants writable characters and a closing null pointer, hence the array instead of a
        // literal. With a count of 1 no parameter is given, so the defaults apply.
        char name[] = "railmeas-selftest";
        char* argv[] = {name, nullptr};
        FilterExampleSignalFiles example(1, argv);
        example.filterCatenaryStagger();
        example.filterCatenaryOHW();
    });
    ASSERT_EQ(r.exitCode, 0);
    const ChannelParameters s = defaultChannelParameters(ChannelKind::Stagger);
    const ChannelParameters h = defaultChannelParameters(ChannelKind::Height);
    // Each expected line is built from the tool's own defaults, so changing a value on one side
    // alone fails here and names the line.
    for (const std::string& line : {defaultsLine("CatenaryStaggerMaximumDistance", s.maximumDistance),
                                    defaultsLine("CatenaryStaggerInsensitivityRange", s.insensitivityRange),
                                    defaultsLine("CatenaryStaggerMedianWindowLength", s.medianWindowLength),
                                    defaultsLine("CatenaryStaggerAverageWindowLength", s.averageWindowLength),
                                    defaultsLine("CatenaryOHWMinimumDistance", h.minimumDistance),
                                    defaultsLine("CatenaryOHWMaximumDistance", h.maximumDistance),
                                    defaultsLine("CatenaryOHWMedianWindowLength", h.medianWindowLength),
                                    defaultsLine("CatenaryOHWAverageWindowLength", h.averageWindowLength)})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " not in\n" << r.out;
}

// Every command explains itself with --help: usage, its options, exit codes.
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

namespace railmeas {

// Runs the railmeas program once per table row, with the row's command words followed by --help,
// and searches its standard output for each expected phrase. The matches are plain substrings, so
// wording, defaults and units in the table must stay in step with the help text, while order and
// layout are free. A last run checks --version.
TEST(Help, EveryCommandDescribesItsOptions)
{
    ScratchFolder folder;
    // An empty command asks for the top-level help; {"plot", "stagger"} runs as "plot stagger
    // --help". Spaces count in the phrases: "--parts N " is found only if a space follows the N.
    const struct {
        std::vector<std::string> command;
        std::vector<std::string> mentions;
    } cases[] = {
        {{}, {"Usage: railmeas", "stagger", "height", "segment", "distances", "wear", "plot", "Exit codes"}},
        {{"stagger"},
         {"Usage: railmeas stagger", "--maximum-distance LENGTH=500", "--insensitivity-range LENGTH=100", "in mm",
          "--median-window INT=3", "--average-window INT=10", "--output-dir", "NAME_stagger_filtered.csv", "Exit codes"}},
        {{"height"},
         {"Usage: railmeas height", "--minimum-distance LENGTH=4000", "--maximum-distance LENGTH=8000",
          "--median-window INT=3", "--average-window INT=10", "NAME_height_filtered.csv", "Exit codes"}},
        {{"segment"}, {"Usage: railmeas segment", "--glue-distance LENGTH=0.05", "in the profile's unit", "NAME_points.csv"}},
        {{"distances"},
         {"Usage: railmeas distances", "--reference", "--center", "--window N", "--parts N ", "1 to 256", "--glue-distance",
          "NAME_distances.csv"}},
        {{"wear"},
         {"Usage: railmeas wear", "--side left|right", "--interleaved", "--blocks", "--deviations", "y,z,deviation",
          "printed and drawn in the scan's own frame in mm"}},
        {{"plot"}, {"Usage: railmeas plot", "stagger", "height", "segment", "distances", "wear"}},
        {{"plot", "stagger"}, {"Usage: railmeas plot stagger", "--insensitivity-range", "--format svg|png",
                               "--script", "NAME_stagger.svg", "gnuplot-nox",
                               "--sample-spacing METRES", "--positions FILE", "--stagger-limit", "a position in km"}},
        {{"plot", "distances"}, {"Usage: railmeas plot distances", "--reference", "--center", "NAME_distances.svg"}},
        {{"plot", "wear"}, {"Usage: railmeas plot wear", "--side", "NAME_wear_SIDE.svg"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.command;
        args.push_back("--help");
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Requested help is a success, so nothing may appear on standard error.
        EXPECT_EQ(r.err, "");
        // EXPECT lets the loop go on after a miss, so one run reports every absent phrase.
        for (const std::string& mention : c.mentions)
            EXPECT_NE(r.out.find(mention), std::string::npos) << mention << " not in\n" << r.out;
    }
    const ChildResult version = runRailmeas({"--version"}, folder.path());
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, making this a prefix
    // test that leaves the version itself open.
    EXPECT_EQ(version.out.rfind("railmeas ", 0), 0u) << version.out;
}

} // namespace railmeas

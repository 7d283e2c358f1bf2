#pragma once
// What the commands that read profiles share, below the commands (segment,
// distances, wear): how a profile file is read and segmented, and the
// options for it.

#include "profileinput.h"
#include "segmentresult.h"

#include <string>

namespace CLI {
class App;
}

namespace railmeas {

// How a profile file is read and segmented.
struct SegmentOptions
{
    double glueDistance = DEFAULT_GLUE_DISTANCE;
    // The open-chain segmentation instead of the closed one.
    bool open = false;
    ReaderOptions reader;
};

// --glue-distance, of the segment and distances commands.
void addGlueOption(CLI::App& command, double& glueDistance);

// --delimiter and --columns of the profile and point readers; values names
// what the picked columns hold ("x1,y1,x2,y2").
void addReaderOptions(CLI::App& command, ReaderOptions& reader, const std::string& values);

// Which segmentation suits which scan, for the help texts: what is
// segmented ("the scan") and the option that chooses the open form.
std::string segmentationHelp(const std::string& what, const std::string& openOption);

// Throws UsageError for a negative or non-finite glue distance.
void checkGlueDistance(double glueDistance);

// Reads and segments one profile file (DataError on bad input).
SegmentedProfile segmentProfileFile(const std::string& path, const SegmentOptions& options);
SegmentedProfile segmentProfileFile(const std::string& path, double glueDistance);

} // namespace railmeas

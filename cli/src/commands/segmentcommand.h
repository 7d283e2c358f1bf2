#pragma once
// `railmeas segment PROFILE.csv...`: the scan-line segmentation of each
// profile into one oriented polyline, written as a point CSV (NAME_points.csv,
// one x,y row per point, "nan,nan" rows at gaps).

#include "command.h"
#include "filebatch.h"
#include "profileinput.h"
#include "segmentresult.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

// How a profile file is read and segmented.
struct SegmentOptions
{
    double glueDistance = DEFAULT_GLUE_DISTANCE;
    // The open-chain segmentation instead of the closed one.
    bool open = false;
    ReaderOptions reader;
};

struct SegmentRequest
{
    std::vector<std::string> files;
    double glueDistance = DEFAULT_GLUE_DISTANCE;
    bool open = false;
    ReaderOptions reader;
    std::string outputDir;
    OutputFormat format = OutputFormat::csv;

    SegmentOptions options() const { return {glueDistance, open, reader}; }
};

// --glue-distance, shared with the distances command.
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

// Processes the files one after the other; returns the exit code (0, or 1
// when any file failed). Throws UsageError before touching any file.
int runSegmentCommand(const SegmentRequest& request, BatchReport& report);

// The `segment` command of the command table.
std::unique_ptr<Command> makeSegmentCommand();

} // namespace railmeas

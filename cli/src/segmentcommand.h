#pragma once
// `railmeas segment PROFILE.csv...`: the scan-line segmentation of each
// profile into one oriented polyline, written as a point CSV (NAME_points.csv,
// one x,y row per point, "nan,nan" rows at gaps).

#include "command.h"
#include "filebatch.h"
#include "profileinput.h"
#include "profiletypes.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The glue distance of the self-test program's profile conversion.
constexpr double DEFAULT_GLUE_DISTANCE = 0.05;

struct SegmentRequest
{
    std::vector<std::string> files;
    double glueDistance = DEFAULT_GLUE_DISTANCE;
    std::string outputDir;
    OutputFormat format = OutputFormat::csv;
};

struct SegmentedProfile
{
    ProfileInput input;
    ProfilePoints points;
};

// --glue-distance, shared with the distances command.
void addGlueOption(CLI::App& command, double& glueDistance);

// Throws UsageError for a negative or non-finite glue distance.
void checkGlueDistance(double glueDistance);

// Reads and segments one profile file (DataError on bad input).
SegmentedProfile segmentProfileFile(const std::string& path, double glueDistance);

// The counts of a segmentation: line pieces in, header rows skipped, and the
// values "points", "gaps" and "closed" (1 for a closed outline).
void recordSegmentation(const SegmentedProfile& profile, FileRecord& record);

// "180 line pieces (header rows skipped: 1) -> 181 points, closed outline"
// and the like, from those counts.
std::string describeSegmentation(const FileRecord& record);
std::string describeSegmentation(const SegmentedProfile& profile);

std::string segmentOutput(const std::string& input, const std::string& outputDir);

// Processes the files one after the other; returns the exit code (0, or 1
// when any file failed). Throws UsageError before touching any file.
int runSegmentCommand(const SegmentRequest& request, BatchReport& report);

// The `segment` command of the command table.
std::unique_ptr<Command> makeSegmentCommand();

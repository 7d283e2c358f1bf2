#pragma once
// `railmeas segment PROFILE.csv...`: the scan-line segmentation of each
// profile into one oriented polyline, written as a point CSV (NAME_points.csv,
// one x,y row per point, "nan,nan" rows at gaps).

#include "command.h"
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

// "180 line pieces (1 header row skipped) -> 181 points, closed" and the like.
std::string describeSegmentation(const SegmentedProfile& profile);

std::string segmentOutput(const std::string& input, const std::string& outputDir);

// Processes the files one after the other; returns the exit code (0, or 1
// when any file failed). Throws UsageError before touching any file.
int runSegmentCommand(const SegmentRequest& request, std::ostream& out);

// The `segment` command of the command table.
std::unique_ptr<Command> makeSegmentCommand();

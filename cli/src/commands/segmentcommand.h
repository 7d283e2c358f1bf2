#pragma once
// `railmeas segment PROFILE.csv...`: the scan-line segmentation of each
// profile into one oriented polyline, written as a point CSV (NAME_points.csv,
// one x,y row per point, "nan,nan" rows at gaps).

#include "command.h"
#include "filebatch.h"
#include "profileinput.h"
#include "profiletypes.h"
#include "scanlinesegments.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

// The glue distance of the self-test program's profile conversion.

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

struct SegmentedProfile
{
    ProfileInput input;
    ProfilePoints points;
    // The glue distance it was segmented with.
    double glueDistance = DEFAULT_GLUE_DISTANCE;
};

// The points as they are written: a NaN point at each gap, none after the
// last point (an outline that does not close shows it by its ends).
ProfilePoints writtenPoints(const ProfilePoints& points);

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

// The counts of a segmentation: line pieces in, header rows skipped, and the
// values "points", "gaps" and "closed" (1 for a closed outline); with the
// open form also "open" (1). Gaps are the NaN points; in the open form the
// one that ends an outline which does not close is not a gap.
void recordSegmentation(const SegmentedProfile& profile, bool open, FileRecord& record);

// "180 line pieces (header rows skipped: 1) -> 181 points, closed outline"
// and the like, from those counts. A closed segmentation with more than a
// few gaps per hundred pieces most likely met an open scan: the line then
// suggests openOption.
std::string describeSegmentation(const FileRecord& record, const char* openOption = "--open",
                                 double glueDistance = DEFAULT_GLUE_DISTANCE);
std::string describeSegmentation(const SegmentedProfile& profile, bool open = false,
                                 const char* openOption = "--open");

// Whether a closed segmentation of pieces with that many gaps looks wrong.
bool looksLikeAnOpenScan(std::size_t pieces, std::size_t gaps);

std::string segmentOutput(const std::string& input, const std::string& outputDir);

// Processes the files one after the other; returns the exit code (0, or 1
// when any file failed). Throws UsageError before touching any file.
int runSegmentCommand(const SegmentRequest& request, BatchReport& report);

// The `segment` command of the command table.
std::unique_ptr<Command> makeSegmentCommand();

} // namespace railmeas

#pragma once
// `railmeas segment PROFILE.csv...`: the scan-line segmentation of each
// profile into one oriented polyline, written as a point CSV (NAME_points.csv,
// one x,y row per point, "nan,nan" rows at gaps).

#include "command.h"
#include "filebatch.h"
#include "profilesetup.h"
#include "segmentresult.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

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

// Processes the files one after the other; returns the exit code (0, or 1
// when any file failed). Throws UsageError before touching any file.
int runSegmentCommand(const SegmentRequest& request, BatchReport& report);

// The `segment` command of the command table.
std::unique_ptr<Command> makeSegmentCommand();

} // namespace railmeas

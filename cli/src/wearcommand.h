#pragma once
// `railmeas wear SCAN.csv... --side left|right`: the wear calculator on one
// side of each power-rail scan. Prints the face top, the extended face
// bottom, the edge point, the maximum and the centre wear, the face line and
// its tilt (all in the scan's own frame), and with --deviations writes the
// signed deviation of every raw point (NAME_wear_SIDE.csv, one per line, in
// the order of the raw points; nan where no wear applies).

#include "command.h"
#include "filebatch.h"
#include "powerprofilewearcalculator.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum class ScanLayout
{
    Rows,        // one y,z pair per row
    Interleaved, // y0, z0, y1, z1, ... in any separators
    Blocks,      // y0, y1, ..., then z0, z1, ...
};

struct WearRequest
{
    std::vector<std::string> files;
    bool rightSide = true;
    ScanLayout layout = ScanLayout::Rows;
    bool deviations = false;
    std::string outputDir;
};

// The raw values of a scan in the layout the calculator takes, with the
// number of points.
struct ScanInput
{
    std::vector<double> raw;
    bool interleaved = true;
    std::uint32_t count = 0;
};

ScanInput readScanInput(const std::string& path, ScanLayout layout);

// The calculator options for one side of a scan (library defaults otherwise).
S_PPWCOpts wearOptions(bool rightSide, const ScanInput& scan);

// The read-and-compute step of one scan, shared by the command and its
// picture (DataError on bad input or when no point can be taken in).
struct ScanWear
{
    ScanInput scan;
    std::unique_ptr<C_PowerProfileWearCalculator> calculator;
};
ScanWear computeScanWear(const std::string& path, const WearRequest& request);

std::string wearOutput(const std::string& input, bool rightSide, const std::string& outputDir);

// The side's results as named values of the record ("face top y", ...,
// "maximum wear", "face tilt", and the heights of the face search).
void recordWear(C_PowerProfileWearCalculator& calculator, FileRecord& record);

// The result block printed for one scan (several lines, no final line end),
// from those values.
std::string describeWear(const FileRecord& record);

int runWearCommand(const WearRequest& request, BatchReport& report);

// The `wear` command of the command table.
std::unique_ptr<Command> makeWearCommand();

#pragma once
// `railmeas wear SCAN.csv... --side left|right|both`: the wear calculator on
// one or both sides of each power-rail scan. Prints one block per side: the
// face top, the extended face bottom, the edge point, the maximum and the
// centre wear, the face line and its tilt (all in the scan's own frame, each
// value with its unit, mm), and with --deviations writes the signed deviation of
// every raw point of a side (NAME_wear_SIDE.csv: a header "y,z,deviation",
// then one row per raw point in the order of the file, in the scan's unit;
// nan where no wear applies). Printed lengths are in mm, whatever the unit
// the scan is read in.
//
// With --side both a scan holds both sides: its points at negative y are the
// left side, the others the right side, each in the order of the file (a
// point without a y value stays with the side of the point before it).
//
// A side where no face line is found fails the file (exit code 1) with one
// line saying what was found and what to check.

#include "command.h"
#include "filebatch.h"
#include "powerprofilewearcalculator.h"
#include "rowcheck.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

enum class ScanLayout
{
    rows,        // one y,z pair per row
    interleaved, // y0, z0, y1, z1, ... in any separators
    blocks,      // y0, y1, ..., then z0, z1, ...
};

enum class WearSide
{
    left,
    right,
    both, // the points at negative y are the left side
};

struct WearRequest
{
    std::vector<std::string> files;
    WearSide side = WearSide::right;
    ScanLayout layout = ScanLayout::rows;
    bool deviations = false;
    std::string outputDir;
    std::string unit = "m"; // of the scan's coordinates; the calculator works in metres
    OutputFormat format = OutputFormat::csv;
    ReaderOptions reader; // of y,z rows
};

// The raw values of a scan in the layout the calculator takes, with the
// number of points.
struct ScanInput
{
    std::vector<double> raw;
    bool interleaved = true;
    std::uint32_t count = 0;
    std::size_t skippedHeaderRows = 0;

    double y(std::uint32_t i) const { return interleaved ? raw[2 * i] : raw[i]; }
    double z(std::uint32_t i) const { return interleaved ? raw[2 * i + 1] : raw[count + i]; }
};

ScanInput readScanInput(const std::string& path, ScanLayout layout, const ReaderOptions& reader = {});

// The points of a scan that holds both sides, parted by the sign of y:
// (left, right), each interleaved and in the order of the scan.
std::pair<ScanInput, ScanInput> splitSides(const ScanInput& scan);

// The calculator options for one side of a scan (library defaults otherwise).
S_PPWCOpts wearOptions(bool rightSide, const ScanInput& scan);

// Metres in one unit of the scan's coordinates: UsageError for a unit that
// is no length the tool knows (m, cm, mm).
double metresPerUnit(const std::string& unit);

// The unit of every length the wear command prints and draws, whatever the
// scan's unit: wear is a fraction of a millimetre. The files it writes keep
// the scan's unit.
extern const char* const WEAR_SHOWN_UNIT;
// Shown lengths in one unit of the scan's coordinates.
double shownPerUnit(const std::string& unit);

// One side of a scan, taken in and computed; results in the scan's frame
// and unit.
struct SideWear
{
    bool rightSide = true;
    ScanInput scan; // this side's raw values, in the scan's unit
    S_PPWCSideResults results;
    std::vector<double> deviations; // one per raw point of scan, in the scan's unit
    bool found = false;             // a face line was found
    std::string failure;            // why not, when not found (one line, without the file name)
};

// The read-and-compute step of one scan, shared by the command and its
// picture: one side, or left and right for WearSide::both. DataError on bad
// input; a side without a face line says why in its failure.
std::vector<SideWear> computeScanWear(const std::string& path, const WearRequest& request);

std::string sideName(bool rightSide);
std::string wearOutput(const std::string& input, bool rightSide, const std::string& outputDir);

// A side's results as named values of the record ("points", "face top y",
// ..., "maximum wear", "face tilt", "face tilt height"), each name after
// prefix ("left ", "right " when a call reads both sides), lengths in the
// record's unit.
void recordWear(const SideWear& side, const std::string& prefix, FileRecord& record);

// The result block printed for one side (several lines, no final line end),
// from the values recordWear wrote under prefix, lengths in WEAR_SHOWN_UNIT.
std::string describeWear(const FileRecord& record, const std::string& prefix);

int runWearCommand(const WearRequest& request, BatchReport& report);

// The `wear` command of the command table.
std::unique_ptr<Command> makeWearCommand();

} // namespace railmeas

#pragma once
// `railmeas wear SCAN.csv... --side left|right|both`: the wear calculator on
// one or both sides of each power-rail scan. Prints one block per side: the
// face top, the extended face bottom, the edge point, the maximum and the
// centre wear, the face line and its tilt (all in the scan's own frame, each
// value with its unit, mm whatever the unit the scan is read in), and with
// --deviations writes the signed deviation of every raw point of a side
// (NAME_wear_SIDE.csv: a header "y,z,deviation", then one row per raw point
// in the order of the file, in the scan's unit; nan where no wear applies).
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
#include "scaninput.h"
#include "wearresult.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

struct WearRequest
{
    std::vector<std::string> files;
    WearSide side = WearSide::right;
    ScanLayout layout = ScanLayout::rows;
    bool deviations = false;
    ValueDigits digits; // of the deviations written as text
    std::string outputDir;
    std::string unit = "m"; // of the scan's coordinates; the calculator works in metres
    OutputFormat format = OutputFormat::csv;
    ReaderOptions reader; // of y,z rows
};

// The calculator options for one side of a scan (library defaults otherwise).
S_PPWCOpts wearOptions(bool rightSide, const ScanInput& scan);

// The read-and-compute step of one scan, shared by the command and its
// picture: one side, or left and right for WearSide::both. DataError on bad
// input; a side without a face line says why in its failure.
std::vector<SideWear> computeScanWear(const std::string& path, const WearRequest& request);

// The same as one result, with the request's unit and choices.
WearResult wearOfFile(const std::string& path, const WearRequest& request);

// The result block printed for one side (several lines, no final line end),
// from the values recordWear wrote under prefix, lengths in WEAR_SHOWN_UNIT.
std::string describeWear(const FileRecord& record, const std::string& prefix);

int runWearCommand(const WearRequest& request, BatchReport& report);

// The `wear` command of the command table.
std::unique_ptr<Command> makeWearCommand();

} // namespace railmeas

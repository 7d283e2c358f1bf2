#pragma once
// What the commands that compute the wear of power-rail scans share, below
// the commands (wear, report): the request, the read-and-compute step of one
// scan, and the block that describes a side.

#include "commandchoices.h"
#include "filebatch.h"
#include "powerprofilewearcalculator.h"
#include "rowcheck.h"
#include "scaninput.h"
#include "valuetext.h"
#include "wearresult.h"

#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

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

// The option NAME (--side of wear, --wear-side of the report): left, right
// or both into side.
CLI::Option* addWearSideOption(CLI::App& command, const std::string& name, WearSide& side, const std::string& help);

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

// A named value of the record; NaN when it has none.
double valueOf(const FileRecord& record, const std::string& name);

} // namespace railmeas

#pragma once
// What the wear calculator gives for one scan: per side computed (one, or
// left and right), the side's raw values, the calculator's results and the
// signed deviation of every raw point, all in the scan's own frame and unit.

#include "filerecord.h"
#include "powerprofilewearcalculator.h"
#include "scaninput.h"

#include <string>
#include <vector>

namespace railmeas {

enum class WearSide
{
    left,
    right,
    both, // the points at negative y are the left side
};

// One side of a scan, taken in and computed.
struct SideWear
{
    bool rightSide = true;
    ScanInput scan; // this side's raw values, in the scan's unit
    S_PPWCSideResults results;
    std::vector<double> deviations; // one per raw point of scan, in the scan's unit (when asked for)
    bool found = false;             // a face line was found
    std::string failure;            // why not, when not found (one line, without the file name)
};

struct WearResult
{
    std::string input; // the scan read
    std::string unit;  // of the scan's coordinates
    WearSide side = WearSide::right;
    bool deviations = false; // the deviations were computed
    std::vector<SideWear> sides;
};

// Metres in one unit of the scan's coordinates: UsageError for a unit that
// is no length the tool knows (m, cm, mm).
double metresPerUnit(const std::string& unit);

// The unit of every length the wear command prints and draws, whatever the
// scan's unit: wear is a fraction of a millimetre. The files it writes keep
// the scan's unit.
extern const char* const WEAR_SHOWN_UNIT;
// Shown lengths in one unit of the scan's coordinates.
double shownPerUnit(const std::string& unit);

std::string sideName(bool rightSide);

// The sides a choice computes, left before right.
std::vector<bool> sidesOf(WearSide side);

// "left " or "right " before every value name when both sides are read.
std::string sidePrefix(WearSide side, bool rightSide);

// Points of the scan that are nan in both values: missing points.
std::size_t missingPoints(const ScanInput& scan);

// A side's results as named values of the record ("points", "missing points", "face top y",
// ..., "maximum wear", "face tilt", "face tilt height"), each name after
// prefix ("left ", "right " when a call reads both sides), lengths in the
// record's unit.
void recordWear(const SideWear& side, const std::string& prefix, FileRecord& record);

// The file's record: every side's values, the points of all sides.
FileRecord wearRecord(const WearResult& result);

} // namespace railmeas

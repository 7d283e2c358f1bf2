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
#include "wearsetup.h"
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

int runWearCommand(const WearRequest& request, BatchReport& report);

// The `wear` command of the command table.
std::unique_ptr<Command> makeWearCommand();

} // namespace railmeas

#pragma once
// What a caller of the wear calculator tells its user: the length units a
// scan may be given in, and why a side of a scan gave no face line. The
// tool and the Python package say the same with these.

#include "powerprofilewearcalculator.h"

#include <cstdint>
#include <optional>
#include <string>

namespace railmeas {

// Metres in one unit of a scan's coordinates ("m", "cm", "mm"); nothing for
// any other unit.
std::optional<double> metresPerScanUnit(const std::string& unit);

// Why calculator, given count raw points (raw: in metres, in the layout of
// its options, as handed to setPoints), found no face line: one line, every
// length in mm ("right side: no face line; 211 points at heights 198500 to
// 350000 mm, no face between the heights 200 and 270 mm; are the heights in
// m, counted upwards?"). unit names the unit the caller read the points in;
// otherSideQuestion is asked when the same points read as the other side
// give a face line ("is --side right wrong?").
std::string noFaceLineReason(C_PowerProfileWearCalculator& calculator, const double* raw, std::uint32_t count,
                             const std::string& unit, const std::string& otherSideQuestion);

} // namespace railmeas

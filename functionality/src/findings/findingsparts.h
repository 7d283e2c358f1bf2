#pragma once
// The whole-array run finder shared out among parts: each part finds the
// runs of its own samples (on a thread of its own), and runs that meet at a
// boundary are joined, so that the rows are those of one pass whatever the
// number of parts. findFindings chooses the parts; the tests choose them
// too, to show that they change nothing.

#include "findings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace railmeas {

Findings findFindingsInParts(std::span<const double> filtered, const FindingLimits& limits,
                             const TrackPositions& positions, const std::string& unit,
                             std::span<const TurningPoint> turningPoints, std::size_t parts,
                             std::span<const std::uint8_t> measured = {});

} // namespace railmeas

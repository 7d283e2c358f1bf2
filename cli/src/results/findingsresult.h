#pragma once
// The findings of one filtered channel: its runs beyond the call's limits,
// its dropouts, and (a stagger recording with positions) its supports and
// spans, as the library finds them on the very doubles the filtered file is
// written from. One more result of a channel; its sinks are the findings
// and supports files, the HDF5 file and the summary's counts.

#include "catenaryfilter.h"
#include "findings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace railmeas {

// What a call finds with, the same for every input.
struct FindingsSetup
{
    std::shared_ptr<const TrackPositions> positions; // null: no positions
    FindingLimits limits;                            // the defaults applied
    std::string positionsFile;                       // --positions, for messages
    bool wanted = true; // false: the call has no place for findings (standard output)

    // Whether the call looks for findings at all: a limit given, or
    // positions (which turn the dropouts on).
    bool on() const;
    bool hasPositions() const { return positions && positions->known(); }
};

struct FindingsResult
{
    Findings table;                 // the rows and the supports
    std::vector<FindingKind> kinds; // the kinds looked for, in the rows' kind order
    FindingLimits limits;           // found with (the defaults applied)
    std::string positionsFile;      // the positions' file; empty for an even spacing or none
};

// The findings of filtered under setup; measured says which samples the
// recording measured (measuredSamples of the raw ones), turningPoints are
// the supports of a stagger recording. DataError naming the input when the
// positions are not one per sample.
FindingsResult findChannelFindings(const FindingsSetup& setup, const std::vector<double>& filtered,
                                   const std::vector<std::uint8_t>& measured,
                                   const std::vector<TurningPoint>& turningPoints, const std::string& unit,
                                   const std::string& input);

// How many findings of each kind looked for: ("stagger", 3), ("dropout", 0), ...
std::vector<std::pair<std::string, std::size_t>> findingCounts(const FindingsResult& result);

} // namespace railmeas

#pragma once
// The findings of one filtered channel: its runs beyond the call's limits,
// its dropouts, and (a stagger recording with positions) its supports and
// spans, as the library finds them on the very doubles the filtered file is
// written from. One more result of a channel; its sinks are the findings
// and supports files, the HDF5 file and the summary's counts.

#include "catenaryfilter.h"
#include "findings.h"
#include "lineplan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
    // Along a line plan (null: none): the plan read once for every input.
    std::shared_ptr<const LinePlan> linePlan;
    std::string linePlanFile;      // --line-plan, for messages
    LineFindingOptions line;       // the match distance and design tolerances
    std::string heightChannelFile; // --height-channel of a stagger call; empty: none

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
    // Along a line plan: the plan, and the rows placed on it (the table's
    // km are then the plan's); the supports are the run's own stagger's, or
    // for a height channel its stagger partner's.
    std::shared_ptr<const LinePlan> linePlan;
    std::optional<LineFindings> line;
    bool withHeights = false; // heights at the supports were known
    std::string linePlanFile; // --line-plan, for the HDF5 file's attributes
    double matchDistanceM = 0.0;
    // A height channel along a plan: its stagger partner's supports as
    // placing left them, which the line's rows index (SupportRow::measured);
    // empty otherwise.
    std::vector<Support> partnerSupports;
};

// What placing a channel's findings on the plan takes besides the channel:
// the filtered height of the same run (a stagger channel's --height-channel,
// or a height channel itself), and for a height channel the supports of its
// stagger partner.
struct LineInputs
{
    const std::vector<double>* heights = nullptr;
    const std::vector<Support>* supports = nullptr;
};

// The findings of filtered under setup; measured says which samples the
// recording measured (measuredSamples of the raw ones), turningPoints are
// the supports of a stagger recording. DataError naming the input when the
// positions are not one per sample.
FindingsResult findChannelFindings(const FindingsSetup& setup, const std::vector<double>& filtered,
                                   const std::vector<std::uint8_t>& measured,
                                   const std::vector<TurningPoint>& turningPoints, const std::string& unit,
                                   const std::string& input, const LineInputs& lineInputs = {});

// The kinds of finding the limits look for, in the rows' kind order (the
// line plan's kinds not among them).
std::vector<FindingKind> kindsLookedFor(const FindingLimits& limits);

// The counts of the supports per status along a plan: ("matched", 295), ...
std::vector<std::pair<std::string, std::size_t>> supportCounts(const LineFindings& line);

// How many findings of each kind looked for: ("stagger", 3), ("dropout", 0), ...
std::vector<std::pair<std::string, std::size_t>> findingCounts(const FindingsResult& result);

} // namespace railmeas

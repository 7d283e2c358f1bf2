#pragma once
// Two measuring runs along one line plan compared: the plan's supports seen
// by either run, with the change of the measured stagger (and height) from
// the earlier run to the later one; the runs' findings marked as new, gone
// or still there; and findings of their own where a support's value changed
// by more than a limit.
//
// Supports are matched by their plan name, so the runs' own odometers play
// no part: both runs' km are the plan's. Findings are matched by kind and by
// stretches that overlap in the plan's km.
//
// Thread safety: the functions work only on their arguments.

#include "parametercheck.h"

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace railmeas {

// ---------------------------------------------------------------- supports

// One plan support as a run saw it: its name in the plan, its km in the
// plan, and the values measured there (NaN where the run measured none: the
// support was hidden in a dropout, or showed no turning point).
struct SupportReading
{
    std::string support;
    double km = 0.0;
    double stagger = 0.0;
    double height = 0.0;
};

// The limits beyond which a change of a support's value becomes a finding
// (in the channel's unit); none is on unless given. A change is beyond the
// limit when its magnitude is greater than the limit.
struct ChangeLimits
{
    std::optional<double> stagger; // finding `stagger_change`
    std::optional<double> height;  // finding `height_change`
};

// Library names of the limits, for ParameterNames: "staggerChangeLimit",
// "heightChangeLimit".
extern const char* const STAGGER_CHANGE_LIMIT;
extern const char* const HEIGHT_CHANGE_LIMIT;

// Throws ParameterError (named the caller's way) for a limit that is
// negative, NaN or infinite.
void checkChangeLimits(const ChangeLimits& limits, ParameterNames names = {});

// In which runs a support was measured.
enum class SupportPresence
{
    both,
    earlier_only,
    later_only,
};

// "both", "earlier only", "later only".
const char* supportPresenceName(SupportPresence presence);

// One row of the comparison: a plan support measured by either run. The
// values of a run that did not measure it are NaN, and so is a change
// without both values.
struct SupportChange
{
    std::string support;
    double km = 0.0;
    double staggerEarlier = 0.0;
    double staggerLater = 0.0;
    double staggerChange = 0.0; // later - earlier
    double heightEarlier = 0.0;
    double heightLater = 0.0;
    double heightChange = 0.0;
    SupportPresence presence = SupportPresence::both;
};

// A support whose value changed by more than its limit.
enum class ChangeKind
{
    stagger_change,
    height_change,
};

// "stagger_change", "height_change".
const char* changeKindName(ChangeKind kind);

struct ChangeFinding
{
    ChangeKind kind = ChangeKind::stagger_change;
    std::string support;      // the support whose value changed (the finding's support before)
    std::string supportAfter; // the next plan support along the line; "" at the last one
    double km = 0.0;          // the support's km in the plan
    double change = 0.0;      // later - earlier
    double limit = 0.0;
};

struct SupportComparison
{
    // Every support measured by either run, in line order (the plan's km in
    // the direction of the later run; of the earlier one when the later run
    // holds fewer than two supports).
    std::vector<SupportChange> rows;
    // Whether the height was compared (both runs hold it).
    bool height = false;
    // The changes beyond the limits, in the rows' order (stagger before
    // height at one support).
    std::vector<ChangeFinding> findings;
};

// A comparison that cannot be made: the runs' supports do not belong to one
// plan, or a run names a support twice. what() names the run and the support.
class ComparisonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The two runs compared. A reading whose support name is empty (a turning
// point matched to no plan support) is left out. A support is measured by a
// run when its stagger is a number, or (when heights are compared) its
// height; a reading with neither still places the support in the line, for
// the findings' supports around. withHeight compares the heights too. Throws
// ComparisonError for a support named twice in a run, or one whose km
// differs between the runs by more than a millimetre (the runs were not
// made with the same plan), and ParameterError as checkChangeLimits.
SupportComparison compareSupports(std::span<const SupportReading> earlier, std::span<const SupportReading> later,
                                  bool withHeight, const ChangeLimits& limits = {});

// ---------------------------------------------------------------- findings

// The stretch of a run's finding in the plan's km (start and end in either
// order; NaN km where the run had no positions: such a finding overlaps
// nothing).
struct FindingStretch
{
    std::string kind;
    double startKm = 0.0;
    double endKm = 0.0;
};

enum class FindingChange
{
    added,   // "new": only in the later run
    gone,    // only in the earlier run
    still,   // in both: the same kind over overlapping stretches
};

// "new", "gone", "still".
const char* findingChangeName(FindingChange change);

struct FindingMatch
{
    std::vector<FindingChange> earlier; // one per earlier finding: gone or still
    std::vector<FindingChange> later;   // one per later finding: new or still
};

// Each finding of either run marked: still when the other run has a finding
// of the same kind whose stretch overlaps its own (ends touching count), else
// gone (earlier) or new (later). O(n log n) in the findings.
FindingMatch matchFindings(std::span<const FindingStretch> earlier, std::span<const FindingStretch> later);

} // namespace railmeas

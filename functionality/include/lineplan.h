#pragma once
// The line's own frame: its supports (masts) by name and km, with the design
// stagger and height at each, and a measuring run's supports matched to them
// through the odometer's drift.
//
// A plan is a CSV file with a header: `support` (the name on the mast, text),
// `km` (its position along the line), optional `stagger` and `height` (the
// design values in the recording's unit), any other columns kept as text.
// Supports come in line order: km all rising or all falling.
//
// A run's measured supports are the stagger's turning points. They are
// matched to the plan by their sequence: the lengths of the spans between
// them and the zigzag's sides, followed with a locally estimated odometer
// scale, so that a drift of several spans, a start error, supports hidden in
// dropouts, supports without a turning point and turning points of no
// support leave the rest in place. Matching is monotone along the run. The
// run's km are then corrected piecewise-linearly between matched supports.
//
// The design stagger is compared with the measured one as it is: a plan's
// stagger has the sign the recording gives the same side.
//
// Thread safety: the functions work only on their arguments; a LinePlan or
// KmCorrection may be read by many threads at once.

#include "findings.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

// ---------------------------------------------------------------- the plan

struct PlanSupport
{
    std::string name;                                             // "70/1"
    double km = 0.0;
    double stagger = std::numeric_limits<double>::quiet_NaN();    // design; NaN: not given
    double height = std::numeric_limits<double>::quiet_NaN();     // design; NaN: not given
    std::vector<std::string> extra;                               // one per LinePlan::extraColumns
};

struct LinePlan
{
    std::vector<PlanSupport> supports;    // in line order
    std::vector<std::string> extraColumns; // the header names of the other columns, in file order
    bool hasStagger = false;               // the file has a `stagger` column
    bool hasHeight = false;                // the file has a `height` column
    bool fallingKm = false;                // km fall in line order

    // 16 lower-case hex digits: the 64-bit FNV-1a of, for every support in
    // order, its name, km, design stagger and design height (numbers in the
    // shortest text that reads back to the same double, "" when not given),
    // each followed by a NUL byte. The same plan saved with other line ends,
    // quotes or extra columns has the same fingerprint.
    std::string fingerprint() const;
};

// A plan refused: what is wrong, naming the file's line (1 is the header)
// and, where known, the support.
class LinePlanError : public std::runtime_error
{
public:
    LinePlanError(std::size_t line, const std::string& message);
    // 0 for a fault of the whole file (cannot be read, no supports).
    std::size_t line() const { return m_line; }

private:
    std::size_t m_line;
};

// The plan in text; blanks around fields are ignored, a UTF-8 byte order mark
// and empty lines are skipped, an empty design field means no design value
// at that support. Throws LinePlanError for a missing `support` or `km`
// column, a column named twice, a row with another number of fields than the
// header, an empty name, a name given twice, a km that is not a finite
// number, a design value that is not one, supports not in line order (two at
// one km included), or no supports at all. The message starts with
// "line N" (and the support's name in quotes where there is one).
LinePlan parseLinePlan(std::string_view text);

// The same for a file; the message starts with the path.
LinePlan readLinePlanFile(const std::string& path);

// ---------------------------------------------------------------- the run

// A measured support: a turning point of the stagger.
struct MeasuredSupport
{
    std::size_t sample = 0;
    double km = 0.0;            // the run's own (odometer) km
    double stagger = 0.0;       // sign gives the side: < 0 left, > 0 right
    bool atDropoutEdge = false; // a turning point made by a gap's edge, not by a support
};

// A stretch of the run that was not measured (a dropout), in the run's km,
// its ends in either order.
struct UnmeasuredStretch
{
    double fromKm = 0.0;
    double toKm = 0.0;
};

struct MeasuredRun
{
    std::vector<MeasuredSupport> supports;      // in sample order
    std::vector<UnmeasuredStretch> unmeasured;
    double firstKm = 0.0;                       // the run's km at its first and last sample
    double lastKm = 0.0;
};

// The default bound of how far a measured support may lie from its plan
// support once the drift is corrected, in metres.
constexpr double DEFAULT_MATCH_DISTANCE_M = 10.0;

struct SupportMatchOptions
{
    double matchDistanceM = DEFAULT_MATCH_DISTANCE_M;
};

enum class SupportStatus
{
    matched, // a turning point matched to its plan support
    unseen,  // a plan support in a stretch that was not measured (or at the run's very ends)
    missing, // a plan support without a turning point where it was measured
    extra,   // a turning point that matches no support (a spike, a gap's edge)
};

// "matched", "unseen", "missing", "extra".
const char* supportStatusName(SupportStatus status);

constexpr std::size_t NO_INDEX = static_cast<std::size_t>(-1);

struct SupportRow
{
    SupportStatus status = SupportStatus::extra;
    std::size_t plan = NO_INDEX;     // index into LinePlan::supports; NO_INDEX on extra rows
    std::size_t measured = NO_INDEX; // index into MeasuredRun::supports; NO_INDEX on unseen/missing rows
    double recordedKm = 0.0;         // the run's km (where the support was expected on unseen/missing rows)
    double km = 0.0;                 // the plan's km (the corrected km on extra rows)
};

// The run's km mapped to the plan's: piecewise linear between matched
// supports, extended beyond the first and last by the scale of the matched
// supports nearest to them. Without matched supports it is the identity.
class KmCorrection
{
public:
    KmCorrection() = default;
    // runKm and planKm of the matched supports, in run order; runKm strictly
    // monotone, planKm too and in the same or the opposite sense throughout.
    KmCorrection(std::vector<double> runKm, std::vector<double> planKm);

    double planKm(double runKm) const;
    double runKm(double planKm) const;
    // planKm of every run km of a run's samples (monotone, in the run's
    // order), in one sweep: the same doubles as planKm of each.
    std::vector<double> planKmAlong(const TrackPositions& positions, std::size_t samples) const;
    bool identity() const { return m_run.empty(); }
    // The run km and plan km it was made from (for keeping it: the same
    // lists give the same correction).
    const std::vector<double>& runKnots() const { return m_run; }
    const std::vector<double>& planKnots() const { return m_plan; }

private:
    static double through(const std::vector<double>& from, const std::vector<double>& to, double slopeFirst,
                          double slopeLast, double x);
    // through() with k, the first knot past x in from's order, known.
    static double throughAt(const std::vector<double>& from, const std::vector<double>& to, double slopeFirst,
                            double slopeLast, double x, std::size_t k);
    std::vector<double> m_run;
    std::vector<double> m_plan;
    double m_scaleFirst = 1.0; // d planKm / d runKm before the first and after the last matched support
    double m_scaleLast = 1.0;
};

struct SupportMatch
{
    // One row per plan support the run covers and per turning point not
    // matched, in run order.
    std::vector<SupportRow> rows;
    std::size_t matched = 0;
    std::size_t unseen = 0;
    std::size_t missing = 0;
    std::size_t extra = 0;
    // Whether the plan and the run belong together: at least 3 supports
    // matched and at least half of the evidence (matched, missing, extra
    // turning points not at a gap's edge) matched. A run against another
    // line's plan, or the other track's, is not.
    bool belongs = false;
    // The largest |plan km - run km| at a matched support, in metres; 0
    // without any.
    double largestCorrectionM = 0.0;
    KmCorrection correction;
};

// Throws std::invalid_argument for a match distance that is not a positive
// finite number of metres.
void checkSupportMatchOptions(const SupportMatchOptions& options);

// Matches the run's supports to the plan. Plan supports are listed only
// where the run covers them. Throws as checkSupportMatchOptions, and
// std::invalid_argument for run km that are not finite.
SupportMatch matchSupports(const LinePlan& plan, const MeasuredRun& run,
                           const SupportMatchOptions& options = {});

// The plan support at or before km in the plan's line order (the last whose
// km is not past km): NO_INDEX before the first. The next one is the
// support after it (NO_INDEX past the last).
std::size_t planSupportAtOrBefore(const LinePlan& plan, double km);

// ---------------------------------------------------------------- findings along the plan

// What placing a run's findings on the plan adds: the design findings'
// tolerances (none looked for unless given) and the matching's options.
struct LineFindingOptions
{
    SupportMatchOptions match;
    std::optional<double> designStaggerTolerance; // finding `stagger_design`
    std::optional<double> designHeightTolerance;  // finding `height_design` (needs heights)
    bool missingSupports = true;                  // finding `support_missing`
};

// Throws std::invalid_argument naming the tolerance ("design_stagger_tolerance:
// must be a finite number of at least 0") and as checkSupportMatchOptions.
void checkLineFindingOptions(const LineFindingOptions& options);

// One row of the supports file along the plan. Numbers are NaN where there
// is none: the measured values on unseen and missing rows, the design where
// the plan has none, the deviations unless both are known, the heights
// without a height channel.
struct LineSupport
{
    SupportRow row;           // status, plan and measured indices, recorded and plan km
    std::size_t sample = 0;   // the turning point's, or the sample nearest to where the support was expected
    double spanM = 0.0;       // plan metres from the previous plan support listed; NaN on the first and on extra rows
    double stagger = 0.0;
    double designStagger = 0.0;
    double staggerDeviation = 0.0;
    double height = 0.0;      // the filtered height at the sample
    double designHeight = 0.0;
    double heightDeviation = 0.0;
};

struct LineFindings
{
    SupportMatch match;
    // Whether the findings were placed on the plan: only when the plan
    // belongs to the run. A plan that does not keeps the run's km, no
    // support is taken for matched (every turning point an extra row), and
    // no design or missing finding is made.
    bool placed = false;
    std::vector<LineSupport> supports; // in run order
    // Per row of the findings (after placing): the plan supports at or
    // before its start and after that one, in line order (NO_INDEX: none).
    std::vector<std::size_t> supportBefore;
    std::vector<std::size_t> supportAfter;
};

// Places a stagger run's findings on the plan: matches findings.supports
// (the turning points, those at a dropout's edge included) to the plan, the
// stretches not measured taken from measured (one flag per sample, empty:
// every sample measured); finds the rows again on the plan's km (filtered,
// limits and turningPoints: those findings was made from, with positions),
// so that every km, every length and every length tested against a limit
// (a span against the span limit, a dropout against the dropout length) is
// the plan's, by the rule of TrackPositions::extentMetres on the corrected
// km of each sample, and a span between two matched supports is the plan's
// distance between them; a gradient keeps its pairs and peak as the run
// found them, its km and length the plan's. Then adds a `stagger_design`
// finding at each matched support whose stagger departs from the design by
// more than the tolerance, a `height_design` one for the height (heights:
// the filtered height channel of the same run, one value per sample, or
// empty), and a `support_missing` one at each missing support, each one
// sample long at the support, in their place among the rows; and gives each
// row its supports. findings.supports are left as given, their km the
// run's, but for the track not measured before each (unmeasuredM), in the
// plan's metres where they are the turning points given.
// A plan that does not belong to the run leaves the rows as they are.
// measured and heights, when given, hold one value per sample of filtered.
// Needs positions. Throws std::invalid_argument for options that cannot
// work, positions missing, or lists of another length.
LineFindings placeFindingsOnPlan(const LinePlan& plan, Findings& findings, std::span<const double> filtered,
                                 const FindingLimits& limits, std::span<const TurningPoint> turningPoints,
                                 const TrackPositions& positions, std::span<const std::uint8_t> measured,
                                 std::span<const double> heights, const LineFindingOptions& options,
                                 const std::string& unit);

// ---------------------------------------------------------------- file rows along the plan

// The supports file's header along a plan: the supports file's own columns
// (SUPPORTS_HEADER), then
// "support,recorded_km,status,design_stagger,stagger_deviation,height,design_height,height_deviation,line_plan",
// then the plan's extra columns.
std::string lineSupportsHeader(const LinePlan& plan);

// One row without its line end: km in the plan's frame, the turning point's
// own columns from supports (findings.supports, indexed by row.measured),
// numbers rounded for people (km and spans to the millimetre, a stagger as
// its sample reads, heights and deviations in digits), texts quoted where
// they hold a separator or a quote.
void appendLineSupportRow(std::string& out, const LinePlan& plan, const std::string& fingerprint,
                          const LineSupport& support, const std::vector<Support>& supports, ValueDigits digits = {});

// The findings file's header along a plan: FINDINGS_HEADER, then
// "support_before,support_after".
std::string lineFindingsHeader();
// The two columns a finding's row gains (",before,after"), names quoted as above.
void appendFindingSupports(std::string& out, const LinePlan& plan, std::size_t before, std::size_t after);

} // namespace railmeas

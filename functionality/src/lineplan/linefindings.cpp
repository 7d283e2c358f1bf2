// A stagger run's findings placed on its line plan: the plan's km, the
// design findings, and the supports around every finding.

#include "lineplan.h"

#include "valuetext.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace railmeas {

namespace {

// Stands for "no value" throughout: appendValue writes it as an empty field, and a comparison with
// it is false, so it raises no finding.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A tolerance that is not set passes, as does 0. NaN and infinity fail the isfinite test and are
// refused with the option's name in the message.
void checkTolerance(const std::optional<double>& tolerance, const char* name)
{
    if (tolerance && !(std::isfinite(*tolerance) && *tolerance >= 0))
        throw std::invalid_argument(std::string(name) + ": must be a finite number of at least 0");
}

// The sample nearest to a run km.
std::size_t nearestSample(const TrackPositions& positions, std::size_t samples, double km)
{
    // Without this, samples - 1 below would wrap round to a huge index.
    if (samples == 0)
        return 0;
    // Evenly spaced samples need no search. With a spacing of 0.25 m and the first sample at km
    // 12.000, km 12.010 lies 10 m along and gives sample 40. The absolute difference serves rising
    // and falling km alike, and a km beyond the end gives the last sample.
    if (!positions.isPerSample()) {
        const double along = std::fabs(km - positions.km(0)) * 1000.0 / positions.spacingMetres();
        return std::min(samples - 1, static_cast<std::size_t>(std::llround(std::max(0.0, along))));
    }
    // Per-sample positions never turn back: a search in their direction.
    const bool falling = positions.km(samples - 1) < positions.km(0);
    // Narrows down to the first sample at or past km. hi starts at the last sample, so a km beyond
    // the end stops there.
    std::size_t lo = 0, hi = samples - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const bool before = falling ? positions.km(mid) > km : positions.km(mid) < km;
        if (before)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The sample before may lie nearer than the one found; at equal distance the earlier one is
    // taken.
    if (lo > 0 && std::fabs(positions.km(lo - 1) - km) <= std::fabs(positions.km(lo) - km))
        return lo - 1;
    return lo;
}

// A finding without a peak position keeps its NaN instead of being looked up among the
// correction's pairs.
double planKmOf(const KmCorrection& correction, double km)
{
    return std::isnan(km) ? NaN : correction.planKm(km);
}

} // namespace

// Throws std::invalid_argument at the first option that fails. placeFindingsOnPlan calls it too,
// so calling it beforehand only brings the error earlier.
void checkLineFindingOptions(const LineFindingOptions& options)
{
    checkSupportMatchOptions(options.match);
    checkTolerance(options.designStaggerTolerance, "design_stagger_tolerance");
    checkTolerance(options.designHeightTolerance, "design_height_tolerance");
}

// Works on findings in place: when the run fits the plan its rows are replaced, and in either case
// design findings may be added and the rows sorted. The returned supportBefore and supportAfter
// run parallel to the sorted findings.rows, and the measured index of a support row counts into
// findings.supports, so neither list may be reordered afterwards on its own.
LineFindings placeFindingsOnPlan(const LinePlan& plan, Findings& findings, std::span<const double> filtered,
                                 const FindingLimits& limits, std::span<const TurningPoint> turningPoints,
                                 const TrackPositions& positions, std::span<const std::uint8_t> measured,
                                 std::span<const double> heights, const LineFindingOptions& options,
                                 const std::string& unit)
{
    const std::size_t samples = filtered.size();
    // The checks and the matching come before the first change to findings, so input refused there
    // leaves it as it was.
    checkLineFindingOptions(options);
    if (!positions.known())
        throw std::invalid_argument("placeFindingsOnPlan: the run needs positions along the track");
    if (positions.isPerSample() && positions.size() != samples)
        throw std::invalid_argument("placeFindingsOnPlan: not one position per sample");
    // Empty spans are allowed and mean that there are no flags or no heights.
    if ((!measured.empty() && measured.size() != samples) || (!heights.empty() && heights.size() != samples))
        throw std::invalid_argument("placeFindingsOnPlan: the measured flags and heights must be one per sample");
    if (samples == 0)
        throw std::invalid_argument("placeFindingsOnPlan: a run without samples");

    MeasuredRun run;
    run.firstKm = positions.km(0);
    run.lastKm = positions.km(samples - 1);
    // Copied in the same order, so that index k means the same turning point here, in
    // findings.supports and in the rows' measured field.
    for (const Support& s : findings.supports)
        run.supports.push_back({s.sample, s.km, s.stagger, s.atDropoutEdge});
    // Each run of zero flags becomes one stretch from its first to its last sample. Flags 1 0 0 1
    // give i = 1 and j = 2, so the stretch goes from km(1) to km(2) and the loop goes on at sample
    // 3. A single zero flag gives a stretch whose two ends are equal.
    for (std::size_t i = 0; i < measured.size();) {
        if (measured[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < measured.size() && !measured[j + 1])
            ++j;
        run.unmeasured.push_back({positions.km(i), positions.km(j)});
        i = j + 1;
    }

    LineFindings line;
    line.match = matchSupports(plan, run, options.match);
    line.placed = line.match.belongs;
    if (!line.placed) {
        // Not forced onto a plan of another line: the turning points as
        // they are, the km the run's own.
        line.match.rows.clear();
        // The matcher's rows are replaced, but its counts in line.match stay as it found them.
        for (std::size_t k = 0; k < run.supports.size(); ++k) {
            SupportRow row;
            row.measured = k;
            row.recordedKm = row.km = run.supports[k].km;
            line.match.rows.push_back(row);
        }
        // A correction without pairs hands each km back unchanged.
        line.match.correction = KmCorrection();
    }
    const KmCorrection& correction = line.match.correction;

    // The supports file's rows.
    double previousPlanKm = NaN;
    for (const SupportRow& row : line.match.rows) {
        LineSupport s;
        s.row = row;
        const bool turned = row.measured != NO_INDEX;
        // A plan support without a turning point has as recordedKm the place where the run's own
        // km would show it, so the search uses the run's positions and not the corrected ones.
        s.sample = turned ? run.supports[row.measured].sample : nearestSample(positions, samples, row.recordedKm);
        s.stagger = turned ? run.supports[row.measured].stagger : NaN;
        const PlanSupport* p = row.plan != NO_INDEX ? &plan.supports[row.plan] : nullptr;
        s.designStagger = p ? p->stagger : NaN;
        s.designHeight = p ? p->height : NaN;
        const bool matched = row.status == SupportStatus::matched;
        // Measured minus design: 180 against a design of 200 gives -20. A support without a design
        // value gives NaN here.
        s.staggerDeviation = matched ? s.stagger - s.designStagger : NaN;
        // An unseen support gets no height, as it lies where the run did not measure or close to
        // the run's ends. A missing one does get the height at its nearest sample.
        const bool heightSeen = !heights.empty() && row.status != SupportStatus::unseen;
        s.height = heightSeen ? heights[s.sample] : NaN;
        s.heightDeviation = p ? s.height - s.designHeight : NaN;
        if (p) {
            // The span runs from the plan support in the row before, whatever its status, and
            // extra turning points between them are passed over. With supports at km 10.000 and
            // 10.060 and an extra between, the second support's span is 60 m. The first plan
            // support has none.
            s.spanM = std::isnan(previousPlanKm) ? NaN : std::fabs(row.km - previousPlanKm) * 1000.0;
            previousPlanKm = row.km;
        } else {
            s.spanM = NaN;
        }
        line.supports.push_back(s);
    }

    // The rows found again on the plan's km: each sample at its corrected
    // km, so that lengths, and the lengths held against the span limit and
    // the dropout length, are the plan's metres by the one length rule.
    // A gradient keeps the run's pairs (its base is the run's), placed on
    // the plan's km.
    TrackPositions along = positions;
    // Without a placing, along stays the run's own positions, and the code below uses it the same
    // way in both cases.
    if (line.placed) {
        along = TrackPositions::perSample(correction.planKmAlong(positions, samples));
        // The gradient limits are taken out so that the second search yields no gradient rows
        // beside the ones carried over.
        FindingLimits withoutGradient = limits;
        withoutGradient.gradientLimit.reset();
        withoutGradient.gradientBase.reset();
        std::vector<Finding> gradients;
        // Has to run before findings.rows is replaced below, since the gradient rows are moved out
        // of it.
        for (Finding& f : findings.rows) {
            if (f.kind != FindingKind::gradient)
                continue;
            f.startKm = along.km(f.firstSample);
            f.endKm = along.km(f.lastSample);
            f.peakKm = planKmOf(correction, f.peakKm);
            f.lengthM = along.extentMetres(f.firstSample, f.lastSample);
            gradients.push_back(std::move(f));
        }
        Findings again = findFindings(filtered, withoutGradient, along, unit, turningPoints, measured);
        // Only the rows are taken over. findings.supports keeps the run's km, and of its fields
        // only unmeasuredM is updated.
        findings.rows = std::move(again.rows);
        // The track not measured in each span, in the plan's metres too,
        // where the supports are this run's own turning points.
        if (again.supports.size() == findings.supports.size())
            for (std::size_t k = 0; k < again.supports.size(); ++k)
                if (again.supports[k].sample == findings.supports[k].sample)
                    findings.supports[k].unmeasuredM = again.supports[k].unmeasuredM;
        // Put at the end for now; the sort below brings them into place.
        findings.rows.insert(findings.rows.end(), std::make_move_iterator(gradients.begin()),
                             std::make_move_iterator(gradients.end()));
    }
    // Adds a finding that covers the single sample of a support, at the support's km. It reads
    // along by reference, so it may be used only once along has its final positions.
    const auto atSupport = [&](FindingKind kind, const LineSupport& s, double peak, double limit,
                               const std::string& rowUnit) {
        Finding f;
        f.kind = kind;
        f.firstSample = f.lastSample = s.sample;
        f.startKm = f.endKm = f.peakKm = s.row.km;
        f.lengthM = along.extentMetres(s.sample, s.sample);
        f.peak = peak;
        f.limit = limit;
        f.unit = rowUnit;
        // A missing support has no measured value, hence no place of a peak either.
        if (std::isnan(peak))
            f.peakKm = NaN;
        findings.rows.push_back(f);
    };
    for (const LineSupport& s : line.supports) {
        if (s.row.status == SupportStatus::matched) {
            // Strictly greater: a deviation of exactly the tolerance is no finding, and neither is
            // a NaN one, from a support without a design value.
            if (options.designStaggerTolerance && std::fabs(s.staggerDeviation) > *options.designStaggerTolerance)
                atSupport(FindingKind::stagger_design, s, s.stagger, *options.designStaggerTolerance, unit);
            if (options.designHeightTolerance && std::fabs(s.heightDeviation) > *options.designHeightTolerance)
                atSupport(FindingKind::height_design, s, s.height, *options.designHeightTolerance, unit);
        } else if (s.row.status == SupportStatus::missing && options.missingSupports) {
            atSupport(FindingKind::support_missing, s, NaN, NaN, "");
        }
    }
    // Rows that start at one sample follow the order in which FindingKind declares its kinds, so
    // reordering that enum reorders the rows. Rows equal in both keep their order.
    std::stable_sort(findings.rows.begin(), findings.rows.end(), [](const Finding& a, const Finding& b) {
        if (a.firstSample != b.firstSample)
            return a.firstSample < b.firstSample;
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    // Runs after the sort, since entry i of both lists belongs to findings.rows[i].
    for (const Finding& f : findings.rows) {
        if (!line.placed) {
            line.supportBefore.push_back(NO_INDEX);
            line.supportAfter.push_back(NO_INDEX);
            continue;
        }
        // Only the finding's start counts, not its end. With supports at km 10.000 and 10.060, a
        // start at 10.030 gives before 0 and after 1; a start at 10.060 gives before 1 and no
        // support after.
        const std::size_t before = std::isnan(f.startKm) ? NO_INDEX : planSupportAtOrBefore(plan, f.startKm);
        const std::size_t after = before == NO_INDEX ? 0 : before + 1;
        line.supportBefore.push_back(before);
        line.supportAfter.push_back(after < plan.supports.size() ? after : NO_INDEX);
    }
    return line;
}

// ---------------------------------------------------------------- file rows

namespace {

// Writes the comma first, so it cannot write a row's first field. Text with a comma, quote or line
// break is put in quotes and its own quotes are doubled: a"b becomes "a""b".
void appendText(std::string& out, const std::string& text)
{
    out += ',';
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// NaN leaves just the comma, which keeps the following fields in their columns.
void appendValue(std::string& out, double value)
{
    out += ',';
    if (!std::isnan(value)) {
        char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
        out.append(text, formatShortestValue(text, value));
    }
}

} // namespace

// The columns here and the fields in appendLineSupportRow must stay in the same order. The plan's
// extra columns come last, in the plan's order.
std::string lineSupportsHeader(const LinePlan& plan)
{
    std::string header = std::string(SUPPORTS_HEADER) +
                         ",support,recorded_km,status,design_stagger,stagger_deviation,height,design_height,"
                         "height_deviation,line_plan";
    for (const std::string& column : plan.extraColumns)
        appendText(header, column);
    return header;
}

// supports must be the list that row.measured counts into; an index outside it throws
// std::out_of_range. No line end is written.
void appendLineSupportRow(std::string& out, const LinePlan& plan, const std::string& fingerprint,
                          const LineSupport& s, const std::vector<Support>& supports, ValueDigits digits)
{
    const SupportRow& row = s.row;
    const Support* turning = row.measured != NO_INDEX ? &supports.at(row.measured) : nullptr;
    const PlanSupport* p = row.plan != NO_INDEX ? &plan.supports.at(row.plan) : nullptr;
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    // The first field, and so the one written without a comma before it.
    out.append(text, formatShortestValue(text, kmRounded(row.km)));
    appendValue(out, sampleValueRounded(s.stagger));
    out += ',';
    if (turning)
        out += turning->side;
    appendValue(out, metresRounded(s.spanM));
    appendValue(out, turning ? metresRounded(turning->unmeasuredM) : NaN);
    out += ',';
    if (turning)
        out += turningPointName(*turning);
    appendText(out, p ? p->name : std::string());
    appendValue(out, kmRounded(row.recordedKm));
    out += ',';
    // A row without a plan support is written as extra whatever its status says, which covers the
    // rows of a run that was not placed.
    out += p ? supportStatusName(row.status) : supportStatusName(SupportStatus::extra);
    appendValue(out, s.designStagger);
    appendValue(out, computedRounded(s.staggerDeviation, digits));
    appendValue(out, computedRounded(s.height, digits));
    appendValue(out, s.designHeight);
    appendValue(out, computedRounded(s.heightDeviation, digits));
    out += ',';
    out += fingerprint;
    // Empty fields are written for a turning point without a plan support, so that each row has as
    // many fields as the header.
    for (std::size_t c = 0; c < plan.extraColumns.size(); ++c)
        appendText(out, p ? p->extra.at(c) : std::string());
}

// The two added columns are filled by appendFindingSupports, in this order.
std::string lineFindingsHeader()
{
    return std::string(FINDINGS_HEADER) + ",support_before,support_after";
}

// Takes one finding's entries of supportBefore and supportAfter; NO_INDEX becomes an empty field.
void appendFindingSupports(std::string& out, const LinePlan& plan, std::size_t before, std::size_t after)
{
    appendText(out, before != NO_INDEX ? plan.supports.at(before).name : std::string());
    appendText(out, after != NO_INDEX ? plan.supports.at(after).name : std::string());
}

} // namespace railmeas

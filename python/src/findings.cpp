// Findings of a filtered channel as columns, for the package to turn into a
// pandas DataFrame: the library's run finder over a whole numpy array, with
// the GIL released; the samples measured from the raw ones (or a mask), and
// supports and spans from the stagger's turning points. The numbers are the
// files' (rounded for people). A rejected parameter is a ValueError naming
// the Python argument.

#include "arrays.h"
#include "bindings.h"

#include "channelreason.h"
#include "findings.h"
#include "lineplan.h"
#include "printabletext.h"
#include "valuetext.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// The columns; kind and unit as codes into the short lists of their texts
// (turned into strings by the package in one step).
py::dict findingColumns(const Findings& findings, ValueDigits digits)
{
    // The columns are sized up front and written by index, so entry i of each one belongs to
    // finding i.
    const std::size_t n = findings.rows.size();
    std::vector<std::int64_t> first(n), last(n);
    std::vector<std::int8_t> kind(n), unit(n);
    std::vector<double> startKm(n), endKm(n), lengthM(n), peak(n), peakKm(n), limit(n);
    // The distinct units in the order they first appear; the unit column holds positions in this
    // list.
    std::vector<std::string> units;
    for (std::size_t i = 0; i < n; ++i) {
        // Rounding happens once, on a copy. The columns below read f, so values and limits agree
        // with one another, while the findings themselves keep their full precision.
        const Finding f = findingForPeople(findings.rows[i], digits);
        kind[i] = static_cast<std::int8_t>(f.kind);
        // A linear search is enough for a short list. Rows with units a, b, a give the list [a, b]
        // and the codes 0, 1, 0.
        auto known = std::find(units.begin(), units.end(), f.unit);
        if (known == units.end())
            known = units.insert(units.end(), f.unit);
        // known is valid in both cases: insert returns an iterator into the vector as it is after
        // growing, where the old end() could point to freed memory.
        unit[i] = static_cast<std::int8_t>(known - units.begin());
        first[i] = static_cast<std::int64_t>(f.firstSample);
        last[i] = static_cast<std::int64_t>(f.lastSample);
        startKm[i] = f.startKm;
        endKm[i] = f.endKm;
        lengthM[i] = f.lengthM;
        peak[i] = f.peak;
        peakKm[i] = f.peakKm;
        limit[i] = f.limit;
    }
    py::list kinds;
    // The list runs from 0 through support_missing, so a kind's code is its index here. This needs
    // support_missing to stay the last kind and the values to have no gaps: a kind added after it
    // would get a code without a name.
    for (int k = 0; k <= static_cast<int>(FindingKind::support_missing); ++k)
        kinds.append(py::str(findingKindName(static_cast<FindingKind>(k))));
    py::dict columns;
    columns["kind"] = ownedArray(std::move(kind));
    columns["kinds"] = kinds;
    columns["first_sample"] = ownedArray(std::move(first));
    columns["last_sample"] = ownedArray(std::move(last));
    columns["start_km"] = ownedArray(std::move(startKm));
    columns["end_km"] = ownedArray(std::move(endKm));
    columns["length_m"] = ownedArray(std::move(lengthM));
    columns["peak"] = ownedArray(std::move(peak));
    columns["peak_km"] = ownedArray(std::move(peakKm));
    columns["limit"] = ownedArray(std::move(limit));
    columns["unit"] = ownedArray(std::move(unit));
    columns["units"] = py::cast(units);
    return columns;
}

// The supports as columns, rounded for people like the findings. The side and the turning point's
// name go out as plain lists of strings, not as codes.
py::dict supportColumns(const Findings& findings)
{
    const std::size_t n = findings.supports.size();
    std::vector<std::int64_t> sample(n);
    std::vector<double> km(n), stagger(n), span(n), unmeasured(n);
    py::list side, point;
    for (std::size_t i = 0; i < n; ++i) {
        const Support s = supportForPeople(findings.supports[i]);
        sample[i] = static_cast<std::int64_t>(s.sample);
        km[i] = s.km;
        stagger[i] = s.stagger;
        span[i] = s.spanM;
        unmeasured[i] = s.unmeasuredM;
        side.append(py::str(s.side));
        point.append(py::str(turningPointName(s)));
    }
    py::dict columns;
    columns["sample"] = ownedArray(std::move(sample));
    columns["km"] = ownedArray(std::move(km));
    columns["stagger"] = ownedArray(std::move(stagger));
    columns["side"] = side;
    columns["span_m"] = ownedArray(std::move(span));
    columns["unmeasured_m"] = ownedArray(std::move(unmeasured));
    columns["turning_point"] = point;
    return columns;
}

// The measured flags of raw under [low, high], or of the mask given; empty
// when neither is.
std::vector<std::uint8_t> measuredFlags(py::object raw, py::object mask, std::optional<double> low,
                                        std::optional<double> high, std::size_t samples, bool allowOutOfRange)
{
    // Both arguments would define the same flags, so giving both is refused rather than ranked.
    if (!raw.is_none() && !mask.is_none())
        throw std::invalid_argument("measured: give raw or measured, not both");
    std::vector<std::uint8_t> flags;
    if (!mask.is_none()) {
        // With forcecast, numbers are accepted too, any nonzero one counting as true. ensure gives
        // an empty handle instead of throwing when the conversion fails, so that is tested before
        // ndim is read.
        const auto array = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
        if (!array || array.ndim() != 1)
            throw std::invalid_argument("measured: must be a one-dimensional array of booleans");
        flags.assign(array.data(), array.data() + array.size());
    } else if (!raw.is_none()) {
        if (!low || !high)
            throw std::invalid_argument("raw: needs the range check's bounds (the channel's)");
        const auto values = doubleArray(raw, "raw", 1);
        flags = measuredSamples(std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
                                ValueRangeSpecs{*low, *high});
        std::size_t refused = 0;
        // A refused sample has a value but no flag; a dropout is NaN and does not count. Raw
        // values 5, NaN, 900 under [0, 100] have one refused sample, not two.
        for (py::ssize_t i = 0; i < values.size(); ++i)
            refused += !flags[static_cast<std::size_t>(i)] && !std::isnan(values.data()[i]);
        // Only this refusal can be waived. The bounds and the length are required in any case.
        if (!allowOutOfRange)
            if (const std::string reason =
                    outOfRangeReason({flags.size(), refused, 0}, ValueRangeSpecs{*low, *high},
                                     "a channel of the other kind", "another unit", "allow_out_of_range=True");
                !reason.empty())
                throw std::invalid_argument("raw: " + reason);
    } else {
        // With neither source the flags stay empty, which the caller passes on as it is. Returning
        // here also skips the length check, which an empty list would fail.
        return flags;
    }
    // One check for both sources. The flags are matched to filtered by index, so a different
    // length would mean that they describe other samples.
    if (flags.size() != samples)
        throw std::invalid_argument((raw.is_none() ? std::string("measured: has ") : std::string("raw: has ")) +
                                    std::to_string(flags.size()) + " samples, filtered " + std::to_string(samples) +
                                    ": one per sample is needed");
    return flags;
}

// A plan given as CSV text: LinePlanError as ValueError naming it.
LinePlan parsePlanArgument(const std::string& text)
{
    // pybind11 turns std::invalid_argument into a ValueError, so the plan's own exception type
    // needs no translator. Both users of a plan, findings and matchSupportsColumns, parse it
    // through here.
    try {
        return parseLinePlan(text);
    } catch (const LinePlanError& e) {
        throw std::invalid_argument(std::string("plan: ") + e.what() + " (line 1 is the header)");
    }
}

// Declared ahead because findings calls it before its definition further down.
std::string lineSupportsText(const LinePlan& plan, const std::vector<LineSupport>& rows,
                             const std::vector<Support>& supports, ValueDigits digits);

// Turns the Python arguments into C++ values while it holds the GIL, searches with the GIL
// released, then takes one of two ways out. Without a plan it returns the findings and their
// supports as columns; with one it places the findings along the plan and returns the neighbouring
// supports' names and the supports file's text.
py::dict findings(py::handle filtered, py::object raw, py::object measured, std::optional<double> validLow,
                  std::optional<double> validHigh, bool allowOutOfRange, py::object turningIndex,
                  py::object turningValue, std::optional<double> staggerLimit, std::optional<double> heightMin,
                  std::optional<double> heightMax, std::optional<double> gradientLimit,
                  std::optional<double> gradientBase, std::optional<double> dropoutLength,
                  std::optional<double> spanLimit, std::optional<double> sampleSpacing,
                  std::optional<double> startKm, bool decreasingKm, py::object positions, const std::string& unit,
                  int digits, std::optional<std::string> planText, std::optional<double> matchDistance,
                  std::optional<double> designStaggerTolerance, std::optional<double> designHeightTolerance,
                  py::object heights)
{
    if (const std::string problem = unitProblem(unit); !problem.empty())
        badValue("unit", problem);
    // This array owns or refers to the memory behind the spans made below, so it must live until
    // the last search has ended.
    const auto values = doubleArray(filtered, "filtered", 1);
    const std::vector<std::uint8_t> flags = measuredFlags(raw, measured, validLow, validHigh,
                                                          static_cast<std::size_t>(values.size()), allowOutOfRange);
    std::vector<TurningPoint> points;
    if (!turningIndex.is_none()) {
        const auto index = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(turningIndex);
        const auto value = doubleArray(turningValue, "turning_points", 1);
        if (!index || index.ndim() != 1 || index.size() != value.size())
            throw std::invalid_argument("turning_points: must be the (index, value) array of filter_stagger");
        for (py::ssize_t i = 0; i < index.size(); ++i) {
            const std::int64_t at = index.data()[i];
            // Each index must lie inside filtered and be greater than the one before: 3, 8, 5 is
            // refused at 5, and 3, 3 at the second 3. The test for negatives also has to precede
            // the cast to size_t, which would turn -1 into a huge index.
            if (at < 0 || at >= values.size() || (i > 0 && at <= index.data()[i - 1]))
                throw std::invalid_argument("turning_points: index " + std::to_string(at) +
                                            " is not a sample of filtered after the one before it");
            // The array from Python carries only index and value, so every point gets Minimum as a
            // filler. The kind of these points says nothing about the signal.
            points.push_back({static_cast<std::size_t>(at), value.data()[i], Minimum});
        }
    }
    // Optional, so that an empty positions array stays distinct from none given.
    std::optional<std::vector<double>> km;
    if (!positions.is_none()) {
        const auto array = doubleArray(positions, "positions", 1);
        km.emplace(array.data(), array.data() + array.size());
    }
    const TrackPositions track = TrackPositions::fromParameters(sampleSpacing, startKm, decreasingKm, std::move(km));
    FindingLimits limits;
    limits.staggerLimit = staggerLimit;
    limits.heightMin = heightMin;
    limits.heightMax = heightMax;
    limits.gradientLimit = gradientLimit;
    limits.gradientBase = gradientBase;
    limits.dropoutLength = dropoutLength;
    limits.spanLimit = spanLimit;
    // Runs after the caller's limits are stored and the track is known, as it takes both. The same
    // completed limits later go to placeFindingsOnPlan, so both steps judge by equal values.
    applyFindingDefaults(limits, track);
    Findings found;
    {
        py::gil_scoped_release released;
        // If this throws, leaving the block takes the GIL back before pybind11 makes a Python
        // exception of it.
        found = findFindings(std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
                             limits, track, unit, points, flags);
    }
    // The match distance, the design tolerances and the heights are read only past this point, so
    // they have no effect without a plan. The supports are returned as columns only on this path;
    // along a plan they come as text.
    if (!planText) {
        py::dict columns = findingColumns(found, ValueDigits{digits});
        columns["supports"] = supportColumns(found);
        return columns;
    }
    // Along the plan: the rows in the plan's km with the supports around
    // them, and the supports file's text.
    if (turningIndex.is_none())
        throw std::invalid_argument("plan: needs turning_points, the supports matched to the plan's");
    // The plan's supports are matched by their km, which a track without positions cannot give.
    if (!track.known())
        throw std::invalid_argument("plan: needs positions (sample_spacing or positions)");
    const LinePlan plan = parsePlanArgument(*planText);
    LineFindingOptions options;
    options.match.matchDistanceM = matchDistance.value_or(DEFAULT_MATCH_DISTANCE_M);
    // Left optional, so that a tolerance not given stays distinct from a tolerance of zero.
    options.designStaggerTolerance = designStaggerTolerance;
    options.designHeightTolerance = designHeightTolerance;
    std::vector<double> heightValues;
    if (!heights.is_none()) {
        const auto array = doubleArray(heights, "heights", 1);
        heightValues.assign(array.data(), array.data() + array.size());
        // Heights are matched to filtered sample by sample, so both must come from one run and
        // have equal length.
        if (heightValues.size() != static_cast<std::size_t>(values.size()))
            throw std::invalid_argument("heights: has " + std::to_string(heightValues.size()) + " samples, filtered " +
                                        std::to_string(values.size()) + ": one per sample of the same run is needed");
    } else if (designHeightTolerance) {
        // A height tolerance has nothing to compare without heights. The reverse is allowed:
        // heights may come without a tolerance.
        throw std::invalid_argument("design_height_tolerance: needs heights, the filtered height of the same run");
    }
    // Declared outside the try block because the columns are built from it after the block.
    LineFindings line;
    try {
        py::gil_scoped_release released;
        line = placeFindingsOnPlan(plan, found,
                                   std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
                                   limits, points, track, flags, heightValues, options, unit);
    } catch (const std::invalid_argument& e) {
        // Rethrown as the plain base type with its message kept, so an exception derived from it
        // also reaches Python as a ValueError. The GIL is already held here, since unwinding has
        // ended the release.
        throw std::invalid_argument(e.what());
    }
    // Built only after placeFindingsOnPlan, so that the columns show the rows as that call leaves
    // them.
    py::dict columns = findingColumns(found, ValueDigits{digits});
    py::list before, after;
    // supportBefore and supportAfter run parallel to the rows and hold indices into the plan's
    // supports. NO_INDEX means there is no support on that side and must be tested before
    // indexing; it becomes an empty string.
    for (std::size_t k = 0; k < found.rows.size(); ++k) {
        before.append(line.supportBefore[k] == NO_INDEX ? py::str("") : py::str(plan.supports[line.supportBefore[k]].name));
        after.append(line.supportAfter[k] == NO_INDEX ? py::str("") : py::str(plan.supports[line.supportAfter[k]].name));
    }
    columns["support_before"] = before;
    columns["support_after"] = after;
    columns["supports_text"] = py::str(lineSupportsText(plan, line.supports, found.supports, ValueDigits{digits}));
    // Whether the findings could be placed is returned as a flag, so the caller decides what to do
    // with a plan that does not fit.
    columns["line_plan_fits"] = py::bool_(line.placed);
    return columns;
}

// The supports file's text along the plan.
std::string lineSupportsText(const LinePlan& plan, const std::vector<LineSupport>& rows,
                             const std::vector<Support>& supports, ValueDigits digits)
{
    // Computed once, as it is the same for each row.
    const std::string fingerprint = plan.fingerprint();
    // Every line ends in a newline, the header included; with no rows the text is the header
    // alone.
    std::string text = lineSupportsHeader(plan) + "\n";
    for (const LineSupport& row : rows) {
        appendLineSupportRow(text, plan, fingerprint, row, supports, digits);
        text += '\n';
    }
    return text;
}

// match_supports: turning points with km (a supports frame's columns)
// matched to the plan; the supports file's text, without heights.
py::dict matchSupportsColumns(const std::string& planText, py::handle sample, py::handle km, py::handle stagger,
                              py::handle atEdge, py::handle unmeasuredFrom, py::handle unmeasuredTo,
                              std::optional<double> firstKm, std::optional<double> lastKm, double matchDistance,
                              int digits)
{
    const LinePlan plan = parsePlanArgument(planText);
    const auto samples = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(sample);
    const auto kms = doubleArray(km, "turning_points", 1);
    const auto staggers = doubleArray(stagger, "turning_points", 1);
    const auto edges = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(atEdge);
    const auto from = doubleArray(unmeasuredFrom, "unmeasured", 1);
    const auto to = doubleArray(unmeasuredTo, "unmeasured", 1);
    // The km column sets the length the other turning-point columns must have. The unmeasured
    // stretches are a list of their own and need only as many ends as starts.
    const py::ssize_t n = kms.size();
    // The two handles are tested first because ensure leaves them empty on failure, and the short
    // circuit then keeps size() from being called on them.
    if (!samples || !edges || samples.size() != n || staggers.size() != n || edges.size() != n || from.size() != to.size())
        throw std::invalid_argument("turning_points: km, stagger and the edge flags must be one per turning point");
    MeasuredRun run;
    std::vector<Support> supports;
    for (py::ssize_t i = 0; i < n; ++i) {
        // A NaN makes every comparison false, so such a km could be neither ordered nor matched.
        if (!std::isfinite(kms.data()[i]))
            throw std::invalid_argument("turning_points: km must be finite");
        // Equal samples are refused too. Only the sample numbers must rise; the km may run either
        // way.
        if (i > 0 && samples.data()[i] <= samples.data()[i - 1])
            throw std::invalid_argument("turning_points: must come in sample order");
        MeasuredSupport m{static_cast<std::size_t>(samples.data()[i]), kms.data()[i], staggers.data()[i], edges.data()[i]};
        run.supports.push_back(m);
        // Each point is entered in two lists at the same index: run.supports for the matching and
        // supports for the text. One measured index therefore serves both.
        Support s;
        s.sample = m.sample;
        s.km = m.km;
        s.stagger = m.stagger;
        // A stagger of -120 is left, 120 is right, and 0 is centre; NaN fails both comparisons and
        // also gives centre.
        s.side = m.stagger < 0 ? "left" : m.stagger > 0 ? "right" : "centre";
        // NaN stands for not known: the columns passed in do not say how much around a single
        // support was unmeasured.
        s.unmeasuredM = std::numeric_limits<double>::quiet_NaN();
        s.atDropoutEdge = m.atDropoutEdge;
        supports.push_back(s);
    }
    for (py::ssize_t i = 0; i < from.size(); ++i)
        run.unmeasured.push_back({from.data()[i], to.data()[i]});
    // Without points there is no first or last km to fall back on, so the caller must give both
    // ends.
    if (n == 0 && (!firstKm || !lastKm))
        throw std::invalid_argument("turning_points: none given; first_km and last_km then say what the run covers");
    // The argument of value_or is evaluated even when first_km is given, so the test of n is what
    // keeps element 0 of an empty array from being read. Points at km 10.00, 10.06 and 10.12
    // without given ends make a run from 10.00 to 10.12.
    run.firstKm = firstKm.value_or(n ? kms.data()[0] : 0.0);
    run.lastKm = lastKm.value_or(n ? kms.data()[n - 1] : 0.0);
    SupportMatchOptions options;
    options.matchDistanceM = matchDistance;
    SupportMatch match;
    {
        py::gil_scoped_release released;
        match = matchSupports(plan, run, options);
    }
    // The rows as placeFindingsOnPlan makes them, without samples or heights.
    std::vector<LineSupport> rows;
    // The km of the last row that had a plan support; NaN until there is one.
    double previous = std::numeric_limits<double>::quiet_NaN();
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    for (const SupportRow& row : match.rows) {
        LineSupport s;
        s.row = row;
        // A row may lack a measured point or a plan support, so each index is tested before use,
        // and the values of the lacking side become NaN.
        const bool turned = row.measured != NO_INDEX;
        const PlanSupport* p = row.plan != NO_INDEX ? &plan.supports[row.plan] : nullptr;
        s.stagger = turned ? run.supports[row.measured].stagger : NaN;
        s.designStagger = p ? p->stagger : NaN;
        s.designHeight = p ? p->height : NaN;
        // Measured minus design, and only for a matched pair: 210 against a design of 200 gives
        // 10, and -210 against -200 gives -10.
        s.staggerDeviation = row.status == SupportStatus::matched ? s.stagger - s.designStagger : NaN;
        s.height = s.heightDeviation = NaN;
        // The span runs between plan supports only. For plan rows at km 12.000 and 12.060 with an
        // extra measured point at 12.030 between them, the last row gets 60 m, while the first row
        // and the extra point get NaN. fabs keeps spans positive where the km decrease.
        s.spanM = p && !std::isnan(previous) ? std::fabs(row.km - previous) * 1000.0 : NaN;
        // Rows without a plan support must not move this on, or an extra turning point would cut a
        // span in two.
        if (p)
            previous = row.km;
        rows.push_back(s);
    }
    py::dict columns;
    columns["supports_text"] = py::str(lineSupportsText(plan, rows, supports, ValueDigits{digits}));
    columns["line_plan_fits"] = py::bool_(match.belongs);
    columns["largest_km_correction_m"] = py::float_(metresRounded(match.largestCorrectionM));
    return columns;
}

} // namespace

// Exports the default bounds, sets up the error translation and binds the two functions. The
// optional numbers default to None, which arrives as an empty std::optional and so differs from
// zero.
void registerFindings(py::module_& m)
{
    // The filters' default range checks, for findings(raw=..., channel=...).
    m.attr("STAGGER_MAXIMUM_DISTANCE") = CatenaryStaggerDefaults::maximumDistance;
    m.attr("HEIGHT_MINIMUM_DISTANCE") = CatenaryOverHeadWireDefaults::minimumDistance;
    m.attr("HEIGHT_MAXIMUM_DISTANCE") = CatenaryOverHeadWireDefaults::maximumDistance;
    // Turns the library's parameter error into a ValueError. Any other exception leaves this
    // function again through the rethrow, and pybind11 then offers it to the next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const FindingsParameterError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    m.def("findings", &findings, py::arg("filtered"), py::kw_only(), py::arg("raw") = py::none(),
          py::arg("measured") = py::none(), py::arg("valid_low") = py::none(), py::arg("valid_high") = py::none(),
          py::arg("allow_out_of_range") = false, py::arg("turning_index") = py::none(),
          py::arg("turning_value") = py::none(), py::arg("stagger_limit") = py::none(),
          py::arg("height_min") = py::none(), py::arg("height_max") = py::none(),
          py::arg("gradient_limit") = py::none(), py::arg("gradient_base") = py::none(),
          py::arg("dropout_length") = py::none(), py::arg("span_limit") = py::none(),
          py::arg("sample_spacing") = py::none(), py::arg("start_km") = py::none(), py::arg("decreasing_km") = false,
          py::arg("positions") = py::none(), py::arg("unit") = "mm", py::arg("digits") = 6,
          py::arg("plan_text") = py::none(), py::arg("match_distance") = py::none(),
          py::arg("design_stagger_tolerance") = py::none(), py::arg("design_height_tolerance") = py::none(),
          py::arg("heights") = py::none(),
          "The findings of a filtered channel as a dict of columns, kind and unit as codes into kinds and units "
          "(see railmeas.findings).");
    // The match distance has its default here, while findings takes None and fills in the same
    // constant itself, as it needs the value only when a plan is given.
    m.def("match_supports", &matchSupportsColumns, py::arg("plan_text"), py::arg("sample"), py::arg("km"),
          py::arg("stagger"), py::arg("at_edge"), py::arg("unmeasured_from"), py::arg("unmeasured_to"),
          py::kw_only(), py::arg("first_km") = py::none(), py::arg("last_km") = py::none(),
          py::arg("match_distance") = DEFAULT_MATCH_DISTANCE_M, py::arg("digits") = 6,
          "Turning points matched to a line plan: the supports file's text (see railmeas.match_supports).");
}

} // namespace railmeas

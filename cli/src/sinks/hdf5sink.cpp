/*
 * Writes one HDF5 file per result, with a writeHdf5() overload for channel, segment, distances and
 * wear results. Each opens an Hdf5File, lets describeFile() record the source, tool, command, unit
 * and result values, adds its own parameters and arrays, and ends with commit(), before which
 * nothing new stands under the final name. An attribute needs an existing object, so a dataset or
 * group is written before its unit or meaning. Lists of findings, supports and turning points
 * become one dataset per field, where equal indexes belong to one row.
 */
#include "hdf5sink.h"

#include "catenaryfilter.h"
#include "findings.h"
#include "hdf5file.h"
#include "outputplan.h"

namespace railmeas {

#ifndef RAILMEAS_VERSION
#define RAILMEAS_VERSION "unknown"
#endif

namespace {

// A value's name as a dataset name: spaces become underscores.
std::string datasetName(std::string name)
{
    // A slash would make Hdf5File create a group at that point, so it is replaced too, as is a
    // dot: "left/max. wear" becomes "left_max__wear". Names that differ only in these characters
    // end up on the same path, and creating the second dataset then fails with a DataError.
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '.')
            c = '_';
    return name;
}

void writeArray(Hdf5File& file, const std::string& path, const std::vector<double>& values, const std::string& unit)
{
    file.dataset(path, values);
    file.attribute(path, "unit", unit);
}

// The root attributes every file has, and the record's results.
void describeFile(Hdf5File& file, const std::string& command, const std::string& input, const FileRecord& record,
                  const std::string& unit)
{
    file.attribute("", "source_file", input);
    file.attribute("", "tool", "railmeas");
    file.attribute("", "tool_version", RAILMEAS_VERSION);
    file.attribute("", "command", command);
    file.attribute("", "unit", unit);
    // The results group comes into being with the first value, so a record without values leaves
    // the file without that group.
    for (const NamedValue& value : record.values) {
        const std::string path = "results/" + datasetName(value.name);
        file.scalar(path, value.value);
        file.attribute(path, "unit", value.unit);
    }
}

// Points as rows of two columns.
std::vector<double> rowsOf(const std::vector<double>& first, const std::vector<double>& second)
{
    // Interleaves the two: {1, 2} and {5, 6} give 1, 5, 2, 6. The length is taken from first, so
    // second must hold at least as many values.
    std::vector<double> rows;
    rows.reserve(2 * first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        rows.push_back(first[i]);
        rows.push_back(second[i]);
    }
    return rows;
}

void writeTable(Hdf5File& file, const std::string& path, const std::vector<double>& rows, const std::string& columns,
                const std::string& unit)
{
    // table() divides the number of values by the 2 to get the rows, so rows must hold complete
    // pairs, in the order the columns text names them.
    file.table(path, rows, 2);
    file.attribute(path, "columns", columns);
    file.attribute(path, "unit", unit);
}

// The positions and limits the findings were found with, as root
// attributes under the names of their options (those given, and the
// dropout length the positions turn on).
void describeFindings(Hdf5File& file, const FindingsResult& result, const TrackPositions* positions)
{
    // Positions given per sample are named by their file, evenly spaced ones by spacing, start and
    // direction. Without known positions none of these attributes appears.
    if (positions && positions->known()) {
        if (positions->isPerSample()) {
            file.attribute("", "positions", result.positionsFile);
        } else {
            file.attribute("", "sample_spacing", positions->spacingMetres());
            file.attribute("", "start_km", positions->startKm());
            // A numeric attribute is a double, so a yes or no is stored as 1 or 0.
            file.attribute("", "decreasing_km", positions->decreasing() ? 1.0 : 0.0);
        }
    }
    const FindingLimits& l = result.limits;
    // Each entry points at the optional itself, so the loop can tell a limit that was not set from
    // one set to 0: the first leaves no attribute, the second is written as 0.
    const std::pair<FindingsParameter, const std::optional<double>*> limits[] = {
        {FindingsParameter::stagger_limit, &l.staggerLimit},   {FindingsParameter::height_min, &l.heightMin},
        {FindingsParameter::height_max, &l.heightMax},         {FindingsParameter::gradient_limit, &l.gradientLimit},
        {FindingsParameter::gradient_base, &l.gradientBase},   {FindingsParameter::dropout_length, &l.dropoutLength},
        {FindingsParameter::span_limit, &l.spanLimit},
    };
    for (const auto& [parameter, value] : limits)
        if (*value)
            file.attribute("", findingsParameterName(parameter), **value);
}

// The findings table, one dataset per column of the findings file (empty
// when nothing was found), and the supports when they were looked for.
void writeFindings(Hdf5File& file, const Findings& findings, const std::string& unit, bool withSupports)
{
    // Each pass of the loop appends once to every vector, which keeps them equally long. A new
    // column needs both its push_back in the loop and its dataset below.
    std::vector<std::string> kind, units;
    std::vector<std::int64_t> first, last;
    std::vector<double> startKm, endKm, lengthM, peak, peakKm, limit;
    for (const Finding& f : findings.rows) {
        kind.emplace_back(findingKindName(f.kind));
        first.push_back(static_cast<std::int64_t>(f.firstSample));
        last.push_back(static_cast<std::int64_t>(f.lastSample));
        startKm.push_back(f.startKm);
        endKm.push_back(f.endKm);
        lengthM.push_back(f.lengthM);
        peak.push_back(f.peak);
        peakKm.push_back(f.peakKm);
        limit.push_back(f.limit);
        units.push_back(f.unit);
    }
    file.dataset("findings/kind", kind);
    file.dataset("findings/first_sample", first);
    file.dataset("findings/last_sample", last);
    writeArray(file, "findings/start_km", startKm, "km");
    writeArray(file, "findings/end_km", endKm, "km");
    writeArray(file, "findings/length_m", lengthM, "m");
    // peak and limit get no unit attribute because their unit can change from row to row; each
    // row's own is in findings/unit.
    file.dataset("findings/peak", peak);
    file.dataset("findings/peak_km", peakKm);
    file.attribute("findings/peak_km", "unit", "km");
    file.dataset("findings/limit", limit);
    file.dataset("findings/unit", units);
    file.attribute("findings", "columns", FINDINGS_HEADER);
    file.attribute("findings/unit", "meaning", "the unit of peak and limit in the same row");

    // When no supports were looked for, the supports group is absent. Datasets of length zero mean
    // instead that they were looked for and none was found.
    if (!withSupports)
        return;
    std::vector<std::int64_t> sample;
    std::vector<double> km, stagger, span, unmeasured;
    std::vector<std::string> side, point;
    for (const Support& s : findings.supports) {
        sample.push_back(static_cast<std::int64_t>(s.sample));
        km.push_back(s.km);
        stagger.push_back(s.stagger);
        side.push_back(s.side);
        span.push_back(s.spanM);
        unmeasured.push_back(s.unmeasuredM);
        point.emplace_back(turningPointName(s));
    }
    file.dataset("supports/sample", sample);
    writeArray(file, "supports/km", km, "km");
    writeArray(file, "supports/stagger", stagger, unit);
    file.dataset("supports/side", side);
    writeArray(file, "supports/span_m", span, "m");
    writeArray(file, "supports/unmeasured_m", unmeasured, "m");
    file.dataset("supports/turning_point", point);
    file.attribute("supports/turning_point", "meaning",
                   "support, or dropout_edge for a turning point in or next to a dropout (no support seen)");
}

// Along a line plan: the plan's supports as the supports file lists them
// (group line_supports), the supports around each finding, and the plan's
// fingerprint, file, fit and match distance as root attributes.
void writeLineFindings(Hdf5File& file, const FindingsResult& result, const std::string& unit,
                       const std::string& linePlanFile, double matchDistance)
{
    // Needs line and linePlan both set. support_before and support_after join the findings group,
    // so their row k belongs to row k of findings/kind.
    const LineFindings& line = *result.line;
    const LinePlan& plan = *result.linePlan;
    file.attribute("", "line_plan", plan.fingerprint());
    file.attribute("", "line_plan_file", linePlanFile);
    file.attribute("", "line_plan_fits", line.placed ? 1.0 : 0.0);
    file.attribute("", "match_distance", matchDistance);
    // NO_INDEX marks a row without a plan support, such as a turning point that matches none. It
    // becomes an empty string, so the column keeps one entry per row and lines up with the others.
    const auto name = [&](std::size_t k) { return k == NO_INDEX ? std::string() : plan.supports[k].name; };
    std::vector<std::string> before, after;
    // supportAfter is read with the indexes of supportBefore, so the two must be equally long.
    for (std::size_t k = 0; k < line.supportBefore.size(); ++k) {
        before.push_back(name(line.supportBefore[k]));
        after.push_back(name(line.supportAfter[k]));
    }
    file.dataset("findings/support_before", before);
    file.dataset("findings/support_after", after);

    std::vector<std::string> support, status;
    std::vector<std::int64_t> sample;
    std::vector<double> km, recorded, stagger, designStagger, staggerDeviation, height, designHeight, heightDeviation;
    // Measured, design and deviation values are copied as the row holds them; nothing is computed
    // here.
    for (const LineSupport& s : line.supports) {
        support.push_back(name(s.row.plan));
        status.emplace_back(supportStatusName(s.row.status));
        sample.push_back(static_cast<std::int64_t>(s.sample));
        km.push_back(s.row.km);
        recorded.push_back(s.row.recordedKm);
        stagger.push_back(s.stagger);
        designStagger.push_back(s.designStagger);
        staggerDeviation.push_back(s.staggerDeviation);
        height.push_back(s.height);
        designHeight.push_back(s.designHeight);
        heightDeviation.push_back(s.heightDeviation);
    }
    file.dataset("line_supports/support", support);
    file.dataset("line_supports/status", status);
    file.dataset("line_supports/sample", sample);
    writeArray(file, "line_supports/km", km, "km");
    writeArray(file, "line_supports/recorded_km", recorded, "km");
    writeArray(file, "line_supports/stagger", stagger, unit);
    writeArray(file, "line_supports/design_stagger", designStagger, unit);
    writeArray(file, "line_supports/stagger_deviation", staggerDeviation, unit);
    writeArray(file, "line_supports/height", height, unit);
    writeArray(file, "line_supports/design_height", designHeight, unit);
    writeArray(file, "line_supports/height_deviation", heightDeviation, unit);
    file.attribute("line_supports", "meaning",
                   "one row per plan support the run covers and per turning point of no support, in run order; "
                   "km the plan's, recorded_km the run's own");
}

} // namespace

// The kind "wear" gives the ending "_wear.h5". The path comes from the same function as those of
// the text outputs, so both follow one rule for the output folder.
std::string hdf5Output(const std::string& input, const std::string& kind, const std::string& outputDir)
{
    return derivedOutputPath(input, "_" + kind + ".h5", outputDir);
}

// Serves stagger and the other channel kind with one body. A parameter that does not apply to the
// kind is left out, not written as zero; the km values and the findings appear only when the
// result carries them.
void writeHdf5(const std::string& path, const std::string& command, const ChannelResult& result,
               const FileRecord& record)
{
    const bool stagger = result.kind == ChannelKind::stagger;
    const std::string unit = record.unit;
    Hdf5File file(path);
    describeFile(file, command, result.input, record, unit);
    const ChannelParameters& p = result.parameters;
    if (!stagger)
        file.attribute("", "minimum_distance", p.minimumDistance);
    file.attribute("", "maximum_distance", p.maximumDistance);
    if (stagger)
        file.attribute("", "insensitivity_range", p.insensitivityRange);
    file.attribute("", "median_window", double(p.medianWindowLength));
    file.attribute("", "average_window", double(p.averageWindowLength));

    // The generic lambda is compiled for each sample type raw can hold, and overload resolution
    // then picks the matching dataset(), so the samples are stored in their own type and not
    // widened first.
    visitSamples(result.raw, [&](const auto& samples) { file.dataset("raw", samples); });
    file.attribute("raw", "unit", unit);
    writeArray(file, "filtered", result.filtered, unit);

    if (stagger) {
        // The turning points the filter cut the zigzag at, as the picture marks them.
        std::vector<std::int64_t> index, kind;
        std::vector<double> value;
        for (const TurningPoint& point : result.turningPoints) {
            index.push_back(static_cast<std::int64_t>(point.index));
            value.push_back(point.value);
            // Any type other than Maximum is stored as -1.
            kind.push_back(point.type == Maximum ? 1 : -1);
        }
        file.dataset("turning_points/index", index);
        writeArray(file, "turning_points/value", value, unit);
        file.dataset("turning_points/kind", kind);
        file.attribute("turning_points/kind", "meaning", "+1 maximum, -1 minimum");
    }
    if (result.positions) {
        // One kilometre value per filtered sample, so km[i] and filtered[i] describe the same
        // place.
        std::vector<double> km(result.filtered.size());
        for (std::size_t i = 0; i < km.size(); ++i)
            km[i] = result.positions->km(i);
        writeArray(file, "km", km, "km");
    }
    if (result.findings) {
        describeFindings(file, *result.findings, result.positions.get());
        // A stagger channel with positions has its supports, none or more.
        writeFindings(file, result.findings->table, unit, stagger && result.positions && result.positions->known());
        if (result.findings->line)
            writeLineFindings(file, *result.findings, unit, result.findings->linePlanFile,
                              result.findings->matchDistanceM);
    }
    // Reached only when no write threw. Otherwise the Hdf5File destructor closes the file without
    // moving it to its final name.
    file.commit();
}

void writeHdf5(const std::string& path, const std::string& command, const SegmentResult& result,
               const FileRecord& record)
{
    Hdf5File file(path);
    // The unit is fixed for this result, so the record's own unit is not read.
    const std::string unit = "m";
    describeFile(file, command, result.input, record, unit);
    file.attribute("", "glue_distance", result.glueDistance);
    file.attribute("", "segmentation", result.open ? "open" : "closed");
    // The points are x, y pairs and not two separate vectors, so they are flattened here and not
    // by rowsOf().
    const ProfilePoints points = writtenPoints(result.profile.points);
    std::vector<double> rows;
    rows.reserve(2 * points.size());
    for (const auto& p : points) {
        rows.push_back(p.x());
        rows.push_back(p.y());
    }
    writeTable(file, "points", rows, "x,y", unit);
    file.commit();
}

void writeHdf5(const std::string& path, const std::string& command, const DistancesResult& result,
               const FileRecord& record)
{
    Hdf5File file(path);
    const std::string unit = "m";
    describeFile(file, command, result.input, record, unit);
    const DistanceParameters& p = result.parameters;
    file.attribute("", "reference", result.reference);
    file.attribute("", "glue_distance", p.glueDistance);
    file.attribute("", "reference_segmentation", result.openReference ? "open" : "closed");
    file.attribute("", "center_x", p.centerX);
    file.attribute("", "center_y", p.centerY);
    file.attribute("", "engine", distanceEngineName(p.engine));
    // The window recorded is the one searchedWindow() works out from the parameters.
    file.attribute("", "window", double(searchedWindow(p)));
    // Row i of points and entry i of distances describe the same measured point, so neither may be
    // filtered or reordered alone.
    writeTable(file, "points", rowsOf(result.measured.first, result.measured.second), "x,y", unit);
    writeArray(file, "distances", result.distances, unit);
    file.attribute("distances", "sign", "positive outside the reference, negative inside");
    file.commit();
}

void writeHdf5(const std::string& path, const std::string& command, const WearResult& result,
               const FileRecord& record)
{
    Hdf5File file(path);
    describeFile(file, command, result.input, record, result.unit);
    // Stated in words, so that a reader who finds no deviations can tell whether the call left
    // them out.
    file.attribute("", "deviations", result.deviations ? "written" : "not asked for");
    for (const SideWear& side : result.sides) {
        const std::string group = sideName(side.rightSide);
        std::vector<double> y, z;
        for (std::uint32_t i = 0; i < side.scan.count; ++i) {
            y.push_back(side.scan.y(i));
            z.push_back(side.scan.z(i));
        }
        // Written before the test of found, because this creates the side's group, on which
        // not_found is set below. It also keeps the scan of a side that could not be evaluated.
        writeTable(file, group + "/points", rowsOf(y, z), "y,z", result.unit);
        if (!side.found) {
            file.attribute(group, "not_found", side.failure);
            // A side that was not found does not end the file: the loop goes on with the next one.
            continue;
        }
        if (result.deviations)
            writeArray(file, group + "/deviations", side.deviations, result.unit);
    }
    file.commit();
}

} // namespace railmeas

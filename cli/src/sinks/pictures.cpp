#include "pictures.h"

#include "catenaryfilter.h"
#include "clierrors.h"
#include "numberoption.h"
#include "outputplan.h"
#include "plotdata.h"
#include "printabletext.h"
#include "profiles.h"
#include "quietnan.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace railmeas {

namespace {

// The pictures are 1200 pixels wide; their frame leaves about 1100 pixel
// columns, and a channel is drawn as what each of them holds.
constexpr std::size_t PLOT_COLUMNS = 1100;
// Markers closer than this many columns would hide each other.
constexpr std::size_t MARKER_COLUMNS = 4;
// A missing stretch wider than this many columns is shaded.
constexpr std::size_t SHADED_COLUMNS = 3;
// Enough points of a profile for any screen; more only make it slow.
constexpr std::size_t PLOT_POINTS = 20000;

// The unit of a channel's axis: the call's (--unit, or the command's
// default), which goes into the script as a string and so may hold no
// control character. Profiles and scans are drawn in m.
std::string axisUnit(const std::string& unit)
{
    if (hasControlCharacter(unit))
        throw UsageError("--unit must be a unit name without control characters");
    return unit;
}
const char* const PROFILE_UNIT = "m";

// The legend below the frame, where it never covers data.
const char* const KEY_STYLE = "set grid\nset key outside below center horizontal maxcols 4 samplen 2 spacing 1.1\n";

// The range, the tick spacing and a label format of as many decimals as the
// spacing needs for an axis ("x", "y" or "cb"); the spacing is never below
// finest (1 on an axis of sample numbers, which has no half samples).
std::string axisLines(const char* axis, AxisRange range, double finest = 0)
{
    if (!(range.high > range.low))
        range = withMargins(range, 0, 0);
    const double step = std::max(tickStep(range), finest);
    return std::string("set ") + axis + "range [" + gnuplotNumber(range.low) + ":" + gnuplotNumber(range.high) +
           "]\nset " + axis + "tics " + gnuplotNumber(step) + "\nset format " + axis + " '%." +
           std::to_string(stepDecimals(step)) + "f'\n";
}

// The extent of a profile's points, for axes of equal scale.
struct PlaneBounds
{
    std::optional<AxisRange> x, y;
    void add(double px, double py)
    {
        if (!std::isfinite(px) || !std::isfinite(py))
            return;
        x = AxisRange{std::min(x ? x->low : px, px), std::max(x ? x->high : px, px)};
        y = AxisRange{std::min(y ? y->low : py, py), std::max(y ? y->high : py, py)};
    }
};

// Axes of one scale in the profile's unit, with a margin around the points.
std::string planeAxes(const PlaneBounds& bounds, const std::string& unit)
{
    std::string lines = "set size ratio -1\nset xlabel " + gnuplotString("x (" + unit + ")") + "\nset ylabel " +
                        gnuplotString("y (" + unit + ")") + "\n";
    if (bounds.x && bounds.y) {
        // The wider side sets the margins of both, so that a flat profile
        // keeps clear of the frame too.
        const double span = std::max(bounds.x->high - bounds.x->low, bounds.y->high - bounds.y->low);
        const auto around = [&](AxisRange r, double below, double above) {
            const double middle = (r.low + r.high) / 2;
            const double half = (r.high - r.low) / 2;
            if (!(span > 0))
                return withMargins(r, below, above);
            return AxisRange{middle - half - below * span, middle + half + above * span};
        };
        lines += axisLines("x", around(*bounds.x, 0.05, 0.05)) + axisLines("y", around(*bounds.y, 0.05, 0.05));
    }
    return lines;
}

// Marks at points as the data block $name, added to the plot command with
// style and title; nothing when there are none.
void addMarks(GnuplotScript& script, std::string& plot, const char* name,
              const std::vector<std::pair<double, double>>& points, const std::string& style,
              const std::string& legend)
{
    if (points.empty())
        return;
    script.beginData(name);
    for (const auto& [x, y] : points)
        script.row(x, y);
    script.endData();
    plot += std::string(", $") + name + " using 1:2 with points " + style + " title " + gnuplotString(legend);
}

// "what (N)", or "what (N, M shown)" when markers were thinned.
std::string countedLegend(const std::string& what, std::size_t count, std::size_t shown)
{
    std::string text = what + " (" + std::to_string(count);
    if (shown < count)
        text += ", " + std::to_string(shown) + " shown";
    return text + ")";
}

// The gaps of a segmented profile (a NaN point between two pieces) as the
// data block $gaps, drawn dotted from the end of one piece to the start of
// the next, so that a gap is seen and never taken for a piece.
void addGaps(GnuplotScript& script, std::string& plot, const ProfilePoints& points)
{
    const auto isGap = [](const Eigen::Vector2d& p) { return std::isnan(p.x()) || std::isnan(p.y()); };
    std::vector<std::pair<Eigen::Vector2d, Eigen::Vector2d>> gaps;
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        if (isGap(points[i]) && !isGap(points[i - 1]) && !isGap(points[i + 1]))
            gaps.emplace_back(points[i - 1], points[i + 1]);
    if (gaps.empty())
        return;
    script.beginData("gaps");
    for (const auto& [from, to] : gaps)
        script.row(from.x(), from.y(), to.x() - from.x(), to.y() - from.y());
    script.endData();
    plot += ", $gaps using 1:2:3:4 with vectors nohead dt 3 lw 1.5 lc rgb '#e67e22' title " +
            gnuplotString(std::to_string(gaps.size()) + (gaps.size() == 1 ? " gap" : " gaps"));
}

// At most four significant digits, never "-0".
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v == 0 ? 0.0 : v);
    return text;
}

// The input's name is shown escaped: the title is spliced into the script.
std::string title(const std::string& input, const std::string& what)
{
    return gnuplotString(printableText(std::filesystem::path(input).filename().string()) + ": " + what);
}

// The picture's path goes into the script's output line as it is, so a path
// with a line end in it could add commands; such an input fails on its own.
void checkPicturePath(const std::string& input, const std::string& kind, const PlotOptions& options,
                      const std::string& outputDir)
{
    const std::string picture = plotOutput(input, kind, options, outputDir);
    if (hasControlCharacter(picture))
        throw DataError(fileMessage(input, "the picture's path " + picture +
                                               " holds a control character, which cannot be passed to gnuplot "
                                               "safely; rename the file or the folder"));
}

// Plans the picture (and its script) of every input: UsageError when one
// would replace an input or another output of the call.
void planPictures(const std::vector<std::string>& inputs, OutputPlan& plan, const std::string& kind,
                  const PlotOptions& options, const std::string& outputDir)
{
    for (const std::string& input : inputs) {
        const std::string picture = plotOutput(input, kind, options, outputDir);
        plan.add(picture);
        if (options.keepScript)
            plan.add(picture + ".gp");
    }
}

// Draws the picture of input; the picture, then its script when it is
// kept, go to the record's outputs.
void draw(const GnuplotScript& script, const std::string& input, const std::string& kind,
          const PlotOptions& options, const std::string& outputDir, FileRecord& record)
{
    const std::string picture = plotOutput(input, kind, options, outputDir);
    renderPlot(script, options.format, picture, options.keepScript);
    record.outputs.push_back(picture);
    if (options.keepScript)
        record.outputs.push_back(picture + ".gp");
}

void pointSeries(GnuplotScript& script, const std::string& name, double y, double z)
{
    script.beginData(name);
    script.row(y, z);
    script.endData();
}

} // namespace

std::string describePicture(const FileRecord& record)
{
    std::string text = record.input + ": drawn -> " + record.outputs.at(0);
    if (record.outputs.size() > 1)
        text += " (script " + record.outputs[1] + ")";
    return text;
}

std::string plotOutput(const std::string& input, const std::string& kind, const PlotOptions& options,
                       const std::string& outputDir)
{
    return derivedOutputPath(input, "_" + kind + "." + plotExtension(options.format), outputDir);
}

void addChannelViewOptions(CLI::App& command, ChannelView& view)
{
    command.add_option("--from", view.from,
                       "Draw from here on: a sample number, or a position in km with --sample-spacing or "
                       "--positions")
        ->transform(numberRule())
        ->type_name("NUM");
    command.add_option("--to", view.to,
                       "Draw up to here (included): a sample number, or km with --sample-spacing or --positions")
        ->transform(numberRule())
        ->type_name("NUM");
}

void checkChannelView(const ChannelView& view)
{
    if (view.kilometres) {
        if ((view.from && !std::isfinite(*view.from)) || (view.to && !std::isfinite(*view.to)))
            throw UsageError("--from and --to must be positions in km");
        if (view.from && view.to && !(*view.from < *view.to))
            throw UsageError("--from must be below --to (both in km)");
        return;
    }
    if ((view.from && !(*view.from >= 0 && std::isfinite(*view.from))) ||
        (view.to && !(*view.to >= 0 && std::isfinite(*view.to))))
        throw UsageError("--from and --to must be sample numbers of 0 or more");
    if (view.from && view.to && !(*view.from < *view.to))
        throw UsageError("--from must be below --to");
}

namespace {

bool knownPositions(const TrackPositions* positions)
{
    return positions != nullptr && positions->known();
}

// "km 100.200" with the decimals that tell metres apart.
std::string kmText(double km)
{
    return "km " + fixedNumber(km, 3);
}

} // namespace

SampleStretch viewedStretch(const ChannelView& view, const TrackPositions* positions, std::size_t sampleCount,
                            const std::string& file)
{
    SampleStretch stretch{0, sampleCount};
    if (!knownPositions(positions)) {
        if (view.from)
            stretch.first = static_cast<std::size_t>(std::min(std::ceil(*view.from), double(sampleCount)));
        if (view.to)
            stretch.end = static_cast<std::size_t>(std::min(std::floor(*view.to) + 1, double(sampleCount)));
        if (stretch.first < stretch.end)
            return stretch;
        if (stretch.first >= sampleCount)
            throw DataError(fileMessage(file, "the stretch to draw lies beyond the recording, which ends at sample " +
                                                  std::to_string(sampleCount - 1) + " (" +
                                                  std::to_string(sampleCount) + " samples); check --from and --to"));
        throw DataError(fileMessage(file, "no sample lies between --from and --to; widen the stretch"));
    }
    if (positions->isPerSample() && positions->size() != sampleCount)
        throw DataError(fileMessage(file, "holds " + std::to_string(sampleCount) + " samples, but the positions are " +
                                              std::to_string(positions->size()) + "; give one position per sample"));
    if (!view.from && !view.to)
        return stretch;
    // The positions rise or fall along the recording: the samples within
    // [from, to] km are one run of them.
    const double low = view.from.value_or(-INFINITY), high = view.to.value_or(INFINITY);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < sampleCount; ++i) {
        const double km = positions->km(i);
        if (km >= low && km <= high) {
            if (!first)
                first = i;
            last = i;
        }
    }
    if (first)
        return {*first, last + 1};
    const double begin = positions->km(0), end = positions->km(sampleCount - 1);
    if (high < std::min(begin, end) || low > std::max(begin, end))
        throw DataError(fileMessage(file, "the stretch to draw lies beyond the recording, which runs from " +
                                              kmText(begin) + " to " + kmText(end) + " (" +
                                              std::to_string(sampleCount) + " samples); check --from and --to"));
    const std::string apart =
        positions->isPerSample() ? std::string() : ", samples " + gnuplotNumber(positions->spacingMetres()) + " m apart";
    throw DataError(fileMessage(file, "no sample lies between --from and --to (km" + apart + "); widen the stretch"));
}

namespace {

// Where a sample is drawn along the x axis: at its km with positions, else
// at its number.
struct ChannelAxis
{
    const TrackPositions* positions = nullptr;
    std::string label;

    double at(double sample) const
    {
        return knownPositions(positions) ? positions->km(std::size_t(sample)) : sample;
    }
    // The border between sample i and the one before it (half a sample
    // before the first).
    double before(std::size_t i) const
    {
        if (!knownPositions(positions))
            return double(i) - 0.5;
        if (i > 0)
            return (positions->km(i - 1) + positions->km(i)) / 2;
        return positions->km(0) - (positions->km(std::min<std::size_t>(1, lastSample)) - positions->km(0)) / 2;
    }
    std::size_t lastSample = 0;
};

ChannelAxis channelAxis(const TrackPositions* positions, std::size_t sampleCount)
{
    ChannelAxis axis;
    axis.positions = positions;
    axis.lastSample = sampleCount - 1;
    axis.label = knownPositions(positions) ? "position (km)" : "sample";
    return axis;
}

std::string stretchTitle(const ChannelView& view, const SampleStretch& stretch, const ChannelAxis& axis)
{
    std::string text;
    if (!view.from && !view.to)
        text = ", " + std::to_string(stretch.end - stretch.first) + " samples";
    else if (!knownPositions(axis.positions))
        return ", samples " + std::to_string(stretch.first) + " to " + std::to_string(stretch.end - 1);
    if (knownPositions(axis.positions)) {
        // In the recording's order: a train against the km direction runs
        // from the larger km to the smaller.
        const double from = axis.at(double(stretch.first)), to = axis.at(double(stretch.end - 1));
        const int decimals = rangeDecimals({std::min(from, to), std::max(from, to)});
        text += ", km " + fixedNumber(from, decimals) + " to " + fixedNumber(to, decimals);
    }
    return text;
}

// The raw channel drawn within [frame.low, frame.high]: a value beyond it is
// drawn on the frame, so that the trace leaves the picture there, and
// counted, with one mark per column on the frame.
struct RawBeyond
{
    std::vector<std::pair<double, double>> above, below;
    std::size_t aboveCount = 0, belowCount = 0;
};

template <typename Value>
void countBeyond(const std::vector<Value>& values, const SampleStretch& stretch, AxisRange drawn, RawBeyond& beyond)
{
    for (std::size_t i = stretch.first; i < stretch.end; ++i) {
        const double v = values[i];
        beyond.aboveCount += v > drawn.high;
        beyond.belowCount += v < drawn.low;
    }
}

// How each kind of finding is marked.
struct FindingStyle
{
    FindingKind kind;
    const char* style;
};
const FindingStyle FINDING_STYLES[] = {
    {FindingKind::stagger, "pt 3 ps 1.4 lw 1.5 lc rgb '#8e44ad'"},
    {FindingKind::height_low, "pt 3 ps 1.4 lw 1.5 lc rgb '#8e44ad'"},
    {FindingKind::height_high, "pt 3 ps 1.4 lw 1.5 lc rgb '#8e44ad'"},
    {FindingKind::gradient, "pt 12 ps 1.4 lw 1.5 lc rgb '#d35400'"},
    {FindingKind::span, "pt 1 ps 1.6 lw 1.5 lc rgb '#16a085'"},
    {FindingKind::dropout, "pt 6 ps 1.4 lw 1.5 lc rgb '#7f8c8d'"},
    {FindingKind::stagger_design, "pt 13 ps 1.5 lw 1.5 lc rgb '#b8860b'"},
    {FindingKind::height_design, "pt 13 ps 1.5 lw 1.5 lc rgb '#b8860b'"},
    {FindingKind::support_missing, "pt 9 ps 1.5 lw 1.5 lc rgb '#c0392b'"},
};

// Where a finding is marked: at its peak's sample when the peak is one of
// the filtered values of its run (the first on ties), else in the middle of
// the run; at the filtered value there, or on the frame's foot where there
// is none (a dropout).
std::pair<std::size_t, double> findingPlace(const Finding& finding, const std::vector<double>& filtered,
                                            double frameLow)
{
    std::size_t at = finding.firstSample + (finding.lastSample - finding.firstSample) / 2;
    const std::size_t last = std::min(finding.lastSample, filtered.size() - 1);
    for (std::size_t i = finding.firstSample; i <= last; ++i)
        if (filtered[i] == finding.peak) {
            at = i;
            break;
        }
    at = std::min(at, filtered.size() - 1);
    return {at, std::isfinite(filtered[at]) ? filtered[at] : frameLow};
}

} // namespace

void ChannelPictureSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    checkChannelView(m_view);
    planPictures(inputs, plan, channelName(m_kind), m_options, m_outputDir);
}

void ChannelPictureSink::check(const std::string& input) const
{
    checkPicturePath(input, channelName(m_kind), m_options, m_outputDir);
}

void ChannelPictureSink::write(const ChannelResult& result, FileRecord& record, Progress&) const
{
    const bool stagger = m_kind == ChannelKind::stagger;
    const std::string& file = result.input;
    const ChannelInput& input = result.raw;
    const std::vector<double>& filtered = result.filtered;
    const ChannelView& view = m_view;
    const std::string unit = axisUnit(result.unit);
    if (input.size() == 0)
        throw DataError(fileMessage(file, "holds no samples; there is nothing to draw"));
    // Along a line plan that fits the run, the axis is in the plan's km.
    const TrackPositions* positions = result.positions.get();
    TrackPositions planned;
    if (result.findings && result.findings->line && result.findings->line->placed && knownPositions(positions)) {
        planned = TrackPositions::perSample(result.findings->line->match.correction.planKmAlong(*positions, input.size()));
        positions = &planned;
    }
    const SampleStretch stretch = viewedStretch(view, positions, input.size(), file);
    ChannelAxis axis = channelAxis(positions, input.size());
    if (positions == &planned)
        axis.label = "position along the line plan (km)";
    const std::size_t count = stretch.end - stretch.first;

    // The y range follows the filtered channel, so that a few wild raw
    // samples do not squash the signal into a thin band; raw samples
    // beyond it are drawn on the frame and marked.
    std::optional<AxisRange> valid = finiteRange(filtered, stretch.first, stretch.end);
    if (!valid)
        valid = visitSamples(input, [&](const auto& raw) { return finiteRange(raw, stretch.first, stretch.end); });
    const AxisRange y = withMargins(valid.value_or(AxisRange{-1, 1}), 0.05, 0.05);
    // A little room at both ends, at least half a sample, so that a mark on
    // the first or last sample is whole and clear of the frame.
    const double firstX = axis.at(double(stretch.first)), lastX = axis.at(double(stretch.end - 1));
    const AxisRange shown{std::min(firstX, lastX), std::max(firstX, lastX)};
    const AxisRange widened = withMargins(shown, 0.01, 0.01);
    const double half = std::abs(axis.before(stretch.first) - firstX);
    const AxisRange x{std::min(widened.low, shown.low - half), std::max(widened.high, shown.high + half)};

    // Per pixel column the smallest and largest raw and filtered value;
    // a column without any is a break in the line.
    const std::vector<EnvelopeColumn> rawColumns = visitSamples(
        input, [&](const auto& raw) { return columnEnvelope(raw, stretch.first, stretch.end, PLOT_COLUMNS); });
    GnuplotScript script;
    RawBeyond beyond;
    visitSamples(input, [&](const auto& raw) { countBeyond(raw, stretch, y, beyond); });
    script.beginData("raw");
    for (const auto& [i, v] : envelopeLine(rawColumns)) {
        const double at = axis.at(i);
        if (v > y.high)
            beyond.above.emplace_back(at, y.high);
        if (v < y.low)
            beyond.below.emplace_back(at, y.low);
        script.row(at, std::clamp(v, y.low, y.high)); // NaN stays NaN: a break
    }
    script.endData();
    script.beginData("filtered");
    for (const auto& [i, v] : envelopeLine(columnEnvelope(filtered, stretch.first, stretch.end, PLOT_COLUMNS)))
        script.row(axis.at(i), v);
    script.endData();

    // A few samples per pixel: every sample is drawn, and with a mark
    // when they are far enough apart, so that a lone sample between two
    // missing ones still shows.
    const bool sparse = count * 4 <= PLOT_COLUMNS;
    std::string plot = std::string("plot $raw using 1:2 with ") +
                       (sparse ? "linespoints pt 7 ps 0.7" : "lines") +
                       " lc rgb '#a0a0a0' title 'raw', "
                       "$filtered using 1:2 with lines lw 1.5 lc rgb '#1f5fbf' title 'filtered'";
    const std::size_t markerBins = PLOT_COLUMNS / MARKER_COLUMNS;
    // Markers of samples are thinned in their x order; with falling km the
    // order of the recording is reversed.
    const auto inXOrder = [](std::vector<std::pair<double, double>> marks) {
        std::sort(marks.begin(), marks.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return marks;
    };
    if (stagger) {
        // The turning points the filter cut the zigzag at.
        std::vector<std::pair<double, double>> maxima, minima;
        for (const TurningPoint& point : result.turningPoints)
            if (point.index >= stretch.first && point.index < stretch.end)
                (point.type == Maximum ? maxima : minima).emplace_back(axis.at(double(point.index)), point.value);
        const auto shownMaxima = thinMarkers(inXOrder(maxima), x.low, x.high, markerBins, true);
        const auto shownMinima = thinMarkers(inXOrder(minima), x.low, x.high, markerBins, false);
        addMarks(script, plot, "maxima", shownMaxima, "pt 9 ps 0.9 lc rgb '#c0392b'",
                 countedLegend("maxima", maxima.size(), shownMaxima.size()));
        addMarks(script, plot, "minima", shownMinima, "pt 11 ps 0.9 lc rgb '#27ae60'",
                 countedLegend("minima", minima.size(), shownMinima.size()));
    }
    // The findings of the call's limits, one mark each at the run's peak.
    if (result.findings) {
        for (const FindingStyle& style : FINDING_STYLES) {
            std::vector<std::pair<double, double>> marks;
            for (const Finding& finding : result.findings->table.rows)
                if (finding.kind == style.kind && finding.lastSample >= stretch.first &&
                    finding.firstSample < stretch.end) {
                    const auto [at, value] = findingPlace(finding, filtered, y.low);
                    marks.emplace_back(axis.at(double(at)), value);
                }
            const auto kept = thinMarkers(inXOrder(marks), x.low, x.high, markerBins, style.kind != FindingKind::height_low);
            const std::string name = findingKindName(style.kind);
            addMarks(script, plot, ("finding_" + name).c_str(), kept, style.style,
                     countedLegend("finding " + name, marks.size(), kept.size()));
        }
    }
    // Drawn last, on the frame, so that no line hides them.
    const auto shownAbove = thinMarkers(inXOrder(beyond.above), x.low, x.high, markerBins, true);
    const auto shownBelow = thinMarkers(inXOrder(beyond.below), x.low, x.high, markerBins, false);
    addMarks(script, plot, "above", shownAbove, "lw 1.5 lc rgb '#e67e22' pt 8 ps 1",
             countedLegend("raw above the range", beyond.aboveCount, beyond.aboveCount));
    addMarks(script, plot, "below", shownBelow, "lw 1.5 lc rgb '#e67e22' pt 10 ps 1",
             countedLegend("raw below the range", beyond.belowCount, beyond.belowCount));

    // Stretches of missing samples wider than a few pixels, shaded behind
    // the lines over the missing samples' own places (half a sample on
    // either side of each).
    const std::size_t shadedLength = std::max<std::size_t>(1, SHADED_COLUMNS * count / PLOT_COLUMNS);
    const auto missing = visitSamples(
        input, [&](const auto& raw) { return missingRuns(raw, stretch.first, stretch.end, shadedLength); });
    std::ostringstream shading;
    for (const auto& [first, end] : missing) {
        const double from = axis.before(first);
        const double to = end < input.size() ? axis.before(end) : 2 * axis.at(double(end - 1)) - axis.before(end - 1);
        shading << "set object rect from " << gnuplotNumber(std::min(from, to)) << ", graph 0 to "
                << gnuplotNumber(std::max(from, to)) << ", graph 1 behind fillcolor rgb '#f6d5c8' fillstyle solid 1.0 noborder\n";
    }
    if (!missing.empty())
        plot += ", keyentry with boxes fillstyle solid 1.0 noborder fillcolor rgb '#f6d5c8' title " +
                gnuplotString("missing (" + std::to_string(missing.size()) +
                              (missing.size() == 1 ? " stretch)" : " stretches)"));

    const std::string quantity = stagger ? "stagger" : "contact wire height";
    script.body() << "set title " << title(file, quantity + stretchTitle(view, stretch, axis)) << "\n"
                  << "set xlabel " << gnuplotString(axis.label) << "\n"
                  << "set ylabel " << gnuplotString(quantity + " (" + unit + ")") << "\n"
                  << axisLines("x", x, knownPositions(axis.positions) ? 0 : 1) << axisLines("y", y) << shading.str()
                  << KEY_STYLE << plot << "\n";
    draw(script, file, channelName(m_kind), m_options, m_outputDir, record);
}

void SegmentPictureSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    planPictures(inputs, plan, "profile", m_options, m_outputDir);
}

void SegmentPictureSink::check(const std::string& input) const
{
    checkPicturePath(input, "profile", m_options, m_outputDir);
}

void SegmentPictureSink::write(const SegmentResult& result, FileRecord& record, Progress&) const
{
    const SegmentedProfile& profile = result.profile;
    GnuplotScript script;
    script.beginData("profile");
    PlaneBounds bounds;
    for (const Eigen::Vector2d& p : profile.points) {
        script.row(p.x(), p.y()); // a gap point breaks the line
        bounds.add(p.x(), p.y());
    }
    script.endData();
    pointSeries(script, "start", profile.points.front().x(), profile.points.front().y());
    std::string plot = "plot $profile using 1:2 with linespoints pt 7 ps 0.3 lc rgb '#1f5fbf' title 'profile'";
    addGaps(script, plot, profile.points);
    script.body() << "set title " << title(result.input, "segmented profile, " + describeSegmentation(profile, result.open)) << "\n"
                  << planeAxes(bounds, PROFILE_UNIT) << KEY_STYLE << plot
                  << ", $start using 1:2 with points pt 5 ps 1.2 lc rgb '#c0392b' title 'start'\n";
    draw(script, result.input, "profile", m_options, m_outputDir, record);
}

void DistancesPictureSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    planPictures(inputs, plan, "distances", m_options, m_outputDir);
}

void DistancesPictureSink::check(const std::string& input) const
{
    checkPicturePath(input, "distances", m_options, m_outputDir);
}

void DistancesPictureSink::write(const DistancesResult& result, FileRecord& record, Progress&) const
{
    const PointInput& measured = result.measured;
    double largest = 0;
    for (double d : result.distances)
        if (std::isfinite(d))
            largest = std::max(largest, std::abs(d));
    if (largest == 0)
        largest = 1;

    GnuplotScript script;
    PlaneBounds bounds;
    script.beginData("reference");
    for (const Eigen::Vector2d& p : result.referenceProfile->points) {
        script.row(p.x(), p.y());
        bounds.add(p.x(), p.y());
    }
    script.endData();
    script.beginData("measured");
    const std::size_t step = thinningStep(result.distances.size(), PLOT_POINTS);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < result.distances.size(); i += step, ++shown) {
        script.row(measured.first[i], measured.second[i], result.distances[i]);
        bounds.add(measured.first[i], measured.second[i]);
    }
    script.endData();
    // The reference last, so that dense points do not hide it.
    std::string plot = "plot $measured using 1:2:3 with points pt 7 ps 0.5 lc palette title " +
                       gnuplotString(countedLegend("measured", result.distances.size(), shown)) +
                       ", $reference using 1:2 with lines lw 1.5 lc rgb 'black' title 'reference'";
    addGaps(script, plot, result.referenceProfile->points);
    // The smallest and largest distance are always drawn, whatever the
    // thinning left out, with their values.
    const auto extreme = [&](const char* name, const S_PointDistance& p, const char* style, const char* what) {
        if (std::isnan(p.distance))
            return;
        pointSeries(script, name, p.x, p.y);
        plot += std::string(", $") + name + " using 1:2 with points " + style + " title " +
                gnuplotString(std::string(what) + " " + shortNumber(p.distance) + " " + PROFILE_UNIT);
    };
    extreme("smallest", result.extremes.min, "pt 6 ps 2 lw 2 lc rgb '#2166ac'", "smallest");
    extreme("largest", result.extremes.max, "pt 4 ps 2 lw 2 lc rgb '#b2182b'", "largest");
    script.body() << "set title " << title(result.input, "signed distance from the reference") << "\n"
                  << planeAxes(bounds, PROFILE_UNIT) << KEY_STYLE
                  << "set palette defined (-1 '#2166ac', 0 '#c8c8c8', 1 '#b2182b')\n"
                  << axisLines("cb", {-largest, largest})
                  << "set cblabel " << gnuplotString("signed distance (" + std::string(PROFILE_UNIT) +
                                                     "), outside +, inside -") << "\n"
                  << plot << "\n";
    draw(script, result.input, "distances", m_options, m_outputDir, record);
}

namespace {

// The picture of one side: the scan, the face line and the found points,
// each marker a shape of its own drawn larger below smaller ones, so that
// points that coincide (the edge point often is the face bottom) stay
// visible; the ranges hold every point with a margin, so that no marker is
// cut at the border.
GnuplotScript wearPicture(const std::string& file, const SideWear& side, const std::string& unit)
{
    // Everything drawn in the shown unit (mm), whatever the scan's unit.
    const double shown = shownPerUnit(unit);
    const std::string shownUnit = WEAR_SHOWN_UNIT;
    const S_PPWCSideResults& r = side.results;
    GnuplotScript script;
    std::optional<AxisRange> yRange, zRange;
    const auto extend = [&](double y, double z) {
        if (std::isnan(y) || std::isnan(z))
            return;
        yRange = AxisRange{std::min(yRange ? yRange->low : y, y), std::max(yRange ? yRange->high : y, y)};
        zRange = AxisRange{std::min(zRange ? zRange->low : z, z), std::max(zRange ? zRange->high : z, z)};
    };
    for (std::uint32_t i = 0; i < side.scan.count; ++i)
        extend(side.scan.y(i) * shown, side.scan.z(i) * shown);
    const std::string axisLabels = "set xlabel " + gnuplotString("y (" + shownUnit + ")") + "\nset ylabel " +
                                   gnuplotString("z (" + shownUnit + ")") + "\n";
    if (!yRange) {
        // No point to draw on this side (gnuplot refuses to plot an empty
        // scan): a frame that says so, beside the other side's picture.
        script.body() << "set title " << title(file, sideName(side.rightSide) + " side: no scan points") << "\n"
                      << axisLabels << "set grid\nunset key\nset xrange [-1:1]\nset yrange [-1:1]\n"
                      << "set label 1 " << gnuplotString("no scan points on the " + sideName(side.rightSide) + " side")
                      << " at graph 0.5, graph 0.5 center\nplot NaN notitle\n";
        return script;
    }
    script.beginData("scan");
    for (std::uint32_t i = 0; i < side.scan.count; ++i)
        script.row(side.scan.y(i) * shown, side.scan.z(i) * shown);
    script.endData();
    std::string plot = "plot $scan using 1:2 with points pt 7 ps 0.4 lc rgb '#909090' title 'scan'";
    if (!std::isnan(r.faceLine.bottomY)) {
        script.beginData("faceline");
        script.row(r.faceLine.bottomY * shown, r.faceLine.bottomZ * shown);
        script.row(r.faceLine.topY * shown, r.faceLine.topZ * shown);
        script.endData();
        plot += ", $faceline using 1:2 with lines lw 2 lc rgb '#c0392b' title 'face line'";
    }
    const auto mark = [&](const char* name, const S_PPWCPoint& p, const char* style, const std::string& label) {
        if (std::isnan(p.y) || std::isnan(p.z))
            return;
        pointSeries(script, name, p.y * shown, p.z * shown);
        extend(p.y * shown, p.z * shown);
        plot += std::string(", $") + name + " using 1:2 with points " + style + " title " + gnuplotString(label);
    };
    mark("edge", r.edgePoint, "pt 4 ps 3 lw 2 lc rgb '#27ae60'", "edge point");
    mark("bottom", r.extFaceBottom, "pt 6 ps 2 lw 2 lc rgb '#1f5fbf'", "extended face bottom");
    mark("top", r.faceTop, "pt 8 ps 2 lw 2 lc rgb '#8e44ad'", "face top");
    if (!std::isnan(r.maxWear))
        mark("maxwear", r.maxWearPoint, "pt 2 ps 2.5 lw 2 lc rgb '#e67e22'",
             "maximum wear " + shortNumber(r.maxWear * shown) + " " + shownUnit);

    script.body() << "set title "
                  << title(file, sideName(side.rightSide) + " side" + (side.found ? "" : ": no face line found"))
                  << "\n"
                  << axisLabels << "set grid\nset key outside right top\n";
    // Every point with a margin, so that no marker is cut at the border.
    if (yRange && zRange) {
        const auto margin = [](AxisRange range) {
            const double span = range.high - range.low;
            const double m = span > 0 ? span * 0.06 : (range.low != 0 ? std::fabs(range.low) * 0.06 : 1);
            return AxisRange{range.low - m, range.high + m};
        };
        script.body() << axisLines("x", margin(*yRange)) << axisLines("y", margin(*zRange));
    }
    script.body() << plot << "\n";
    return script;
}

std::string wearKind(bool rightSide)
{
    return "wear_" + sideName(rightSide);
}

} // namespace

void WearPictureSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const bool rightSide : sidesOf(m_side))
        planPictures(inputs, plan, wearKind(rightSide), m_options, m_outputDir);
}

void WearPictureSink::check(const std::string& input) const
{
    for (const bool rightSide : sidesOf(m_side))
        checkPicturePath(input, wearKind(rightSide), m_options, m_outputDir);
}

void WearPictureSink::write(const WearResult& result, FileRecord& record, Progress&) const
{
    for (const SideWear& side : result.sides) {
        draw(wearPicture(result.input, side, result.unit), result.input, wearKind(side.rightSide), m_options,
             m_outputDir, record);
        if (!side.found)
            record.message += (record.message.empty() ? "" : "; ") + side.failure;
    }
}

std::string describeWearPictures(const FileRecord& record, WearSide side, const PlotOptions& options)
{
    // Per side: the picture, its script when kept.
    const std::size_t perSide = options.keepScript ? 2 : 1;
    const std::vector<bool> sides = sidesOf(side);
    std::string text;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        FileRecord one;
        one.input = record.input;
        one.outputs.assign(record.outputs.begin() + std::ptrdiff_t(i * perSide),
                           record.outputs.begin() + std::ptrdiff_t((i + 1) * perSide));
        if (!text.empty())
            text += '\n';
        text += describePicture(one);
        if (sides.size() > 1)
            text += " (" + sideName(sides[i]) + " side)";
    }
    if (!record.message.empty())
        text += "\n  " + record.message;
    return text;
}

} // namespace railmeas

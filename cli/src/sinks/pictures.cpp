#include "pictures.h"

#include "catenaryfilter.h"
#include "clierrors.h"
#include "outputplan.h"
#include "plotdata.h"
#include "printabletext.h"
#include "quietnan.h"
#include "profiles.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace railmeas {

namespace {

// Enough points for any screen; more only make the picture slow.
constexpr std::size_t PLOT_BUCKETS = 4000;
constexpr std::size_t PLOT_POINTS = 20000;

// The units of the pictures' axes: channels are recorded in mm, profiles
// and scans in m.
const char* const CHANNEL_UNIT = "mm";
const char* const PROFILE_UNIT = "m";

// Tick labels of at most four significant digits, and a grid.
const char* const LABEL_STYLE = "set format x '%.4g'\nset format y '%.4g'\nset format cb '%.4g'\nset grid\n";
// The legend inside the frame at the top, in rows of three on a white
// ground; the y range leaves room for it above the data, and it keeps clear
// of the frame's top edge, where the marks of raw samples beyond the range
// stand.
const char* const KEY_STYLE =
    "set key at graph 0.99, graph 0.95 right top horizontal maxcols 3 opaque box samplen 2 spacing 1.1\n";

// The range and tick spacing of an axis ("x" or "y").
std::string axisLines(const char* axis, AxisRange range)
{
    if (!(range.high > range.low))
        range = withMargins(range, 0, 0);
    return std::string("set ") + axis + "range [" + gnuplotNumber(range.low) + ":" + gnuplotNumber(range.high) +
           "]\nset " + axis + "tics " + gnuplotNumber(tickStep(range)) + "\n";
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

// Axes of one scale in the profile's unit, with room above the points for
// the legend.
std::string planeAxes(const PlaneBounds& bounds)
{
    std::string lines = std::string("set size ratio -1\nset xlabel 'x (") + PROFILE_UNIT + ")'\nset ylabel 'y (" +
                        PROFILE_UNIT + ")'\n";
    if (bounds.x && bounds.y) {
        // The wider side sets the margins of both, so that the legend's room
        // is not lost to a flat profile.
        const double span = std::max(bounds.x->high - bounds.x->low, bounds.y->high - bounds.y->low);
        const auto around = [&](AxisRange r, double below, double above) {
            const double middle = (r.low + r.high) / 2;
            const double half = (r.high - r.low) / 2;
            if (!(span > 0))
                return withMargins(r, below, above);
            return AxisRange{middle - half - below * span, middle + half + above * span};
        };
        lines += axisLines("x", around(*bounds.x, 0.05, 0.05)) + axisLines("y", around(*bounds.y, 0.05, 0.25));
    }
    return lines;
}

// Marks at points (thinned to PLOT_POINTS) as the data block $name, added to
// the plot command with style; nothing when there are none.
void addMarks(GnuplotScript& script, std::string& plot, const char* name,
              const std::vector<std::pair<double, double>>& points, const std::string& style)
{
    if (points.empty())
        return;
    script.beginData(name);
    const std::size_t step = thinningStep(points.size(), PLOT_POINTS);
    for (std::size_t k = 0; k < points.size(); k += step)
        script.row(points[k].first, points[k].second);
    script.endData();
    plot += std::string(", $") + name + " using 1:2 with points " + style;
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
    command.add_option("--sample-spacing", view.sampleSpacing,
                       "Metres from one sample to the next: the x axis then shows the distance in km")
        ->check(CLI::PositiveNumber.description(""))
        ->type_name("METRES");
    command.add_option("--from", view.from,
                       "Draw from here on: a sample number, or a distance in km with --sample-spacing")
        ->type_name("NUM");
    command.add_option("--to", view.to, "Draw up to here (included): a sample number, or km with --sample-spacing")
        ->type_name("NUM");
}

void checkChannelView(const ChannelView& view)
{
    if (view.sampleSpacing < 0 || !std::isfinite(view.sampleSpacing)) // 0: not given
        throw UsageError("--sample-spacing must be a distance in metres greater than 0");
    if ((view.from && !(*view.from >= 0 && std::isfinite(*view.from))) ||
        (view.to && !(*view.to >= 0 && std::isfinite(*view.to))))
        throw UsageError("--from and --to must be numbers of 0 or more");
    if (view.from && view.to && !(*view.from < *view.to))
        throw UsageError("--from must be below --to");
}

SampleStretch viewedStretch(const ChannelView& view, std::size_t sampleCount, const std::string& file)
{
    // A position in sample numbers: given as such, or in km along the track.
    const auto samplesAt = [&](double position) {
        return view.sampleSpacing > 0 ? position * 1000 / view.sampleSpacing : position;
    };
    SampleStretch stretch{0, sampleCount};
    if (view.from)
        stretch.first = static_cast<std::size_t>(std::min(std::ceil(samplesAt(*view.from)), double(sampleCount)));
    if (view.to)
        stretch.end = static_cast<std::size_t>(std::min(std::floor(samplesAt(*view.to)) + 1, double(sampleCount)));
    if (stretch.first >= stretch.end)
        throw DataError(fileMessage(file, "the stretch to draw lies beyond the recording's " +
                                              std::to_string(sampleCount) + " samples; check --from and --to"));
    return stretch;
}

namespace {

// Where a sample is drawn along the x axis, and what that axis says.
struct ChannelAxis
{
    double scale = 1; // x = sample number * scale
    std::string label;
};

ChannelAxis channelAxis(const ChannelView& view, const SampleStretch& stretch)
{
    if (view.sampleSpacing > 0)
        return {view.sampleSpacing / 1000, "distance (km)"};
    // Large sample numbers would need more digits than a label should have.
    if (stretch.end > 1000000)
        return {1e-6, "sample (millions)"};
    if (stretch.end > 10000)
        return {1e-3, "sample (thousands)"};
    return {1, "sample"};
}

std::string stretchTitle(const ChannelView& view, const SampleStretch& stretch, const ChannelAxis& axis)
{
    if (!view.from && !view.to)
        return {};
    if (view.sampleSpacing > 0)
        return ", km " + shortNumber(double(stretch.first) * axis.scale) + " to " +
               shortNumber(double(stretch.end - 1) * axis.scale);
    return ", samples " + std::to_string(stretch.first) + " to " + std::to_string(stretch.end - 1);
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
    if (input.size() == 0)
        throw DataError(fileMessage(file, "holds no samples; there is nothing to draw"));
    const SampleStretch stretch = viewedStretch(view, input.size(), file);
    const ChannelAxis axis = channelAxis(view, stretch);

    // The y range follows the filtered channel, so that a few wild raw
    // samples do not squash the signal into a thin band; raw samples
    // beyond it are drawn on the frame and marked.
    std::optional<AxisRange> valid = finiteRange(filtered, stretch.first, stretch.end);
    if (!valid)
        valid = input.isSignalFile ? finiteRange(input.signalSamples, stretch.first, stretch.end)
                                   : finiteRange(input.samples, stretch.first, stretch.end);
    // Raw samples are drawn within a small margin around that range; the
    // room above it is the legend's.
    const AxisRange drawn = withMargins(valid.value_or(AxisRange{-1, 1}), 0.05, 0.05);
    const AxisRange y = withMargins(valid.value_or(AxisRange{-1, 1}), 0.05, 0.22);

    GnuplotScript script;
    const auto raw = input.isSignalFile ? envelope(input.signalSamples, stretch.first, stretch.end, PLOT_BUCKETS)
                                        : envelope(input.samples, stretch.first, stretch.end, PLOT_BUCKETS);
    std::vector<std::pair<double, double>> above, below;
    script.beginData("raw");
    for (const auto& [i, v] : raw) {
        const double x = i * axis.scale;
        const bool isAbove = v > drawn.high, isBelow = v < drawn.low;
        if (isAbove)
            above.emplace_back(x, y.high);
        if (isBelow)
            below.emplace_back(x, y.low);
        script.row(x, isAbove || isBelow ? quietNaN() : v); // the trace breaks where a mark stands
    }
    script.endData();
    script.beginData("filtered");
    for (const auto& [i, v] : envelope(filtered, stretch.first, stretch.end, PLOT_BUCKETS))
        script.row(i * axis.scale, v);
    script.endData();

    std::string plot = "plot $raw using 1:2 with lines lc rgb '#a0a0a0' title 'raw', "
                       "$filtered using 1:2 with lines lw 1.5 lc rgb '#1f5fbf' title 'filtered'";
    if (stagger) {
        // The turning points the filter cut the zigzag at.
        std::vector<std::pair<double, double>> maxima, minima;
        for (const TurningPoint& point : result.turningPoints)
            if (point.index >= stretch.first && point.index < stretch.end)
                (point.type == Maximum ? maxima : minima).emplace_back(double(point.index) * axis.scale, point.value);
        const std::pair<const char*, std::vector<std::pair<double, double>>*> marks[] = {{"maxima", &maxima},
                                                                                           {"minima", &minima}};
        for (const auto& [name, list] : marks)
            addMarks(script, plot, name, *list,
                     std::string(list == &maxima ? "pt 9 ps 0.9 lc rgb '#c0392b'" : "pt 11 ps 0.9 lc rgb '#27ae60'") +
                         " title '" + name + "'");
    }
    // Drawn last, on the frame, so that no line hides them.
    const std::pair<const char*, std::vector<std::pair<double, double>>*> beyond[] = {{"above", &above},
                                                                                        {"below", &below}};
    for (const auto& [name, list] : beyond)
        addMarks(script, plot, name, *list,
                 std::string("lw 1.5 lc rgb '#e67e22' ") + (list == &above ? "pt 8 ps 1" : "pt 10 ps 1") +
                     (above.empty() || list == &above ? " title 'raw beyond the range'" : " notitle"));
    const std::string quantity = stagger ? "stagger" : "contact wire height";
    script.body() << "set title " << title(file, quantity + stretchTitle(view, stretch, axis)) << "\n"
                  << "set xlabel " << gnuplotString(axis.label) << "\n"
                  << "set ylabel " << gnuplotString(quantity + " (" + CHANNEL_UNIT + ")") << "\n"
                  // A little room at both ends, so that a mark on the first or last sample is whole.
                  << axisLines("x", withMargins({double(stretch.first) * axis.scale,
                                                 double(stretch.end - 1) * axis.scale},
                                                0.01, 0.01))
                  << axisLines("y", y)
                  << LABEL_STYLE << KEY_STYLE << plot << "\n";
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
        script.row(p.x(), p.y());
        bounds.add(p.x(), p.y());
    }
    script.endData();
    pointSeries(script, "start", profile.points.front().x(), profile.points.front().y());
    script.body() << "set title " << title(result.input, "segmented profile, " + describeSegmentation(profile, result.open))
                  << "\n"
                  << planeAxes(bounds) << LABEL_STYLE << KEY_STYLE
                  << "plot $profile using 1:2 with linespoints pt 7 ps 0.3 lc rgb '#1f5fbf' title 'profile', "
                     "$start using 1:2 with points pt 5 ps 1.2 lc rgb '#c0392b' title 'start'\n";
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
    for (std::size_t i = 0; i < result.distances.size(); i += step) {
        script.row(measured.first[i], measured.second[i], result.distances[i]);
        bounds.add(measured.first[i], measured.second[i]);
    }
    script.endData();
    const std::string shown = step == 1 ? std::string() : ", every " + std::to_string(step) + "th point shown";
    script.body() << "set title " << title(result.input, "signed distance from the reference" + shown) << "\n"
                  << planeAxes(bounds) << LABEL_STYLE << KEY_STYLE
                  << "set palette defined (-1 '#2166ac', 0 '#c8c8c8', 1 '#b2182b')\n"
                  << "set cbrange [" << gnuplotNumber(-largest) << ":" << gnuplotNumber(largest) << "]\n"
                  << "set cblabel " << gnuplotString(std::string("signed distance (") + PROFILE_UNIT +
                                                     "), outside +, inside -") << "\n"
                  // The reference last, so that dense points do not hide it.
                  << "plot $measured using 1:2:3 with points pt 7 ps 0.5 lc palette title 'measured', "
                     "$reference using 1:2 with lines lw 1.5 lc rgb 'black' title 'reference'\n";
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
    const S_PPWCSideResults& r = side.results;
    GnuplotScript script;
    double yMin = quietNaN(), yMax = quietNaN(), zMin = quietNaN(), zMax = quietNaN();
    const auto extend = [&](double y, double z) {
        if (std::isnan(y) || std::isnan(z))
            return;
        yMin = std::isnan(yMin) ? y : std::min(yMin, y);
        yMax = std::isnan(yMax) ? y : std::max(yMax, y);
        zMin = std::isnan(zMin) ? z : std::min(zMin, z);
        zMax = std::isnan(zMax) ? z : std::max(zMax, z);
    };
    script.beginData("scan");
    for (std::uint32_t i = 0; i < side.scan.count; ++i) {
        script.row(side.scan.y(i), side.scan.z(i));
        extend(side.scan.y(i), side.scan.z(i));
    }
    script.endData();
    std::string plot = "plot $scan using 1:2 with points pt 7 ps 0.4 lc rgb '#909090' title 'scan'";
    if (!std::isnan(r.faceLine.bottomY)) {
        script.beginData("faceline");
        script.row(r.faceLine.bottomY, r.faceLine.bottomZ);
        script.row(r.faceLine.topY, r.faceLine.topZ);
        script.endData();
        plot += ", $faceline using 1:2 with lines lw 2 lc rgb '#c0392b' title 'face line'";
    }
    const auto mark = [&](const char* name, const S_PPWCPoint& p, const char* style, const std::string& label) {
        if (std::isnan(p.y) || std::isnan(p.z))
            return;
        pointSeries(script, name, p.y, p.z);
        extend(p.y, p.z);
        plot += std::string(", $") + name + " using 1:2 with points " + style + " title " + gnuplotString(label);
    };
    mark("edge", r.edgePoint, "pt 4 ps 3 lw 2 lc rgb '#27ae60'", "edge point");
    mark("bottom", r.extFaceBottom, "pt 6 ps 2 lw 2 lc rgb '#1f5fbf'", "extended face bottom");
    mark("top", r.faceTop, "pt 8 ps 2 lw 2 lc rgb '#8e44ad'", "face top");
    if (!std::isnan(r.maxWear))
        mark("maxwear", r.maxWearPoint, "pt 2 ps 2.5 lw 2 lc rgb '#e67e22'",
             "maximum wear " + shortNumber(r.maxWear) + " " + unit);

    const auto range = [](double low, double high) {
        const double span = high - low;
        const double margin = span > 0 ? span * 0.06 : (low != 0 ? std::fabs(low) * 0.06 : 1e-3);
        std::string text(1, '[');
        text += gnuplotNumber(low - margin);
        text += ':';
        text += gnuplotNumber(high + margin);
        text += ']';
        return text;
    };
    script.body() << "set title "
                  << title(file, sideName(side.rightSide) + " side" + (side.found ? "" : ": no face line found"))
                  << "\n"
                  << "set grid\nset xlabel " << gnuplotString("y (" + unit + ")") << "\nset ylabel "
                  << gnuplotString("z (" + unit + ")") << "\nset format x '%.4g'\nset format y '%.4g'\n"
                  << "set key outside right top\n";
    if (!std::isnan(yMin))
        script.body() << "set xrange " << range(yMin, yMax) << "\nset yrange " << range(zMin, zMax) << "\n";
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

/*
 * Draws one gnuplot picture per input, for channels, profiles, distances and wear. Each run
 * function checks its parameters and plans all picture names before the first file, so a usage
 * error comes before anything is drawn. For each file it then computes the data, writes it into
 * named data blocks of the script, adds the settings and the plot command that refers to the
 * blocks, and lets draw() render it. An optional series needs both its block and its clause in the
 * plot command, so the two are added or left out together.
 */
#include "plotcommand.h"

#include "catenaryfilter.h"
#include "clierrors.h"
#include "filebatch.h"
#include "outputplan.h"
#include "plotdata.h"
#include "printabletext.h"
#include "profiles.h"
#include "valueoutput.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// Enough points for any screen; more only make the picture slow.
constexpr std::size_t PLOT_BUCKETS = 4000;
// Limit for series drawn as single points, which are thinned by a step; the channel lines go
// through envelope with PLOT_BUCKETS instead.
constexpr std::size_t PLOT_POINTS = 20000;

// The input's name is shown escaped: the title is spliced into the script.
std::string title(const std::string& input, const std::string& what)
{
    // Only the file name is shown, without its folder. It is escaped for display first, and the
    // whole title is then quoted for gnuplot.
    return gnuplotString(printableText(std::filesystem::path(input).filename().string()) + ": " + what);
}

// The picture's path goes into the script's output line as it is, so a path
// with a line end in it could add commands; such an input fails on its own.
void checkPicturePath(const std::string& input, const std::string& kind, const PlotOptions& options,
                      const std::string& outputDir)
{
    // The path is made of the input's name and the output folder, so a control character in either
    // one is caught.
    const std::string picture = plotOutput(input, kind, options, outputDir);
    if (hasControlCharacter(picture))
        throw DataError(fileMessage(input, "the picture's path " + picture +
                                               " holds a control character, which cannot be passed to gnuplot "
                                               "safely; rename the file or the folder"));
}

// Plans the picture (and its script) of every input: UsageError when one
// would replace an input or another picture of the call.
void planPictures(const std::vector<std::string>& inputs, std::vector<std::string> readOnly,
                                      const std::string& kind, const PlotOptions& options,
                                      const std::string& outputDir)
{
    // readOnly comes by value so that the inputs can be joined to it; it brings in files that are
    // read but get no picture, such as the reference profile.
    readOnly.insert(readOnly.end(), inputs.begin(), inputs.end());
    OutputPlan plan(readOnly);
    for (const std::string& input : inputs) {
        const std::string picture = plotOutput(input, kind, options, outputDir);
        // With the output folder "out", the inputs "a/run.dat" and "b/run.csv" would both be drawn
        // to "out/run_profile.svg"; the second add throws.
        plan.add(picture);
        if (options.keepScript)
            plan.add(picture + ".gp");
    }
}

// Draws the picture of input and returns the file's record: the picture,
// then its script when it is kept.
FileRecord draw(const GnuplotScript& script, const std::string& input, const std::string& kind,
                const PlotOptions& options, const std::string& outputDir)
{
    const std::string picture = plotOutput(input, kind, options, outputDir);
    // Rendered before the record is filled, so a failure here leaves no record that names a
    // picture. The picture goes in first and the script second, the order describePicture relies
    // on.
    renderPlot(script, options.format, picture, options.keepScript);
    FileRecord record;
    record.outputs.push_back(picture);
    if (options.keepScript)
        record.outputs.push_back(picture + ".gp");
    return record;
}

// "FILE: drawn -> PICTURE (script PICTURE.gp)".
std::string describePicture(const FileRecord& record)
{
    // at(0) throws for a record without a picture; a second entry is present only when the script
    // was kept.
    std::string text = record.input + ": drawn -> " + record.outputs.at(0);
    if (record.outputs.size() > 1)
        text += " (script " + record.outputs[1] + ")";
    return text;
}

// gnuplot plots from a named block, so even a single marked point gets a block of its own with one
// row.
void pointSeries(GnuplotScript& script, const std::string& name, double y, double z)
{
    script.beginData(name);
    script.row(y, z);
    script.endData();
}

} // namespace

std::string plotOutput(const std::string& input, const std::string& kind, const PlotOptions& options,
                       const std::string& outputDir)
{
    // For the kind "stagger" and the extension "svg", "rec/Signal.dat" gives
    // "rec/Signal_stagger.svg". Planning, path check and drawing all ask this function and so
    // agree on the name.
    return derivedOutputPath(input, "_" + kind + "." + plotExtension(options.format), outputDir);
}

int runPlotChannel(const ChannelRequest& request, const PlotOptions& options, BatchReport& report)
{
    checkChannelParameters(request.kind, request.parameters);
    const bool stagger = request.kind == ChannelKind::Stagger;
    const std::string kind = stagger ? "stagger" : "height";
    planPictures(request.files, {}, kind, options, request.outputDir);

    return processFiles(request.files, report, [&](const std::string& file, Progress& progress) {
        checkPicturePath(file, kind, options, request.outputDir);
        const FilteredChannel channel = filterChannelFile(request, file, progress);
        const ChannelInput& input = channel.input;
        const std::vector<double>& filtered = channel.filtered;
        // Without samples both line blocks would be empty. The exception fails this file alone and
        // the batch goes on.
        if (input.size() == 0)
            throw DataError(fileMessage(file, "holds no samples; there is nothing to draw"));
        GnuplotScript script;
        script.beginData("raw");
        // The samples lie in one of two members, depending on the kind of file; the envelope turns
        // either into the same list of index and value pairs.
        const auto raw = input.isSignalFile ? envelope(input.signalSamples, PLOT_BUCKETS)
                                            : envelope(input.samples, PLOT_BUCKETS);
        for (const auto& [i, v] : raw)
            script.row(i, v);
        script.endData();
        script.beginData("filtered");
        for (const auto& [i, v] : envelope(filtered, PLOT_BUCKETS))
            script.row(i, v);
        script.endData();

        std::string plot = "plot $raw using 1:2 with lines lc rgb '#a0a0a0' title 'raw', "
                           "$filtered using 1:2 with lines lw 1.5 lc rgb '#1f5fbf' title 'filtered'";
        if (stagger) {
            // The turning points of the filtered zigzag, found as the filter finds them.
            ExtremaFinder finder(request.parameters.insensitivityRange);
            std::vector<std::pair<double, double>> maxima, minima;
            // The finder carries its state from one sample to the next, so it has to see every
            // filtered value in order; the thinning is done on the found points. The mark is
            // placed at the index the finder reports, not at the sample being fed.
            for (double v : filtered) {
                const MaybeExtreme& e = finder.findExtreme(v);
                if (e.isExtreme)
                    (e.type == Maximum ? maxima : minima).emplace_back(double(e.index), e.value);
            }
            // Holds pointers to the lists, which avoids copies and lets the comparison with
            // &maxima below pick the colour.
            const std::pair<const char*, std::vector<std::pair<double, double>>*> marks[] = {{"maxima", &maxima},
                                                                                               {"minima", &minima}};
            for (const auto& [name, list] : marks) {
                // A series without points gets neither a block nor a plot clause.
                if (list->empty())
                    continue;
                script.beginData(name);
                // A step of 1 draws each mark; a step of 3 would draw numbers 0, 3, 6 and so on.
                const std::size_t step = thinningStep(list->size(), PLOT_POINTS);
                for (std::size_t k = 0; k < list->size(); k += step)
                    script.row((*list)[k].first, (*list)[k].second);
                script.endData();
                plot += std::string(", $") + name + " using 1:2 with points pt 7 ps 0.6 lc rgb '" +
                        (list == &maxima ? "#c0392b" : "#27ae60") + "' title '" + name + "'";
            }
        }
        // The settings stand before the plot command because gnuplot applies those in force when
        // it plots.
        script.body() << "set title " << title(file, stagger ? "stagger" : "contact wire height") << "\n"
                      << "set xlabel 'sample'\nset ylabel " << (stagger ? "'stagger'" : "'height'") << "\n"
                      << "set grid\nset key below horizontal\n"
                      << plot << "\n";
        return draw(script, file, kind, options, request.outputDir);
    }, describePicture);
}

int runPlotSegment(const SegmentRequest& request, const PlotOptions& options, BatchReport& report)
{
    checkGlueDistance(request.glueDistance);
    planPictures(request.files, {}, "profile", options, request.outputDir);
    return processFiles(request.files, report, [&](const std::string& file, Progress&) {
        checkPicturePath(file, "profile", options, request.outputDir);
        const SegmentedProfile profile = segmentProfileFile(file, request.glueDistance);
        GnuplotScript script;
        script.beginData("profile");
        for (const Eigen::Vector2d& p : profile.points)
            script.row(p.x(), p.y());
        script.endData();
        // Marks the first point of the segmented profile, which shows where its order begins.
        pointSeries(script, "start", profile.points.front().x(), profile.points.front().y());
        // A size ratio of -1 gives both axes the same length per unit, so the profile keeps its
        // true shape.
        script.body() << "set title " << title(file, "segmented profile, " + describeSegmentation(profile)) << "\n"
                      << "set size ratio -1\nset grid\nset xlabel 'x'\nset ylabel 'y'\n"
                      << "plot $profile using 1:2 with linespoints pt 7 ps 0.3 lc rgb '#1f5fbf' title 'profile', "
                         "$start using 1:2 with points pt 5 ps 1.2 lc rgb '#c0392b' title 'start'\n";
        return draw(script, file, "profile", options, request.outputDir);
    }, describePicture);
}

int runPlotDistances(const DistanceRequest& request, const PlotOptions& options, BatchReport& report)
{
    checkDistanceParameters(request.parameters);
    // The reference is passed as read-only, so no picture or kept script may take its name.
    planPictures(request.files, {request.reference}, "distances", options, request.outputDir);
    SegmentedProfile reference;
    // Each picture needs the reference, so the call ends here, before any file is processed or
    // recorded. readReference has already reported the reason.
    if (!readReference(request, reference))
        return exitcode::data;
    // Built once and used for every measured file.
    ReferenceArrays referenceArrays = toReferenceArrays(reference.points);

    return processFiles(request.files, report, [&](const std::string& file, Progress&) {
        checkPicturePath(file, "distances", options, request.outputDir);
        const MeasuredDistances measuredDistances = measureDistanceFile(referenceArrays, file, request.parameters);
        const PointInput& measured = measuredDistances.measured;
        const DistanceResult& result = measuredDistances.result;
        // The largest magnitude sets a colour range that is symmetric about 0. Distances of -0.4,
        // 0.25 and nan give 0.4 and the range [-0.4:0.4], so 0 falls on the grey middle of the
        // palette; nan and infinite values are left out.
        double largest = 0;
        for (double d : result.distances)
            if (std::isfinite(d))
                largest = std::max(largest, std::abs(d));
        // When each distance is 0 or not finite the range would shrink to [0:0], which has no
        // width to spread the colours over.
        if (largest == 0)
            largest = 1;

        GnuplotScript script;
        script.beginData("reference");
        for (const Eigen::Vector2d& p : reference.points)
            script.row(p.x(), p.y());
        script.endData();
        script.beginData("measured");
        // One step serves x, y and distance alike, since all three are read at the same index. The
        // colour range above still comes from all points, drawn or not.
        const std::size_t step = thinningStep(result.distances.size(), PLOT_POINTS);
        for (std::size_t i = 0; i < result.distances.size(); i += step)
            script.row(measured.first[i], measured.second[i], result.distances[i]);
        script.endData();
        // The title tells when points were left out: a step of 4 adds ", every 4th point shown".
        const std::string shown = step == 1 ? std::string() : ", every " + std::to_string(step) + "th point shown";
        script.body() << "set title " << title(file, "signed distance from the reference" + shown) << "\n"
                      << "set size ratio -1\nset grid\nset xlabel 'x'\nset ylabel 'y'\n"
                      << "set palette defined (-1 '#2166ac', 0 '#c8c8c8', 1 '#b2182b')\n"
                      << "set cbrange [" << gnuplotNumber(-largest) << ":" << gnuplotNumber(largest) << "]\n"
                      << "set cblabel 'signed distance (outside +, inside -)'\n"
                      << "plot $reference using 1:2 with lines lw 1.5 lc rgb 'black' title 'reference', "
                         "$measured using 1:2:3 with points pt 7 ps 0.5 lc palette title 'measured'\n";
        return draw(script, file, "distances", options, request.outputDir);
    }, describePicture);
}

int runPlotWear(const WearRequest& request, const PlotOptions& options, BatchReport& report)
{
    // The side is part of the kind and so of the file name, which keeps the pictures of the left
    // and the right side of one scan apart.
    const std::string kind = request.rightSide ? "wear_right" : "wear_left";
    planPictures(request.files, {}, kind, options, request.outputDir);
    return processFiles(request.files, report, [&](const std::string& file, Progress&) {
        checkPicturePath(file, kind, options, request.outputDir);
        // scan and c below are references into this object, so it has to live until the script is
        // complete.
        const ScanWear wear = computeScanWear(file, request);
        const ScanInput& scan = wear.scan;
        C_PowerProfileWearCalculator& c = *wear.calculator;

        GnuplotScript script;
        script.beginData("scan");
        for (std::uint32_t i = 0; i < scan.count; ++i) {
            // Interleaved values hold y and z side by side, otherwise all y come before all z.
            // With a count of 3, point 1 is raw[2] and raw[3] in the first layout, raw[1] and
            // raw[4] in the second.
            if (scan.interleaved)
                script.row(scan.raw[2 * i], scan.raw[2 * i + 1]);
            else
                script.row(scan.raw[i], scan.raw[scan.count + i]);
        }
        script.endData();
        // gnuplot draws the series in the order of this text, so the scan comes first and the
        // marks lie on top of it.
        std::string plot = "plot $scan using 1:2 with points pt 7 ps 0.3 lc rgb '#707070' title 'scan'";
        S_PPWCFaceLine line;
        c.getFaceLine(line);
        // A nan bottom marks a scan without a face line; the scan is then drawn without it and the
        // file does not fail for that reason.
        if (!std::isnan(line.bottomY)) {
            script.beginData("faceline");
            script.row(line.bottomY, line.bottomZ);
            script.row(line.topY, line.topZ);
            script.endData();
            plot += ", $faceline using 1:2 with linespoints lw 2 pt 7 ps 0.8 lc rgb '#c0392b' title 'face line'";
        }
        const S_PPWCSideResults r = c.getSideResults();
        // Adds a point's block and its plot clause together and skips a point with a nan
        // coordinate. It changes script and plot by reference, so it has to be called before plot
        // is written into the script's body.
        const auto mark = [&](const char* name, const S_PPWCPoint& p, const char* style, const char* label) {
            if (std::isnan(p.y) || std::isnan(p.z))
                return;
            pointSeries(script, name, p.y, p.z);
            plot += std::string(", $") + name + " using 1:2 with points " + style + " title '" + label + "'";
        };
        mark("top", r.faceTop, "pt 9 ps 1.5 lc rgb '#1f5fbf'", "face top");
        mark("bottom", r.extFaceBottom, "pt 11 ps 1.5 lc rgb '#1f5fbf'", "extended face bottom");
        mark("edge", r.edgePoint, "pt 5 ps 1.2 lc rgb '#27ae60'", "edge point");
        // Not done through mark, because the wear itself must be a number too: its value goes into
        // the title of the series.
        if (!std::isnan(r.maxWear) && !std::isnan(r.maxWearPoint.y)) {
            pointSeries(script, "maxwear", r.maxWearPoint.y, r.maxWearPoint.z);
            plot += ", $maxwear using 1:2 with points pt 3 ps 2 lw 2 lc rgb '#e67e22' title 'maximum wear " +
                    valueText(r.maxWear) + "'";
        }
        // The plot text is complete only now, after each optional series had its chance to add a
        // clause.
        script.body() << "set title " << title(file, std::string(request.rightSide ? "right" : "left") + " side")
                      << "\nset grid\nset xlabel 'y'\nset ylabel 'z'\nset key outside right top\n"
                      << plot << "\n";
        return draw(script, file, kind, options, request.outputDir);
    }, describePicture);
}

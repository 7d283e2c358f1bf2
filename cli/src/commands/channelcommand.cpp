#include "channelcommand.h"

#include "catenaryfilter.h"
#include "clierrors.h"
#include "filebatch.h"
#include "hdf5output.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace railmeas {

std::string channelName(ChannelKind kind)
{
    return kind == ChannelKind::height ? "height" : "stagger";
}

std::vector<std::string> channelOutputs(const ChannelRequest& request, const std::string& input)
{
    std::vector<std::string> outputs;
    // A text channel already is the raw channel in the value format; on
    // standard output there is room for the one result only.
    if (isSignalFileName(input) && !request.noRaw && !outputLayout().toStandardOutput)
        outputs.push_back(derivedOutputPath(input, ".csv", request.outputDir));
    outputs.push_back(derivedOutputPath(input, "_" + channelName(request.kind) + "_filtered.csv", request.outputDir));
    return outputs;
}

FilteredChannel filterChannelFile(const ChannelRequest& request, const std::string& path, Progress& progress)
{
    FilteredChannel channel;
    progress.stage("reading");
    channel.input = readChannelInput(path);
    progress.stage("filtering " + std::to_string(channel.input.size()) + " samples");
    channel.filtered =
        channel.input.isSignalFile
            ? filterChannel(request.kind, request.parameters, channel.input.signalSamples, &channel.turningPoints)
            : filterChannel(request.kind, request.parameters, channel.input.samples, &channel.turningPoints);
    return channel;
}

std::string describeChannel(const FileRecord& record)
{
    std::string text =
        record.input + ": " + counted(record.samplesIn.value_or(0), "sample") + headerRowsNote(record) + " filtered";
    std::vector<std::string> dropped;
    if (record.rejected.value_or(0))
        dropped.push_back(std::to_string(*record.rejected) + " out of range");
    if (record.nanIn.value_or(0))
        dropped.push_back(std::to_string(*record.nanIn) + " missing");
    if (!dropped.empty())
        text += " (" + joined(dropped) + ")";
    text += " -> " + joinedOutputs(record);
    if (record.minimum)
        text += "; filtered " + withUnit(*record.minimum, record.unit) + " to " +
                withUnit(*record.maximum, record.unit) + ", mean " + withUnit(*record.mean, record.unit);
    return text;
}

namespace {

// The range check's verdict on every input sample, and the extremes of what
// the filters made of them.
template <typename Sample>
void countChannel(const ValueRangeSpecs& range, const std::vector<Sample>& samples,
                  const std::vector<double>& filtered, FileRecord& record)
{
    const RemoveDistantValuesFilter check(range);
    std::size_t nanIn = 0, rejected = 0;
    for (const Sample s : samples) {
        if (std::isnan(s))
            ++nanIn;
        else if (std::isnan(check.filterPoint(s)))
            ++rejected;
    }
    std::size_t valid = 0;
    double minimum = 0, maximum = 0, sum = 0;
    for (const double v : filtered) {
        if (std::isnan(v))
            continue;
        minimum = valid ? std::min(minimum, v) : v;
        maximum = valid ? std::max(maximum, v) : v;
        sum += v;
        ++valid;
    }
    record.samplesIn = samples.size();
    record.nanIn = nanIn;
    record.rejected = rejected;
    record.nanOut = filtered.size() - valid;
    if (valid) {
        record.minimum = minimum;
        record.maximum = maximum;
        record.mean = sum / double(valid);
    }
}

// Why a channel gave no valid value, with the likely cause.
std::string noValidValue(const ChannelRequest& request, const ValueRangeSpecs& range, const FileRecord& record)
{
    const std::size_t n = record.samplesIn.value_or(0);
    const std::size_t rejected = record.rejected.value_or(0);
    const std::size_t missing = record.nanIn.value_or(0);
    const std::string bounds = valueText(range.lowExtreme) + ".." + valueText(range.highExtreme);
    const std::string other = request.kind == ChannelKind::height ? "stagger" : "height";
    if (n == 0)
        return "holds no samples; is the recording complete?";
    if (rejected == n)
        return (n == 1 ? std::string("the one sample lies") : "all " + std::to_string(n) + " samples lie") +
               " outside " + bounds + "; is this a " + other + " recording?";
    if (missing == n)
        return (n == 1 ? std::string("the one sample is") : "all " + std::to_string(n) + " samples are") +
               " missing (nan); is the recording complete?";
    if (rejected + missing == n)
        return "none of the " + std::to_string(n) + " samples is valid: " + std::to_string(rejected) +
               " lie outside " + bounds + ", " + std::to_string(missing) + " are missing; is this a " + other +
               " recording?";
    return "the filters gave no valid value from " + counted(n, "sample") + " (" +
           std::to_string(n - rejected - missing) + " within " + bounds +
           "); are the windows longer than the recording?";
}

// The stagger's turning points, written after its filtered channel (not to
// standard output, which takes the one result).
std::optional<std::string> turningPointsOutput(const ChannelRequest& request, const std::string& input)
{
    if (request.kind != ChannelKind::stagger || outputLayout().toStandardOutput)
        return std::nullopt;
    return derivedOutputPath(input, "_turningpoints.csv", request.outputDir);
}

// What the call writes for one input.
std::vector<std::string> resultOutputs(const ChannelRequest& request, const std::string& input)
{
    if (request.format == OutputFormat::hdf5)
        return {hdf5Output(input, channelName(request.kind), request.outputDir)};
    std::vector<std::string> outputs = channelOutputs(request, input);
    if (const std::optional<std::string> turningPoints = turningPointsOutput(request, input))
        outputs.push_back(*turningPoints);
    return outputs;
}

FileRecord processChannel(const ChannelRequest& request, const std::string& path, const std::string& unit,
                          Progress& progress)
{
    const FilteredChannel channel = filterChannelFile(request, path, progress);
    const ChannelInput& input = channel.input;
    const ChannelParameters& p = request.parameters;
    const ValueRangeSpecs range = request.kind == ChannelKind::height
                                      ? ValueRangeSpecs{p.minimumDistance, p.maximumDistance}
                                      : ValueRangeSpecs{-p.maximumDistance, p.maximumDistance};
    FileRecord record;
    record.unit = unit;
    if (input.isSignalFile)
        countChannel(range, input.signalSamples, channel.filtered, record);
    else
        countChannel(range, input.samples, channel.filtered, record);
    if (!input.isSignalFile)
        record.skippedHeaderRows = input.skippedHeaderRows;
    if (request.kind == ChannelKind::stagger)
        record.turningPoints = channel.turningPoints.size();
    // Nothing is written for a result without a valid value: it would only
    // replace an earlier good one.
    if (!record.minimum)
        throw DataError(fileMessage(path, noValidValue(request, range, record)));

    if (request.format == OutputFormat::hdf5) {
        record.outputs = resultOutputs(request, path);
        progress.stage("writing " + record.outputs.front());
        writeChannelHdf5(record.outputs.front(), request, path, channel, record);
        return record;
    }
    record.outputs = channelOutputs(request, path);
    if (record.outputs.size() > 1) {
        progress.stage("writing " + record.outputs.front());
        writeValuesAtomically(record.outputs.front(), input.signalSamples);
    }
    progress.stage("writing " + record.outputs.back());
    writeValuesAtomically(record.outputs.back(), channel.filtered);
    if (const std::optional<std::string> turningPoints = turningPointsOutput(request, path)) {
        record.outputs.push_back(*turningPoints);
        progress.stage("writing " + *turningPoints);
        writeTurningPointsAtomically(*turningPoints, channel.turningPoints);
    }
    return record;
}

} // namespace

int runChannelCommand(const ChannelRequest& request, BatchReport& report)
{
    checkChannelParameters(request.kind, request.parameters);
    OutputPlan plan(request.files);
    for (const std::string& file : request.files)
        for (const std::string& output : resultOutputs(request, file))
            plan.add(output);

    return processFiles(
        request.files, report,
        [&](const std::string& file, Progress& progress) {
            return processChannel(request, file, report.options.unit, progress);
        },
        describeChannel);
}

namespace {

class ChannelCommand final : public Command
{
public:
    explicit ChannelCommand(ChannelKind kind) { m_request.kind = kind; }

    CommandHelp describe() const override
    {
        if (m_request.kind == ChannelKind::height)
            return {"Filter contact-wire height recordings (range check, median, two averages)",
                    std::string(HEIGHT_WRITES) + FOOTER,
                    "Raw and filtered contact-wire height over sample number",
                    "NAME_height.svg: the raw and the filtered channel", "mm"};
        return {"Filter contact-wire stagger recordings (range check, median, smoothing between turning points)",
                std::string(STAGGER_WRITES) + FOOTER + STAGGER_FOOTER, "Raw and filtered stagger over sample number, turning points marked",
                "NAME_stagger.svg: the raw and the filtered channel, with the maxima and minima", "mm"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        ChannelParameters& p = m_request.parameters;
        p = defaultChannelParameters(m_request.kind);
        if (m_request.kind == ChannelKind::height) {
            command.add_option("--minimum-distance", p.minimumDistance,
                               std::string("Smallest plausible height, ") + LENGTH_UNIT +
                                   "; lower samples count as missing")
                ->capture_default_str()
                ->type_name("LENGTH");
            command.add_option("--maximum-distance", p.maximumDistance,
                               std::string("Largest plausible height, ") + LENGTH_UNIT +
                                   "; higher samples count as missing")
                ->capture_default_str()
                ->type_name("LENGTH");
        } else {
            command.add_option("--maximum-distance", p.maximumDistance,
                               std::string("Largest plausible stagger magnitude, ") + LENGTH_UNIT +
                                   "; samples beyond +-this count as missing")
                ->capture_default_str()
                ->type_name("LENGTH");
            command.add_option("--insensitivity-range", p.insensitivityRange,
                               std::string("How far the wire must move back before a turning point counts, ") +
                                   LENGTH_UNIT)
                ->capture_default_str()
                ->type_name("LENGTH");
        }
        command.add_option("--median-window", p.medianWindowLength, "Median window length in samples (odd)")
            ->capture_default_str();
        command.add_option("--average-window", p.averageWindowLength,
                           "Average window length in samples (an even length is raised by one)")
            ->capture_default_str();
        command.add_option("FILE", m_request.files,
                           "Recordings: .dat signal files, text files with one value per line, folders (with "
                           "--recursive), or - for a text channel on standard input")
            ->required()
            ->type_name("FILE");
        if (use == CommandUse::result)
            command.add_flag("--no-raw", m_request.noRaw, "Do not write the raw text copy NAME.csv of a .dat recording");
        addOutputDirOption(command, m_request.outputDir);
        if (use == CommandUse::picture)
            addChannelViewOptions(command, m_view);
        else
            addOutputFormatOption(command, m_request.format);
    }

    int run(BatchReport& report) override { return runChannelCommand(m_request, report); }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        return runPlotChannel(m_request, m_view, options, report);
    }

    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override
    {
        return hasSuffix(fileName, ".dat") || hasSuffix(fileName, ".txt");
    }

private:
    // The thresholds are lengths in the recording's own unit.
    static constexpr const char* LENGTH_UNIT = "in mm (the recording's unit, see --unit)";
    static constexpr const char* HEIGHT_WRITES =
        "Writes NAME.csv (the raw samples of a .dat recording, unless --no-raw) and NAME_height_filtered.csv,\n";
    static constexpr const char* STAGGER_WRITES =
        "Writes NAME.csv (the raw samples of a .dat recording, unless --no-raw) and NAME_stagger_filtered.csv,\n";
    static constexpr const char* FOOTER =
        "one value per line: the name says the filter, so the stagger and height commands never replace each\n"
        "other's results. A file without a valid result (no samples, or all of them missing or out of range)\n"
        "fails with one line saying what was found, and nothing is written for it.\n";
    static constexpr const char* STAGGER_FOOTER =
        "Writes NAME_turningpoints.csv too: a header index,value, then the sample number and the median value of\n"
        "every turning point the filter cut the zigzag at.\n";
    ChannelRequest m_request;
    ChannelView m_view; // the stretch a picture shows
};

} // namespace

std::unique_ptr<Command> makeChannelCommand(ChannelKind kind)
{
    return std::make_unique<ChannelCommand>(kind);
}

} // namespace railmeas

/*
 * Filters height or stagger recordings and writes the results as CSV or HDF5. runChannelCommand
 * checks the parameters and plans every output name before processFiles hands the files to
 * processChannel, which reads, filters, counts and writes one of them. ChannelCommand collects the
 * command line in a ChannelRequest and passes it to that run or, for a picture, to runPlotChannel.
 * Planned and written names come from the same functions, so they have to stay in step.
 */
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
#include <string>

// The order matters: processChannel takes the raw file from front() and the filtered one from
// back(). With no output folder, "rec/a.dat" gives "rec/a.csv" and "rec/a_filtered.csv", while
// "rec/a.txt" gives the second name alone.
std::vector<std::string> channelOutputs(const std::string& input, const std::string& outputDir)
{
    std::vector<std::string> outputs;
    // A text channel already is the raw channel in the value format.
    if (isSignalFileName(input))
        outputs.push_back(derivedOutputPath(input, ".csv", outputDir));
    outputs.push_back(derivedOutputPath(input, "_filtered.csv", outputDir));
    return outputs;
}

// Reads and filters one file but writes nothing. The input is returned beside the result, because
// the caller still needs the raw samples for its counts and for the raw output.
FilteredChannel filterChannelFile(const ChannelRequest& request, const std::string& path, Progress& progress)
{
    FilteredChannel channel;
    progress.stage("reading");
    channel.input = readChannelInput(path);
    progress.stage("filtering " + std::to_string(channel.input.size()) + " samples");
    // A signal file hands over its float samples and a text file its double ones; the filtered
    // values are double either way.
    channel.filtered = channel.input.isSignalFile
                           ? filterChannel(request.kind, request.parameters, channel.input.signalSamples)
                           : filterChannel(request.kind, request.parameters, channel.input.samples);
    return channel;
}

std::string describeChannel(const FileRecord& record)
{
    return record.input + ": " + std::to_string(record.samplesIn.value_or(0)) + " samples filtered -> " +
           joinedOutputs(record);
}

namespace {

// The range check's verdict on every input sample, and the extremes of what
// the filters made of them.
template <typename Sample>
void countChannel(const ChannelRequest& request, const std::vector<Sample>& samples,
                  const std::vector<double>& filtered, FileRecord& record)
{
    // The range check is run again here on its own, since the filtered values no longer tell which
    // input samples it turned down. Height has a lower and an upper limit; stagger swings to both
    // sides, so a maximum of 500 means -500 to 500 and minimumDistance is not used.
    const ChannelParameters& p = request.parameters;
    const RemoveDistantValuesFilter range(request.kind == ChannelKind::Height
                                              ? ValueRangeSpecs{p.minimumDistance, p.maximumDistance}
                                              : ValueRangeSpecs{-p.maximumDistance, p.maximumDistance});
    std::size_t nanIn = 0, rejected = 0;
    for (const Sample s : samples) {
        // Missing samples are sorted out first, so that they do not count as rejected too: NaN,
        // 9000 and 5000 with limits 4000 and 8000 give nanIn 1 and rejected 1.
        if (std::isnan(s))
            ++nanIn;
        else if (std::isnan(range.filterPoint(s)))
            ++rejected;
    }
    std::size_t valid = 0;
    double minimum = 0, maximum = 0, sum = 0;
    for (const double v : filtered) {
        if (std::isnan(v))
            continue;
        // The first number seeds both extremes while valid is still 0. Comparing with the initial
        // 0 instead would report a minimum of 0 for heights around 5000.
        minimum = valid ? std::min(minimum, v) : v;
        maximum = valid ? std::max(maximum, v) : v;
        sum += v;
        ++valid;
    }
    record.samplesIn = samples.size();
    record.nanIn = nanIn;
    record.rejected = rejected;
    record.nanOut = filtered.size() - valid;
    // When every filtered value is NaN, the extremes and the mean are left unassigned, which also
    // avoids dividing by zero.
    if (valid) {
        record.minimum = minimum;
        record.maximum = maximum;
        record.mean = sum / double(valid);
    }
}

// What the call writes for one input.
std::vector<std::string> resultOutputs(const ChannelRequest& request, const std::string& input)
{
    if (request.format == OutputFormat::hdf5)
        return {hdf5Output(input, request.kind == ChannelKind::Stagger ? "stagger" : "height", request.outputDir)};
    return channelOutputs(input, request.outputDir);
}

FileRecord processChannel(const ChannelRequest& request, const std::string& path, Progress& progress)
{
    const FilteredChannel channel = filterChannelFile(request, path, progress);
    const ChannelInput& input = channel.input;
    FileRecord record;
    record.unit = "mm";
    if (input.isSignalFile)
        countChannel(request, input.signalSamples, channel.filtered, record);
    else
        countChannel(request, input.samples, channel.filtered, record);

    // The record must hold its counts and output name by now, because writeChannelHdf5 is given it
    // along with the channel.
    if (request.format == OutputFormat::hdf5) {
        record.outputs = resultOutputs(request, path);
        progress.stage("writing " + record.outputs.front());
        writeChannelHdf5(record.outputs.front(), request, path, channel, record);
        return record;
    }
    record.outputs = channelOutputs(path, request.outputDir);
    // A text input has a single output, so front() and back() are the same name there and the raw
    // samples must not be written to it.
    if (input.isSignalFile) {
        progress.stage("writing " + record.outputs.front());
        writeValuesAtomically(record.outputs.front(), input.signalSamples);
    }
    progress.stage("writing " + record.outputs.back());
    writeValuesAtomically(record.outputs.back(), channel.filtered);
    return record;
}

} // namespace

int runChannelCommand(const ChannelRequest& request, BatchReport& report)
{
    // Done before any file is opened, so a bad window ends the call at once; filterChannel repeats
    // the check, but only after a file has been read.
    checkChannelParameters(request.kind, request.parameters);
    OutputPlan plan(request.files);
    // All names are planned before the first file is processed. Inputs "a.dat" and "a.txt" in one
    // folder both lead to "a_filtered.csv", so the second add throws while nothing has been
    // written yet.
    for (const std::string& file : request.files)
        for (const std::string& output : resultOutputs(request, file))
            plan.add(output);

    return processFiles(
        request.files, report,
        [&](const std::string& file, Progress& progress) { return processChannel(request, file, progress); },
        describeChannel);
}

namespace {

// Serves both channel kinds: the kind given to the constructor selects help texts, defaults and
// options. The parser writes straight into m_request and m_view, so the object must stay in place
// until the parse is over.
class ChannelCommand final : public Command
{
public:
    explicit ChannelCommand(ChannelKind kind) { m_request.kind = kind; }

    CommandHelp describe() const override
    {
        if (m_request.kind == ChannelKind::Height)
            return {"Filter contact-wire height recordings (range check, median, two averages)", FOOTER,
                    "Raw and filtered contact-wire height over sample number",
                    "NAME_height.svg: the raw and the filtered channel"};
        return {"Filter contact-wire stagger recordings (range check, median, smoothing between turning points)",
                FOOTER, "Raw and filtered stagger over sample number, turning points marked",
                "NAME_stagger.svg: the raw and the filtered channel, with the maxima and minima"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        ChannelParameters& p = m_request.parameters;
        // The defaults have to be set before the options are added, as capture_default_str copies
        // the current value into the help text.
        p = defaultChannelParameters(m_request.kind);
        if (m_request.kind == ChannelKind::Height) {
            command.add_option("--minimum-distance", p.minimumDistance,
                               "Smallest plausible height; lower samples count as missing")
                ->capture_default_str();
            command.add_option("--maximum-distance", p.maximumDistance,
                               "Largest plausible height; higher samples count as missing")
                ->capture_default_str();
        } else {
            command.add_option("--maximum-distance", p.maximumDistance,
                               "Largest plausible stagger magnitude; samples beyond +-this count as missing")
                ->capture_default_str();
            command.add_option("--insensitivity-range", p.insensitivityRange,
                               "How far the wire must move back before a turning point counts")
                ->capture_default_str();
        }
        // Range and oddness of the windows are not checked by the parser but later by
        // checkChannelParameters.
        command.add_option("--median-window", p.medianWindowLength, "Median window length in samples (odd)")
            ->capture_default_str();
        command.add_option("--average-window", p.averageWindowLength,
                           "Average window length in samples (an even length is raised by one)")
            ->capture_default_str();
        // Without leading dashes the name makes a positional argument, and the vector behind it
        // takes one or more files.
        command.add_option("FILE", m_request.files,
                           "Recordings: .dat signal files, or text files with one value per line")
            ->required()
            ->type_name("FILE");
        addOutputDirOption(command, m_request.outputDir);
        // A picture's subcommand gets its own --format (svg or png) from makePlotCommand; adding
        // the result format there as well would define the same option twice, which CLI11 refuses.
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

private:
    static constexpr const char* FOOTER =
        "Writes NAME.csv (the raw samples of a .dat recording) and NAME_filtered.csv, one value per line.\n";
    ChannelRequest m_request;
    ChannelView m_view; // the stretch a picture shows
};

} // namespace

std::unique_ptr<Command> makeChannelCommand(ChannelKind kind)
{
    return std::make_unique<ChannelCommand>(kind);
}

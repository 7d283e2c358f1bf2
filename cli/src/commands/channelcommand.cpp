#include "channelcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "hdf5sink.h"
#include "pictures.h"
#include "runsinks.h"
#include "textsinks.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace railmeas {

ChannelResult filterChannelFile(const ChannelRequest& request, const std::string& path, const std::string& unit,
                                Progress& progress)
{
    ChannelResult result;
    result.input = path;
    result.kind = request.kind;
    result.parameters = request.parameters;
    result.unit = unit;
    progress.stage("reading");
    result.raw = readChannelInput(path);
    progress.stage("filtering " + std::to_string(result.raw.size()) + " samples");
    result.filtered =
        result.raw.isSignalFile
            ? filterChannel(request.kind, request.parameters, result.raw.signalSamples, &result.turningPoints)
            : filterChannel(request.kind, request.parameters, result.raw.samples, &result.turningPoints);
    countChannel(result);
    return result;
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

// Why a channel gave no valid value, with the likely cause.
std::string noValidValue(const ChannelResult& result, const FileRecord& record)
{
    const ValueRangeSpecs range = channelRange(result.kind, result.parameters);
    const std::size_t n = record.samplesIn.value_or(0);
    const std::size_t rejected = record.rejected.value_or(0);
    const std::size_t missing = record.nanIn.value_or(0);
    const std::string bounds = valueText(range.lowExtreme) + ".." + valueText(range.highExtreme);
    const std::string other = result.kind == ChannelKind::height ? "stagger" : "height";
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

// A channel's record; a result without a valid value fails the file, so
// that nothing replaces an earlier good one.
FileRecord checkedChannelRecord(const ChannelResult& result)
{
    FileRecord record = channelRecord(result);
    if (!record.minimum)
        throw DataError(fileMessage(result.input, noValidValue(result, record)));
    return record;
}

// The command's run over its files into the given sinks.
int runChannelSinks(const ChannelRequest& request, BatchReport& report,
                    const std::vector<const Sink<ChannelResult>*>& sinks,
                    const std::function<FileRecord(const ChannelResult&)>& record, const FileDescription& describe)
{
    checkChannelParameters(request.kind, request.parameters);
    planSinks(request.files, {}, sinks);
    const std::string unit = report.options.unit;
    return runSinks<ChannelResult>(
        request.files, report,
        {[&](const std::string& file, Progress& progress) { return filterChannelFile(request, file, unit, progress); },
         record, describe},
        sinks);
}

} // namespace

int runChannelCommand(const ChannelRequest& request, BatchReport& report)
{
    const Hdf5Sink<ChannelResult> hdf5(channelName(request.kind), request.outputDir);
    const ChannelTextSink text(request.kind, request.outputDir, request.noRaw);
    const Sink<ChannelResult>* chosen = request.format == OutputFormat::hdf5 ? static_cast<const Sink<ChannelResult>*>(&hdf5) : &text;
    return runChannelSinks(request, report, {chosen}, checkedChannelRecord, describeChannel);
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
    // The picture's record holds only what was drawn.
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        const ChannelPictureSink picture(m_request.kind, m_view, options, m_request.outputDir);
        return runChannelSinks(
            m_request, report, {&picture}, [](const ChannelResult&) { return FileRecord(); }, describePicture);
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

#include "channelcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "findingssink.h"
#include "hdf5sink.h"
#include "numberoption.h"
#include "pictures.h"
#include "printabletext.h"
#include "runsinks.h"
#include "signalfiles.h"
#include "textsinks.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace railmeas {

std::string findingsOption(FindingsParameter parameter)
{
    std::string name = findingsParameterName(parameter);
    std::replace(name.begin(), name.end(), '_', '-');
    return "--" + name;
}

namespace {

// The positions file: a .dat channel or a text file with one km per line.
std::vector<double> readPositions(const std::string& path)
{
    ChannelInput input;
    // Only regular files are inputs: a device, a FIFO or a folder would be
    // read as an empty or endless channel of positions.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw UsageError("--positions: " + printableText(path) +
                         ": not a regular file; give the file of positions recorded with the recording");
    try {
        input = readChannelInput(path);
    } catch (const DataError& e) {
        throw UsageError("--positions: " + std::string(e.what()));
    }
    return visitSamples(input, [](const auto& samples) { return std::vector<double>(samples.begin(), samples.end()); });
}

} // namespace

FindingsSetup prepareFindings(const TrackOptions& options)
{
    FindingsSetup setup;
    setup.positionsFile = options.positionsFile;
    const auto optionOf = [&](FindingsParameter parameter) {
        // The positions' problems are the file's: name it.
        if (parameter == FindingsParameter::positions && !options.positionsFile.empty())
            return findingsOption(parameter) + " " + options.positionsFile;
        return findingsOption(parameter);
    };
    try {
        std::optional<std::vector<double>> km;
        if (!options.positionsFile.empty())
            km = readPositions(options.positionsFile);
        TrackPositions positions = TrackPositions::fromParameters(options.sampleSpacing, options.startKm,
                                                                  options.decreasingKm, std::move(km));
        setup.limits = options.limits;
        applyFindingDefaults(setup.limits, positions);
        checkFindingLimits(setup.limits, positions);
        if (positions.known())
            setup.positions = std::make_shared<const TrackPositions>(std::move(positions));
    } catch (const FindingsParameterError& e) {
        throw UsageError(e.describe(optionOf));
    }
    if (options.withKm && !setup.hasPositions())
        throw UsageError("--with-km needs --sample-spacing or --positions: without them a sample has no km");
    return setup;
}

ChannelResult readChannelFile(const ChannelRequest& request, const std::string& path, const std::string& unit,
                              Progress& progress)
{
    ChannelResult result;
    result.input = path;
    result.kind = request.kind;
    result.parameters = request.parameters;
    result.unit = unit;
    progress.stage("reading");
    result.raw = readChannelInput(path);
    return result;
}

void completeChannelFile(const ChannelRequest& request, ChannelResult& result, Progress& progress)
{
    progress.stage("filtering " + std::to_string(result.raw.size()) + " samples");
    result.filtered = visitSamples(result.raw, [&](const auto& samples) {
        return filterChannel(request.kind, request.parameters, samples, &result.turningPoints);
    });
    result.positions = request.findings.positions;
    if (!request.findings.on()) {
        countChannel(result);
        return;
    }
    // The runs are found beside the counting: both only read the filtered
    // values, and neither waits for the other.
    progress.stage("counting and finding runs");
    std::future<FindingsResult> findings = std::async(std::launch::async, [&] {
        return findChannelFindings(request.findings, result.filtered, result.turningPoints, result.unit, result.input);
    });
    try {
        countChannel(result);
    } catch (...) {
        findings.wait();
        throw;
    }
    result.findings = findings.get();
}

ChannelResult filterChannelFile(const ChannelRequest& request, const std::string& path, const std::string& unit,
                                Progress& progress)
{
    ChannelResult result = readChannelFile(request, path, unit, progress);
    completeChannelFile(request, result, progress);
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
    if (!record.findings.empty()) {
        std::vector<std::string> counts;
        for (const auto& [kind, count] : record.findings)
            counts.push_back(std::to_string(count) + " " + kind);
        text += "; findings: " + joined(counts);
    }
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
        {[&](const std::string& file, Progress& progress) { return readChannelFile(request, file, unit, progress); },
         record, describe,
         [&](ChannelResult& result, Progress& progress) { completeChannelFile(request, result, progress); }},
        sinks);
}

} // namespace

namespace {

// One position per sample: every input must have as many samples as the
// positions file has values, checked before anything is written (a signal
// file by its size, a text file by reading it; standard input when it is read).
void checkPositionCounts(const std::vector<std::string>& files, const FindingsSetup& setup)
{
    if (!setup.positions || !setup.positions->isPerSample())
        return;
    const std::size_t expected = setup.positions->size();
    for (const std::string& file : files) {
        if (file == "-")
            continue;
        std::size_t samples = 0;
        std::error_code error;
        if (isSignalFileName(file)) {
            const auto size = std::filesystem::file_size(file, error);
            if (error || size < SIGNAL_FILE_HEADER_SIZE)
                continue; // the file's own error comes when it is read
            samples = static_cast<std::size_t>((size - SIGNAL_FILE_HEADER_SIZE) / sizeof(float));
        } else {
            try {
                samples = readChannelInput(file).size();
            } catch (const DataError&) {
                continue;
            }
        }
        if (samples != expected)
            throw UsageError("--positions " + setup.positionsFile + " has " + std::to_string(expected) +
                             " positions, but " + file + " has " + std::to_string(samples) +
                             " samples; give the positions recorded with each recording (one call per recording)");
    }
}

} // namespace

int runChannelCommand(const ChannelRequest& given, BatchReport& report)
{
    ChannelRequest request = given;
    request.findings = prepareFindings(request.track);
    checkPositionCounts(request.files, request.findings);
    const FindingLimits& limits = request.track.limits;
    const bool limitsGiven = limits.staggerLimit || limits.heightMin || limits.heightMax || limits.gradientLimit ||
                             limits.dropoutLength || limits.spanLimit;
    // Standard output takes the one filtered channel; findings asked for
    // would be lost there.
    if (outputLayout().toStandardOutput && limitsGiven)
        throw UsageError("--stdout writes the filtered channel alone; the findings of the limits given need files: "
                         "leave out --stdout (and give --output-dir DIR for standard input)");
    // There the positions only place the rows of --with-km.
    request.findings.wanted = !outputLayout().toStandardOutput;
    const Hdf5Sink<ChannelResult> hdf5(channelName(request.kind), request.outputDir);
    const ChannelTextSink text(request.kind, request.outputDir, request.noRaw, request.track.withKm, request.digits);
    const FindingsTextSink findings(request.kind, request.outputDir, request.findings);
    std::vector<const Sink<ChannelResult>*> sinks;
    if (request.format == OutputFormat::hdf5) {
        sinks.push_back(&hdf5);
    } else {
        sinks.push_back(&text);
        if (request.findings.on())
            sinks.push_back(&findings);
    }
    return runChannelSinks(request, report, sinks, checkedChannelRecord, describeChannel);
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
                    "Raw and filtered contact-wire height over sample number or km",
                    "NAME_height.svg: the raw and the filtered channel, missing stretches shaded, findings of the "
                    "limits marked", "mm"};
        return {"Filter contact-wire stagger recordings (range check, median, smoothing between turning points)",
                std::string(STAGGER_WRITES) + FOOTER + STAGGER_FOOTER, "Raw and filtered stagger over sample number or km, turning points marked",
                "NAME_stagger.svg: the raw and the filtered channel, with the maxima and minima, missing stretches "
                "shaded, findings of the limits marked", "mm"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        ChannelParameters& p = m_request.parameters;
        p = defaultChannelParameters(m_request.kind);
        if (m_request.kind == ChannelKind::height) {
            command.add_option("--minimum-distance", p.minimumDistance,
                               std::string("Smallest plausible height, ") + LENGTH_UNIT +
                                   "; lower samples count as missing")
                ->transform(numberRule())
                ->capture_default_str()
                ->type_name("LENGTH");
            command.add_option("--maximum-distance", p.maximumDistance,
                               std::string("Largest plausible height, ") + LENGTH_UNIT +
                                   "; higher samples count as missing")
                ->transform(numberRule())
                ->capture_default_str()
                ->type_name("LENGTH");
        } else {
            command.add_option("--maximum-distance", p.maximumDistance,
                               std::string("Largest plausible stagger magnitude, ") + LENGTH_UNIT +
                                   "; samples beyond +-this count as missing")
                ->transform(numberRule())
                ->capture_default_str()
                ->type_name("LENGTH");
            command.add_option("--insensitivity-range", p.insensitivityRange,
                               std::string("How far the wire must move back before a turning point counts, ") +
                                   LENGTH_UNIT)
                ->transform(numberRule())
                ->capture_default_str()
                ->type_name("LENGTH");
        }
        command.add_option("--median-window", p.medianWindowLength, "Median window length in samples (odd)")
            ->transform(countRule())
            ->capture_default_str();
        command.add_option("--average-window", p.averageWindowLength,
                           "Average window length in samples (an even length is raised by one)")
            ->transform(countRule())
            ->capture_default_str();
        command.add_option("FILE", m_request.files,
                           "Recordings: .dat signal files, text files with one value per line, folders (with "
                           "--recursive), or - for a text channel on standard input")
            ->required()
            ->type_name("FILE");
        if (use == CommandUse::result) {
            command.add_flag("--no-raw", m_request.noRaw, "Do not write the raw text copy NAME.csv of a .dat recording");
            addDigitsOption(command, m_request.digits);
        }
        addTrackOptions(command, use);
        addOutputDirOption(command, m_request.outputDir);
        if (use == CommandUse::picture)
            addChannelViewOptions(command, m_view);
        else
            addOutputFormatOption(command, m_request.format);
    }

    int run(BatchReport& report) override { return runChannelCommand(m_request, report); }
    // The picture's record holds only what was drawn; its x axis is the
    // positions the call gives, and it marks the findings of its limits.
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        ChannelRequest request = m_request;
        request.findings = prepareFindings(request.track);
        checkPositionCounts(request.files, request.findings);
        ChannelView view = m_view;
        view.kilometres = request.findings.hasPositions();
        const ChannelPictureSink picture(request.kind, view, options, request.outputDir);
        return runChannelSinks(
            request, report, {&picture}, [](const ChannelResult&) { return FileRecord(); }, describePicture);
    }

    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    // A night's folder holds both kinds: the recordings named as the other
    // kind are left aside, those named as neither are taken.
    bool takesFromFolder(const std::string& fileName) const override
    {
        const std::optional<ChannelKind> named = channelKindByName(fileName);
        return (hasSuffix(fileName, ".dat") || hasSuffix(fileName, ".txt")) && (!named || *named == m_request.kind);
    }
    std::string leftAsideAs(const std::string& fileName) const override
    {
        const std::optional<ChannelKind> named = channelKindByName(fileName);
        if (!(hasSuffix(fileName, ".dat") || hasSuffix(fileName, ".txt")) || !named || *named == m_request.kind)
            return {};
        return channelName(*named) + " recording";
    }

private:
    // Positions along the track and the limits of findings, the same for
    // the results and the picture (which draws over the positions and marks
    // the findings).
    void addTrackOptions(CLI::App& command, CommandUse use)
    {
        TrackOptions& t = m_request.track;
        command.add_option("--sample-spacing", t.sampleSpacing,
                           "Metres from one sample to the next: sample i lies at start km +- i * spacing / 1000")
            ->transform(numberRule())
            ->type_name("METRES");
        command.add_option("--start-km", t.startKm, "Position of sample 0 in km (default 0; needs --sample-spacing)")
            ->transform(numberRule())
            ->type_name("KM");
        command.add_flag("--decreasing-km", t.decreasingKm,
                         "The train ran against the kilometre direction: positions fall from --start-km");
        command.add_option("--positions", t.positionsFile,
                           "One position in km per sample (a .dat channel or a text file with one value per line, as "
                           "many as the recording); overrides --sample-spacing")
            ->type_name("FILE");
        if (use == CommandUse::result)
            command.add_flag("--with-km", t.withKm, "Write the filtered channel as km,value rows (needs positions)");
        FindingLimits& l = t.limits;
        if (m_request.kind == ChannelKind::stagger) {
            command.add_option("--stagger-limit", l.staggerLimit,
                               "Finding 'stagger' for each run of filtered values with |value| above this (the recording's unit)")
                ->transform(numberRule())
                ->type_name("L");
            command.add_option("--span-limit", l.spanLimit,
                               "Finding 'span' where two neighbouring supports (turning points) are farther apart "
                               "(metres; needs positions)")
                ->transform(numberRule())
                ->type_name("METRES");
        } else {
            command.add_option("--height-min", l.heightMin, "Finding 'height_low' for each run of filtered values below this (the recording's unit)")
                ->transform(numberRule())
                ->type_name("A");
            command.add_option("--height-max", l.heightMax, "Finding 'height_high' for each run of filtered values above this (the recording's unit)")
                ->transform(numberRule())
                ->type_name("B");
            command.add_option("--gradient-limit", l.gradientLimit,
                               "Finding 'gradient' where the filtered values one --gradient-base apart differ by "
                               "more than this times the base (unit per metre)")
                ->transform(numberRule())
                ->type_name("G");
            command.add_option("--gradient-base", l.gradientBase, "Metres between the two values of a gradient")
                ->transform(numberRule())
                ->type_name("METRES");
        }
        command.add_option("--dropout-length", l.dropoutLength,
                           "Finding 'dropout' for each run of missing filtered values at least this long (metres; "
                           "default 5 when positions are given)")
            ->transform(numberRule())
            ->type_name("METRES");
    }

    // The thresholds are lengths in the recording's own unit.
    static constexpr const char* LENGTH_UNIT = "in mm (the recording's unit, see --unit)";
    static constexpr const char* HEIGHT_WRITES =
        "Writes NAME.csv (the raw samples of a .dat recording, unless --no-raw) and NAME_height_filtered.csv,\n";
    static constexpr const char* STAGGER_WRITES =
        "Writes NAME.csv (the raw samples of a .dat recording, unless --no-raw) and NAME_stagger_filtered.csv,\n";
    static constexpr const char* FOOTER =
        "one value per line: the name says the filter, so the stagger and height commands never replace each\n"
        "other's results. A file without a valid result (no samples, or all of them missing or out of range)\n"
        "fails with one line saying what was found, and nothing is written for it.\n"
        "With positions (--sample-spacing or --positions) or limits, writes NAME_findings.csv too: a header\n"
        "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit, then one row per\n"
        "maximal run of samples beyond a limit or without a value, in order of the first sample (km columns\n"
        "empty without positions).\n";
    static constexpr const char* STAGGER_FOOTER =
        "Writes NAME_turningpoints.csv too: a header index,value, then the sample number and the median value of\n"
        "every turning point the filter cut the zigzag at (and its km, with positions). With positions also\n"
        "NAME_supports.csv: km,stagger,side,span_m per turning point (a support of the wire).\n";
    ChannelRequest m_request;
    ChannelView m_view; // the stretch a picture shows
};

} // namespace

std::unique_ptr<Command> makeChannelCommand(ChannelKind kind)
{
    return std::make_unique<ChannelCommand>(kind);
}

} // namespace railmeas

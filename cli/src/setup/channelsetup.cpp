/*
 * Turns a command's options into checked settings and takes a recording from its file to filtered
 * values, findings and a summary line. The option functions only bind variables; after parsing,
 * prepareFindings builds from them one FindingsSetup with the positions, limits and line plan. A
 * ChannelResult is then filled in two steps, readChannelFile before completeChannelFile, the
 * second of which filters first and then counts and looks for findings side by side. With a line
 * plan, the other recording of the same run is read and filtered too. Wrong options end in
 * UsageError, wrong recordings in DataError.
 */
#include "channelsetup.h"

#include "channelreason.h"

#include "clierrors.h"
#include "filebatch.h"
#include "numberoption.h"
#include "printabletext.h"
#include "signalfiles.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace railmeas {

namespace {

// The thresholds are lengths in the recording's own unit.
constexpr const char* LENGTH_UNIT = "in mm (the recording's unit, see --unit)";

} // namespace

// Derives the option from the parameter's name, so the two must differ only in underscores and
// hyphens: a name gradient_base gives --gradient-base. An option spelled otherwise would be
// misnamed in the error messages built with this.
std::string findingsOption(FindingsParameter parameter)
{
    std::string name = findingsParameterName(parameter);
    std::replace(name.begin(), name.end(), '_', '-');
    return "--" + name;
}

void addAllowOutOfRangeOption(CLI::App& command, bool& allow)
{
    command.add_flag(ALLOW_OUT_OF_RANGE_OPTION, allow,
                     "Take a recording with more than a quarter of its samples out of range as it is, instead of "
                     "failing it as read wrongly");
}

// Rounds in the record itself, so whatever needs the full values must take them before this call.
// A value that is absent stays absent.
void roundForPeople(FileRecord& record, ValueDigits digits)
{
    for (std::optional<double>* value : {&record.minimum, &record.maximum, &record.mean})
        if (*value)
            **value = computedRounded(**value, digits);
}

namespace {

// The positions file: a .dat channel or a text file with one km per line.
std::vector<double> readPositions(const std::string& path)
{
    ChannelInput input;
    // Only regular files are inputs: a device, a FIFO or a folder would be
    // read as an empty or endless channel of positions.
    std::error_code error;
    // The error code keeps status from throwing. A missing or unreachable path does not count as
    // existing, so it passes this check and gets its message from the reader below; a link is
    // judged by what it points to.
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw UsageError("--positions: " + printableText(path) +
                         ": not a regular file; give the file of positions recorded with the recording");
    try {
        input = readChannelInput(path);
    } catch (const DataError& e) {
        // The file is an option's value, so its read error becomes a usage error that names the
        // option, unlike the DataError of a recording.
        throw UsageError("--positions: " + std::string(e.what()));
    }
    // Copies the samples into doubles whatever type the file holds them in, since positions are
    // worked with as double.
    return visitSamples(input, [](const auto& samples) { return std::vector<double>(samples.begin(), samples.end()); });
}

} // namespace

// The order matters: positions come first, the defaults of the limits depend on them, and the
// check must see the limits with their defaults filled in. The line plan comes last because it
// needs the positions settled. Errors of the first three leave as UsageError in terms of the
// options.
FindingsSetup prepareFindings(const TrackOptions& options, bool positionsLater)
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
        // Stays without a value when no file is given, which keeps "no positions file" apart from
        // a file that holds no values.
        std::optional<std::vector<double>> km;
        if (!options.positionsFile.empty())
            km = readPositions(options.positionsFile);
        TrackPositions positions = TrackPositions::fromParameters(options.sampleSpacing, options.startKm,
                                                                  options.decreasingKm, std::move(km));
        setup.limits = options.limits;
        applyFindingDefaults(setup.limits, positions);
        checkFindingLimits(setup.limits, positions);
        // Left null when the options give no positions; checkPositionsFit takes a null pointer as
        // nothing to check. The move is the last use of the local object, so the default and limit
        // checks have to stay above it.
        if (positions.known())
            setup.positions = std::make_shared<const TrackPositions>(std::move(positions));
    } catch (const FindingsParameterError& e) {
        throw UsageError(e.describe(optionOf));
    }
    // Not relaxed by positionsLater, unlike the line plan's need for positions.
    if (options.withKm && !setup.hasPositions())
        throw UsageError("--with-km needs --sample-spacing or --positions: without them a sample has no km");
    prepareLinePlan(options, setup, positionsLater);
    return setup;
}

// With positionsLater the caller promises positions that are not known yet, so their absence is no
// error here. Until they are set, findRecordingFindings reads no partner recording. Without a plan
// the setup is left as it was.
void prepareLinePlan(const TrackOptions& options, FindingsSetup& setup, bool positionsLater)
{
    const bool planned = !options.linePlanFile.empty();
    // Options that mean nothing without a plan are refused instead of being silently ignored. What
    // counts is that they were given, not their value: --match-distance 10 without --line-plan
    // fails although 10 is the default.
    const std::pair<bool, const char*> needPlan[] = {
        {options.matchDistance.has_value(), "--match-distance"},
        {options.designStaggerTolerance.has_value(), "--design-stagger-tolerance"},
        {options.designHeightTolerance.has_value(), "--design-height-tolerance"},
        {!options.heightChannelFile.empty(), "--height-channel"},
    };
    for (const auto& [given, name] : needPlan)
        if (given && !planned)
            throw UsageError(std::string(name) + " needs --line-plan PLAN.csv: it works along the plan's supports");
    if (!planned)
        return;
    if (!setup.hasPositions() && !positionsLater)
        throw UsageError("--line-plan needs --sample-spacing (and --start-km) or --positions: the run's supports are "
                         "matched to the plan's by their km");
    setup.line.match.matchDistanceM = options.matchDistance.value_or(DEFAULT_MATCH_DISTANCE_M);
    setup.line.designStaggerTolerance = options.designStaggerTolerance;
    setup.line.designHeightTolerance = options.designHeightTolerance;
    try {
        // Done before the plan is read, so a wrong distance or tolerance is reported without
        // touching the file.
        checkLineFindingOptions(setup.line);
    } catch (const std::invalid_argument& e) {
        std::string message = e.what();
        // Only a name at the very start of the message is replaced: "match_distance is ..."
        // becomes "--match-distance is ...". From then on the message starts with hyphens, so no
        // later name in the list can match and it is changed at most once.
        for (const char* name : {"match_distance", "design_stagger_tolerance", "design_height_tolerance"}) {
            std::string option = std::string("--") + name;
            std::replace(option.begin(), option.end(), '_', '-');
            if (message.rfind(name, 0) == 0)
                message = option + message.substr(std::string(name).size());
        }
        throw UsageError(message);
    }
    try {
        setup.linePlan = std::make_shared<const LinePlan>(readLinePlanFile(options.linePlanFile));
    } catch (const LinePlanError& e) {
        throw UsageError("--line-plan " + printableText(e.what()));
    }
    // Reached only when the plan was read, so a setup that names a plan file here also holds its
    // plan.
    setup.linePlanFile = options.linePlanFile;
    setup.heightChannelFile = options.heightChannelFile;
}

// The first of two steps: fills in what identifies the recording and its raw samples. The filtered
// values, counts and findings are left to completeChannelFile. A DataError of the reader passes
// through to the caller.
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

// The recording of the other kind of the same run: NAME_YCat for NAME_ZCat
// and the other way round; empty for a name of neither kind.
std::string partnerRecording(const std::string& path, const char* from, const char* to)
{
    // Works on the name alone and does not look whether the file exists. With from ZCat and to
    // YCat, night/run7_ZCat.dat has the stem run7_ZCat; its last four characters are exchanged and
    // folder and extension kept, which gives night/run7_YCat.dat. The comparison is
    // case-sensitive, and the length test comes first because the subtraction would wrap around
    // for a shorter stem.
    const std::filesystem::path p(path);
    const std::string stem = p.stem().string();
    if (stem.size() < 4 || stem.compare(stem.size() - 4, 4, from) != 0)
        return {};
    return (p.parent_path() / (stem.substr(0, stem.size() - 4) + to + p.extension().string())).string();
}

std::string staggerPartnerOf(const std::string& path)
{
    return partnerRecording(path, "ZCat", "YCat");
}

std::string heightPartnerOf(const std::string& path)
{
    return partnerRecording(path, "YCat", "ZCat");
}

namespace {

// The other channel of the same run that placing on a line plan takes: for
// a stagger recording the filtered height of its height channel, for a
// height recording the supports of its stagger partner (NAME_YCat beside
// NAME_ZCat); the partner filtered with partnerParameters, as the night
// filters a recording of its kind.
struct LineChannels
{
    // Filled for a stagger recording only, and left empty when no height channel is set.
    std::vector<double> heights;
    // This and the fields below are filled for a height recording only. They are kept beyond the
    // first search because findRecordingFindings searches the same values again on corrected
    // positions.
    std::vector<Support> supports;
    // A height recording's stagger partner, as its supports were found.
    std::vector<double> staggerFiltered;
    std::vector<TurningPoint> turningPoints;
    // One flag per sample, taken from the partner's raw samples, not from its filtered ones.
    std::vector<std::uint8_t> measured;
    FindingLimits limits;
};

// The caller must have made sure of the positions, which are dereferenced below without a test. n
// is the sample count of the recording being placed, and input its path, used in messages and to
// find the partner.
LineChannels lineChannels(ChannelKind kind, const FindingsSetup& setup, const ChannelParameters& partnerParameters,
                          std::size_t n, const std::string& input, const std::string& unit)
{
    LineChannels line;
    // Sample i of one channel is taken as the same place as sample i of the other, so a partner of
    // any other length is refused rather than cut or padded. The messages start with the recording
    // being placed, as that is the file being worked on, and then tell what is wrong with the
    // other one.
    const auto readOther = [&](const std::string& path, const char* what) {
        ChannelInput other;
        try {
            other = readChannelInput(path);
        } catch (const DataError& e) {
            throw DataError(fileMessage(input, std::string("its ") + what + " cannot be read: " + e.what()));
        }
        if (other.size() != n)
            throw DataError(fileMessage(input, "has " + counted(n, "sample") + ", but its " + what + " " +
                                                   printableText(path) + " has " + counted(other.size(), "sample") +
                                                   "; both channels must come from the same run"));
        return other;
    };
    if (kind == ChannelKind::stagger) {
        // The height channel is optional for a stagger recording, which has supports of its own;
        // without it only the heights are missing.
        if (setup.heightChannelFile.empty())
            return line;
        const ChannelInput height = readOther(setup.heightChannelFile, "height channel");
        // The null pointer stands where the stagger filter below passes its list of turning
        // points: none are collected from a height channel.
        line.heights = visitSamples(height, [&](const auto& samples) {
            return filterChannel(ChannelKind::height, partnerParameters, samples, nullptr);
        });
        return line;
    }
    // For a height recording the partner is required, since the supports come from the stagger's
    // turning points. The name is empty when the recording's own does not end in ZCat; the message
    // then has no path to show in brackets.
    const std::string partner = staggerPartnerOf(input);
    if (partner.empty() || !std::filesystem::exists(partner))
        throw DataError(fileMessage(input, "--line-plan places a height recording by the supports of its "
                                           "stagger recording, NAME_YCat beside NAME_ZCat, and there is "
                                           "none" + (partner.empty() ? std::string() : " (" + printableText(partner) + ")")));
    const ChannelInput stagger = readOther(partner, "stagger recording");
    // Fills line.turningPoints as a side effect, so it has to run before the search for supports
    // below.
    line.staggerFiltered = visitSamples(stagger, [&](const auto& samples) {
        return filterChannel(ChannelKind::stagger, partnerParameters, samples, &line.turningPoints);
    });
    const ValueRangeSpecs range = channelRange(ChannelKind::stagger, partnerParameters);
    line.measured = visitSamples(stagger, [&](const auto& samples) { return measuredSamples(samples, range); });
    // A turning point at a dropout's edge is no support by the night's
    // dropout length, as in the stagger recording itself.
    line.limits.dropoutLength = setup.limits.dropoutLength;
    // Only the dropout length was carried over, so the remaining limits are whatever the defaults
    // give. The user's limits belong to the recording being placed, and of this search only the
    // supports are kept.
    applyFindingDefaults(line.limits, *setup.positions);
    line.supports =
        findFindings(line.staggerFiltered, line.limits, *setup.positions, unit, line.turningPoints, line.measured)
            .supports;
    return line;
}

} // namespace

// A partner is of the other kind, so the request's own parameters do not apply to it: without
// explicit ones, a stagger request gets the height defaults and a height request the stagger
// defaults.
ChannelParameters partnerParametersOf(const ChannelRequest& request)
{
    if (request.partnerParameters)
        return *request.partnerParameters;
    return defaultChannelParameters(request.kind == ChannelKind::stagger ? ChannelKind::height : ChannelKind::stagger);
}

// Names the file lineChannels would read, without looking whether it exists. Empty without a plan,
// for a stagger recording with no height channel, and for a height recording whose name does not
// end in ZCat.
std::string linePartnerOf(ChannelKind kind, const std::string& path, const FindingsSetup& setup)
{
    if (!setup.linePlan)
        return {};
    return kind == ChannelKind::stagger ? setup.heightChannelFile : staggerPartnerOf(path);
}

// Alters the setup for this one recording, so give it a copy of its own: a height recording
// processed with the same setup afterwards would have lost its design height tolerance.
void setNightLineFindings(ChannelKind kind, const std::string& path, FindingsSetup& setup)
{
    if (!setup.linePlan || kind != ChannelKind::stagger)
        return;
    const std::string partner = heightPartnerOf(path);
    std::error_code error;
    // A missing partner is no error: the height channel then stays as it was set. The error code
    // keeps an unreachable path from throwing.
    if (!partner.empty() && std::filesystem::is_regular_file(partner, error))
        setup.heightChannelFile = partner;
    // The height recording itself reports its supports off the design
    // height: the night lists each such support once.
    setup.line.designHeightTolerance.reset();
}

// Without a plan or without positions this is the plain search. Otherwise the other channel is
// fetched first, whose own failure fails this recording as well. The turning points and measured
// flags must come from the same samples as the filtered values.
FindingsResult findRecordingFindings(ChannelKind kind, const FindingsSetup& setup,
                                     const ChannelParameters& partnerParameters, const std::vector<double>& filtered,
                                     const std::vector<std::uint8_t>& measured,
                                     const std::vector<TurningPoint>& turningPoints, const std::string& unit,
                                     const std::string& input)
{
    if (!setup.linePlan || !setup.hasPositions())
        return findChannelFindings(setup, filtered, measured, turningPoints, unit, input);
    // Must stay alive until the search is done, because inputs only points into it.
    LineChannels line = lineChannels(kind, setup, partnerParameters, filtered.size(), input, unit);
    LineInputs inputs;
    if (kind == ChannelKind::stagger) {
        // An empty list is passed as no heights at all, leaving the pointer unset, so that it is
        // not taken for a channel with no samples.
        if (!line.heights.empty())
            inputs.heights = &line.heights;
    } else {
        // The roles are swapped for a height recording: the heights are its own filtered values,
        // the supports are its partner's.
        inputs.heights = &filtered;
        inputs.supports = &line.supports;
    }
    FindingsResult result = findChannelFindings(setup, filtered, measured, turningPoints, unit, input, inputs);
    if (kind == ChannelKind::height && result.line && result.line->placed) {
        // The partner's supports as placing its own recording leaves them:
        // the track not measured before each in the plan's metres, found
        // again on the plan's km of each sample.
        const TrackPositions along =
            TrackPositions::perSample(result.line->match.correction.planKmAlong(*setup.positions, filtered.size()));
        // Same values, limits, turning points and flags as in the first search; only the positions
        // differ, so only what depends on distance can change.
        const std::vector<Support> again =
            findFindings(line.staggerFiltered, line.limits, along, unit, line.turningPoints, line.measured).supports;
        std::vector<Support>& supports = result.partnerSupports;
        // The two lists are matched by index, and a distance is copied only where both name the
        // same sample. Lengths measured on the new km can make a support appear or vanish: with 41
        // supports found again against 40, nothing is copied and the first distances stay.
        if (again.size() == supports.size())
            for (std::size_t k = 0; k < again.size(); ++k)
                if (again[k].sample == supports[k].sample)
                    supports[k].unmeasuredM = again[k].unmeasuredM;
    }
    return result;
}

// The second step, which needs result.raw filled by readChannelFile. Filtering comes first because
// the counting and the findings both read its output.
void completeChannelFile(const ChannelRequest& request, ChannelResult& result, Progress& progress)
{
    progress.stage("filtering " + std::to_string(result.raw.size()) + " samples");
    result.filtered = visitSamples(result.raw, [&](const auto& samples) {
        return filterChannel(request.kind, request.parameters, samples, &result.turningPoints);
    });
    // Set before the findings are asked for, so the result carries the positions even when no
    // finding is wanted.
    result.positions = request.findings.positions;
    if (!request.findings.on()) {
        countChannel(result);
        return;
    }
    // The runs are found beside the counting: both only read the filtered
    // values, and neither waits for the other.
    progress.stage("counting and finding runs");
    // The launch policy forces a thread of its own; the default one could put the work off until
    // get() and run it after the counting. The task holds references to result and request, so it
    // must end before this function is left.
    std::future<FindingsResult> findings = std::async(std::launch::async, [&] {
        // The samples measured are the raw ones present and within the range
        // check: the filters' values carried into a gap are no measurement.
        const ValueRangeSpecs range = channelRange(request.kind, request.parameters);
        const std::vector<std::uint8_t> measured =
            visitSamples(result.raw, [&](const auto& samples) { return measuredSamples(samples, range); });
        return findRecordingFindings(request.kind, request.findings, partnerParametersOf(request), result.filtered,
                                     measured, result.turningPoints, result.unit, result.input);
    });
    // If the counting throws, the task is waited for before the error goes on, as it still reads
    // the result. Its own error, if it has one, is then dropped in favour of the counting's.
    try {
        countChannel(result);
    } catch (...) {
        findings.wait();
        throw;
    }
    // Rethrows what the task threw, so a findings error reaches the caller as if it had been
    // raised here.
    result.findings = findings.get();
}

ChannelResult filterChannelFile(const ChannelRequest& request, const std::string& path, const std::string& unit,
                                Progress& progress)
{
    ChannelResult result = readChannelFile(request, path, unit, progress);
    completeChannelFile(request, result, progress);
    return result;
}

// Builds one line and leaves out the parts that do not apply. A count that is absent reads like
// zero: with 3 samples rejected and none missing, the brackets hold only "3 out of range".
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
    // The minimum stands for all three values: maximum and mean are dereferenced without a test,
    // so a record must have all of them or no minimum.
    if (record.minimum)
        text += "; filtered " + withUnit(*record.minimum, record.unit) + " to " +
                withUnit(*record.maximum, record.unit) + ", mean " + withUnit(*record.mean, record.unit);
    if (!record.findings.empty()) {
        std::vector<std::string> counts;
        for (const auto& [kind, count] : record.findings)
            counts.push_back(std::to_string(count) + " " + kind);
        text += "; findings: " + joined(counts);
    }
    if (!record.linePlan.empty()) {
        std::vector<std::string> counts;
        for (const auto& [status, count] : record.supports)
            counts.push_back(std::to_string(count) + " " + status);
        text += "; supports: " + joined(counts);
        // The correction is rounded for the text only; the record keeps its full value.
        if (record.largestKmCorrectionM)
            text += ", km corrected by up to " + withUnit(metresRounded(*record.largestKmCorrectionM), "m");
        if (!record.linePlanFits)
            text += "; the line plan does not fit this run (at best " + std::to_string(record.linePlanBestMatched) +
                    " of its " + counted(record.linePlanTurningPoints, "turning point") +
                    " matched: another line, another direction?); its km are the run's own";
    }
    return text;
}

namespace {

// The values are set by position: samples, out of range, missing. An absent count becomes zero.
ChannelCounts countsOf(const FileRecord& record)
{
    return {record.samplesIn.value_or(0), record.rejected.value_or(0), record.nanIn.value_or(0)};
}

// Names the opposite kind, for messages that suggest the file may hold the other kind of
// recording.
std::string otherRecordingOf(ChannelKind kind)
{
    return kind == ChannelKind::height ? "a stagger recording" : "a height recording";
}

} // namespace

// Returns the reason as text, empty when the recording passes, and leaves throwing to the callers.
// Having no valid value is tested before the allowance, so the option cannot waive it: with all
// 1000 samples out of range the recording fails either way, while 400 of 1000 fail only without
// the option.
std::string channelFailure(ChannelKind kind, const ChannelParameters& parameters, const std::string& unit,
                           const std::string& input, const ChannelCounts& counts, bool validValue,
                           bool allowOutOfRange)
{
    const ValueRangeSpecs range = channelRange(kind, parameters);
    if (!validValue)
        return fileMessage(input, noValidValueReason(counts, range, otherRecordingOf(kind)));
    if (allowOutOfRange)
        return {};
    const std::string reason = outOfRangeReason(counts, range, otherRecordingOf(kind),
                                                "another unit than " + unit + " (--unit)", ALLOW_OUT_OF_RANGE_OPTION);
    return reason.empty() ? std::string() : fileMessage(input, reason);
}

// Checks the share out of range alone: a valid value is taken as given and no allowance is made,
// so a caller that accepts such recordings must not call this. Only the counts of the record are
// used.
void checkChannelRange(const ChannelResult& result, const FileRecord& record)
{
    const std::string failure =
        channelFailure(result.kind, result.parameters, result.unit, result.input, countsOf(record), true, false);
    if (!failure.empty())
        throw DataError(failure);
}

// The record is built first since the test needs its counts. An absent minimum is what marks a
// recording without any valid value.
FileRecord checkedChannelRecord(const ChannelResult& result, bool allowOutOfRange)
{
    FileRecord record = channelRecord(result);
    const std::string failure = channelFailure(result.kind, result.parameters, result.unit, result.input,
                                               countsOf(record), record.minimum.has_value(), allowOutOfRange);
    if (!failure.empty())
        throw DataError(failure);
    return record;
}

// One position per sample: every input must have as many samples as the
// positions file has values; an even spacing must place every sample of
// every input at a km told apart from its neighbours'. Checked before
// anything is written (a signal file by its size, a text file by reading it
// or, for a spacing, by its size: no text sample is shorter than a byte;
// standard input when it is read).
void checkPositionsFit(const std::vector<std::string>& files, const FindingsSetup& setup)
{
    if (!setup.positions)
        return;
    if (!setup.positions->isPerSample()) {
        for (const std::string& file : files) {
            std::error_code error;
            // Standard input has no size to ask for, so it takes the same way out as an empty
            // file, and so does a file whose size cannot be read.
            const auto size = file == "-" ? 0 : std::filesystem::file_size(file, error);
            if (error || size == 0)
                continue;
            // A signal file has 4 bytes per sample after its header, so 4000 bytes beyond it are
            // 1000 samples; the comparison keeps a file shorter than the header from wrapping
            // around. For a text file the size in bytes is an upper bound: 12000 bytes are tested
            // as 12000 samples.
            const std::size_t samples =
                isSignalFileName(file)
                    ? static_cast<std::size_t>(size > SIGNAL_FILE_HEADER_SIZE ? (size - SIGNAL_FILE_HEADER_SIZE) / 4 : 0)
                    : static_cast<std::size_t>(size);
            try {
                // When the bound passes, the smaller real count of a text file fits too, and the
                // file need not be read here.
                setup.positions->checkReach(samples);
            } catch (const FindingsParameterError& e) {
                // A text file's size only bounds its samples: refused on
                // its real count.
                std::size_t counted = samples;
                if (!isSignalFileName(file)) {
                    try {
                        counted = readChannelInput(file).size();
                    } catch (const DataError&) {
                        continue; // the file's own error comes when it is read
                    }
                }
                try {
                    // A signal file's count was exact, so this fails just as the first check did
                    // and supplies the message. A text file gets its second chance here: refused
                    // as 12000 samples, it may pass with the 2000 it really has.
                    setup.positions->checkReach(counted);
                } catch (const FindingsParameterError& real) {
                    throw UsageError(file + ": " + real.describe(findingsOption));
                }
            }
        }
        return;
    }
    // From here on there is one position per sample, so the counts must be equal; a size is no
    // longer enough for a text file, which is read to count its samples.
    const std::size_t expected = setup.positions->size();
    for (const std::string& file : files) {
        if (file == "-")
            continue;
        std::size_t samples = 0;
        std::error_code error;
        if (isSignalFileName(file)) {
            const auto size = std::filesystem::file_size(file, error);
            // A file of exactly the header's size is not skipped: it has 0 samples and is compared
            // like the others.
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

// What is offered depends on the kinds and the use. Stagger alone as a result gets both tolerances
// and --height-channel; stagger alone otherwise gets only the stagger tolerance; height alone only
// the height tolerance; both kinds get both tolerances but no --height-channel, as partners are
// then found by name.
void addLinePlanOptions(CLI::App& command, TrackOptions& t, const std::vector<ChannelKind>& kinds, CommandUse use)
{
    const auto has = [&](ChannelKind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    const bool staggerOnly = kinds.size() == 1 && has(ChannelKind::stagger);
    std::string partners;
    if (kinds.size() > 1)
        partners = "; a stagger recording NAME_YCat takes the heights at its supports from NAME_ZCat beside it, "
                   "and a height recording is placed by its stagger partner";
    else if (has(ChannelKind::height))
        partners = "; a height recording is placed by its stagger partner NAME_YCat";
    command.add_option("--line-plan", t.linePlanFile,
                       "The line's supports: CSV with support,km[,stagger][,height] (design values in the "
                       "recording's unit); the run's supports are matched to them through the odometer's drift "
                       "and every km written is the plan's (needs positions)" + partners)
        ->type_name("PLAN.csv");
    // Bound to an optional with no default captured, so that prepareLinePlan can tell an option
    // that was given from one left out; the default is put in there.
    command.add_option("--match-distance", t.matchDistance,
                       "How far a measured support may lie from its plan support once the drift is corrected "
                       "(metres; default 10)")
        ->transform(numberRule())
        ->type_name("METRES");
    if (has(ChannelKind::stagger))
        command.add_option("--design-stagger-tolerance", t.designStaggerTolerance,
                           "Finding 'stagger_design' at a matched support whose stagger departs from the plan's by "
                           "more than this (the recording's unit)")
            ->transform(numberRule())
            ->type_name("MM");
    // A stagger picture has no height channel to hold against the design.
    if (!staggerOnly || use == CommandUse::result)
        command.add_option("--design-height-tolerance", t.designHeightTolerance,
                           "Finding 'height_design' at a matched support whose wire height departs from the plan's "
                           "by more than this (the recording's unit" +
                               std::string(staggerOnly ? "; needs --height-channel)" : ")"))
            ->transform(numberRule())
            ->type_name("MM");
    if (staggerOnly && use == CommandUse::result)
        command.add_option("--height-channel", t.heightChannelFile,
                           "The wire height recording of the same run (one input): the height at each support, "
                           "beside the design's")
            ->type_name("FILE");
}

// The options are bound to p by reference, so it must outlive the parsing. It must also hold its
// defaults before this call, because the help captures the values it finds now. A prefix brings
// its own hyphen at the end: "stagger-" gives --stagger-median-window.
void addFilterOptions(CLI::App& command, ChannelKind kind, ChannelParameters& p, const std::string& prefix)
{
    // With a prefix both kinds share one command: each help names its kind.
    const auto name = [&](const char* option) { return "--" + prefix + option; };
    const auto help = [&](std::string text) {
        if (prefix.empty())
            return text;
        // The text now follows a colon, so its first letter is lowered. The cast is needed because
        // tolower is undefined for a negative char.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return channelName(kind) + " recordings: " + text;
    };
    const auto length = [&](const char* option, double& value, const std::string& text) {
        command.add_option(name(option), value, help(text))
            ->transform(numberRule())
            ->capture_default_str()
            ->type_name("LENGTH");
    };
    if (kind == ChannelKind::height) {
        length("minimum-distance", p.minimumDistance,
               std::string("Smallest plausible height, ") + LENGTH_UNIT + "; lower samples count as missing");
        length("maximum-distance", p.maximumDistance,
               std::string("Largest plausible height, ") + LENGTH_UNIT + "; higher samples count as missing");
    } else {
        // Stagger has a sign, so one magnitude bounds both sides: with 500, samples of 510 and of
        // -510 both count as missing. A height needs two separate bounds.
        length("maximum-distance", p.maximumDistance,
               std::string("Largest plausible stagger magnitude, ") + LENGTH_UNIT +
                   "; samples beyond +-this count as missing");
        length("insensitivity-range", p.insensitivityRange,
               std::string("How far the wire must move back before a turning point counts, ") + LENGTH_UNIT);
    }
    command.add_option(name("median-window"), p.medianWindowLength, help("Median window length in samples (odd)"))
        ->transform(countRule())
        ->capture_default_str();
    command
        .add_option(name("average-window"), p.averageWindowLength,
                    help("Average window length in samples (an even length is raised by one)"))
        ->transform(countRule())
        ->capture_default_str();
}

// With a spacing of 0.5 m and a start at km 12, sample 2000 lies at 12 + 2000 * 0.5 / 1000 = km
// 13, or at km 11 with --decreasing-km. The options do not exclude each other here; the values are
// judged together when prepareFindings builds the positions.
void addPositionOptions(CLI::App& command, TrackOptions& t, bool perSampleFile)
{
    command.add_option("--sample-spacing", t.sampleSpacing,
                       "Metres from one sample to the next: sample i lies at start km +- i * spacing / 1000")
        ->transform(numberRule())
        ->type_name("METRES");
    command.add_option("--start-km", t.startKm, "Position of sample 0 in km (default 0; needs --sample-spacing)")
        ->transform(numberRule())
        ->type_name("KM");
    command.add_flag("--decreasing-km", t.decreasingKm,
                     "The train ran against the kilometre direction: positions fall from --start-km");
    if (perSampleFile)
        command
            .add_option("--positions", t.positionsFile,
                        "One position in km per sample (a .dat channel or a text file with one value per line, as "
                        "many as the recording); not with --sample-spacing, --start-km or --decreasing-km")
            ->type_name("FILE");
}

// Offers only the limits that fit the command's kinds, so a limit for the other kind is an unknown
// option to the parser. No default is captured, as some depend on the positions and are filled in
// after parsing.
void addLimitOptions(CLI::App& command, const std::vector<ChannelKind>& kinds, FindingLimits& l)
{
    const auto has = [&](ChannelKind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    if (has(ChannelKind::stagger)) {
        command.add_option("--stagger-limit", l.staggerLimit,
                           "Finding 'stagger' for each run of measured samples whose filtered |value| is above this (the recording's unit)")
            ->transform(numberRule())
            ->type_name("L");
        command.add_option("--span-limit", l.spanLimit,
                           "Finding 'span' where two neighbouring supports (turning points) are farther apart and "
                           "no dropout lies between them (metres; needs positions)")
            ->transform(numberRule())
            ->type_name("METRES");
    }
    if (has(ChannelKind::height)) {
        command.add_option("--height-min", l.heightMin, "Finding 'height_low' for each run of measured samples whose filtered value is below this (the recording's unit)")
            ->transform(numberRule())
            ->type_name("A");
        command.add_option("--height-max", l.heightMax, "Finding 'height_high' for each run of measured samples whose filtered value is above this (the recording's unit)")
            ->transform(numberRule())
            ->type_name("B");
        // The change is divided by the real distance of the two samples, not by the base: 10 mm
        // over 2 m is 5 per metre, a finding at a limit of 4 and none at 6.
        command.add_option("--gradient-limit", l.gradientLimit,
                           "Finding 'gradient' where two measured filtered values about one --gradient-base apart "
                           "change by more than this per metre of their own distance (unit per metre)")
            ->transform(numberRule())
            ->type_name("G");
        command.add_option("--gradient-base", l.gradientBase, "Metres between the two values of a gradient")
            ->transform(numberRule())
            ->type_name("METRES");
    }
    // Offered for both kinds, since samples can be missing in either.
    command.add_option("--dropout-length", l.dropoutLength,
                       "Finding 'dropout' for each run of samples not measured (missing or out of range in the "
                       "recording) at least this long (metres; default 5 when positions are given)")
        ->transform(numberRule())
        ->type_name("METRES");
}

} // namespace railmeas

/*
 * Filters stagger or height recordings and hands each result to a set of sinks, which write either
 * result files or a picture. One command class serves both kinds: the kind given at construction
 * selects help texts, default parameters, output names and the files taken from a folder. Option
 * parsing fills one request; running and plotting each work on a copy of it, prepare its findings
 * and check that the positions fit the files. Both then go through one shared step that checks the
 * filter parameters, plans the outputs and runs the batch, so the two paths read and compute a
 * recording alike and differ in their sinks, records and printed lines.
 */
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
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace railmeas {

namespace {

// The command's run over its files into the given sinks.
int runChannelSinks(const ChannelRequest& request, BatchReport& report,
                    const std::vector<const Sink<ChannelResult>*>& sinks,
                    const std::function<FileRecord(const ChannelResult&)>& record, const FileDescription& describe)
{
    // Both checks stand before runSinks, which reads the recordings, because rejected parameters
    // and clashing outputs must end the call before any file is touched.
    checkChannelParameters(request.kind, request.parameters);
    planSinks(request.files, {}, sinks);
    const std::string unit = report.options.unit;
    // The braces hold four steps: read a file into a result, turn the result into its record, word
    // that record for the printed line, and complete the result. The last one takes the result by
    // non-const reference, so it can still add to what reading produced. Results and pictures
    // share the first and last step; the caller supplies the two between.
    return runSinks<ChannelResult>(
        request.files, report,
        {[&](const std::string& file, Progress& progress) { return readChannelFile(request, file, unit, progress); },
         record, describe,
         [&](ChannelResult& result, Progress& progress) { completeChannelFile(request, result, progress); }},
        sinks);
}

} // namespace

// Works on a copy, because the findings are filled in here while the caller's request stays as it
// was parsed. The usage checks come first, then the format picks the sinks, and the shared run
// over the files comes last.
int runChannelCommand(const ChannelRequest& given, BatchReport& report)
{
    ChannelRequest request = given;
    // Must come before the position check and the height-channel test below, which both read what
    // it returns.
    request.findings = prepareFindings(request.track);
    checkPositionsFit(request.files, request.findings);
    // One height recording belongs to one run, so any other number of files is refused. Folders
    // are already expanded at this point: a folder with three stagger recordings counts as three
    // and is refused too.
    if (!request.findings.heightChannelFile.empty() && request.files.size() != 1)
        throw UsageError("--height-channel names the height recording of one run: give one stagger recording with it");
    const FindingLimits& limits = request.track.limits;
    // One of the six limits is enough. The value matters only together with --stdout, where it
    // ends the call.
    const bool limitsGiven = limits.staggerLimit || limits.heightMin || limits.heightMax || limits.gradientLimit ||
                             limits.dropoutLength || limits.spanLimit;
    // Standard output takes the one filtered channel; findings asked for
    // would be lost there.
    if (outputLayout().toStandardOutput && limitsGiven)
        throw UsageError("--stdout writes the filtered channel alone; the findings of the limits given need files: "
                         "leave out --stdout (and give --output-dir DIR for standard input)");
    // There the positions only place the rows of --with-km.
    request.findings.wanted = !outputLayout().toStandardOutput;
    // The sinks are built only after findings.wanted is settled, since the findings sink is given
    // request.findings. The vector below holds plain addresses of these locals, so they have to
    // stay in scope until runChannelSinks returns.
    const Hdf5Sink<ChannelResult> hdf5(channelName(request.kind), request.outputDir);
    const ChannelTextSink text(request.kind, request.outputDir, request.noRaw, request.track.withKm, request.digits);
    const FindingsTextSink findings(request.kind, request.outputDir, request.findings, request.digits);
    std::vector<const Sink<ChannelResult>*> sinks;
    // The HDF5 sink replaces both text sinks; it is given neither the digits nor the --no-raw
    // choice, which act on the text output.
    if (request.format == OutputFormat::hdf5) {
        sinks.push_back(&hdf5);
    } else {
        sinks.push_back(&text);
        if (request.findings.on())
            sinks.push_back(&findings);
    }
    const bool allowOutOfRange = request.allowOutOfRange;
    const auto record = [&](const ChannelResult& result) {
        // The check runs on the unrounded result and the rounding follows, so the number of digits
        // asked for cannot sway whether a recording is accepted. Only the record is rounded; the
        // result is const here and keeps its full values for the sinks.
        FileRecord checked = checkedChannelRecord(result, allowOutOfRange);
        roundForPeople(checked, request.digits);
        return checked;
    };
    return runChannelSinks(request, report, sinks, record, describeChannel);
}

namespace {

// Serves both subcommands. The constructor fixes the kind, and the parser fills the other members
// through references, so the object has to stay in place from addOptions until run or plot has
// ended.
class ChannelCommand final : public Command
{
public:
    explicit ChannelCommand(ChannelKind kind) { m_request.kind = kind; }

    CommandHelp describe() const override
    {
        // The first piece is wrapped in std::string because two char pointers cannot be added.
        // Stagger appends its own footer after the shared one.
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
        // The defaults depend on the kind and go in before the options are tied to them, so a
        // parameter left out on the command line keeps the value set here.
        m_request.parameters = defaultChannelParameters(m_request.kind);
        addFilterOptions(command, m_request.kind, m_request.parameters);
        command.add_option("FILE", m_request.files,
                           "Recordings: .dat signal files, text files with one value per line, folders (with "
                           "--recursive), or - for a text channel on standard input")
            ->required()
            ->type_name("FILE");
        // A picture has none of these: it writes no text values, and its record step skips
        // checkedChannelRecord, the step that takes allowOutOfRange.
        if (use == CommandUse::result) {
            command.add_flag("--no-raw", m_request.noRaw, "Do not write the raw text copy NAME.csv of a .dat recording");
            addDigitsOption(command, m_request.digits);
            addAllowOutOfRangeOption(command, m_request.allowOutOfRange);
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
        // Copied for the same reason as in runChannelCommand, with the findings prepared before
        // the positions are checked.
        ChannelRequest request = m_request;
        request.findings = prepareFindings(request.track);
        checkPositionsFit(request.files, request.findings);
        ChannelView view = m_view;
        // Set from the prepared findings rather than by an option, so the axis shows km exactly
        // when positions were given.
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
        // The suffix test ignores case, so RUN.DAT passes, while a .csv file is not taken, which
        // keeps the command's own NAME_stagger_filtered.csv out of a later folder walk.
        const std::optional<ChannelKind> named = channelKindByName(fileName);
        return (hasSuffix(fileName, ".dat") || hasSuffix(fileName, ".txt")) && (!named || *named == m_request.kind);
    }
    std::string leftAsideAs(const std::string& fileName) const override
    {
        // Mirrors takesFromFolder: a text comes back only for a .dat or .txt file named as the
        // other kind. A file with another suffix, or one the command takes, gives an empty text
        // and is passed over silently. A change to the suffixes has to be made in both methods.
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
        // A reference, so that the options write straight into the request that run and plot copy
        // later.
        TrackOptions& t = m_request.track;
        addPositionOptions(command, t, true);
        if (use == CommandUse::result)
            command.add_flag("--with-km", t.withKm, "Write the filtered channel as km,value rows (needs positions)");
        addLimitOptions(command, {m_request.kind}, t.limits);
        addLinePlanOptions(command, t, {m_request.kind}, use);
    }

    static constexpr const char* HEIGHT_WRITES =
        "Writes NAME.csv (the raw samples of a .dat recording, unless --no-raw) and NAME_height_filtered.csv,\n";
    static constexpr const char* STAGGER_WRITES =
        "Writes NAME.csv (the raw samples of a .dat recording, unless --no-raw) and NAME_stagger_filtered.csv,\n";
    // Continues the sentence that HEIGHT_WRITES and STAGGER_WRITES leave open at their final
    // comma, so it has to follow one of them directly.
    static constexpr const char* FOOTER =
        "one value per line: the name says the filter, so the stagger and height commands never replace each\n"
        "other's results. A file without a valid result (no samples, or all of them missing or out of range)\n"
        "fails with one line saying what was found, and nothing is written for it.\n"
        "A recording with more than a quarter of its samples out of range fails too (read wrongly, most\n"
        "likely), unless --allow-out-of-range.\n"
        "With positions (--sample-spacing or --positions) or limits, writes NAME_findings.csv too: a header\n"
        "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit, then one row per\n"
        "maximal run of measured samples beyond a limit, or of samples not measured (dropout: missing or out\n"
        "of range in the recording), in order of the first sample (km columns empty without positions). km\n"
        "and lengths are to the millimetre; a run of N samples is N spacings long; a peak is written as its\n"
        "sample reads.\n";
    static constexpr const char* STAGGER_FOOTER =
        "Writes NAME_turningpoints.csv too: a header index,value, then the sample number and the median value of\n"
        "every turning point the filter cut the zigzag at (and its km, with positions). With positions also\n"
        "NAME_supports.csv: km,stagger,side,span_m,unmeasured_m,turning_point per turning point (a support of\n"
        "the wire; dropout_edge for one in or next to a dropout, which is no support seen); a span with a\n"
        "dropout or a dropout_edge is no span finding.\n"
        "With --line-plan PLAN.csv (support,km[,stagger][,height], in line order) the turning points are\n"
        "matched to the plan's supports through the odometer's drift and every km written is the plan's:\n"
        "NAME_supports.csv then has one row per plan support the run covers and per extra turning point, with\n"
        "support,recorded_km,status (matched, unseen, missing, extra),design_stagger,stagger_deviation,height,\n"
        "design_height,height_deviation,line_plan and the plan's other columns; the findings gain\n"
        "support_before,support_after and the kinds stagger_design, height_design and support_missing.\n";
    // Holds the request as parsed; its file list is replaced by the expanded one before run or
    // plot.
    ChannelRequest m_request;
    ChannelView m_view; // the stretch a picture shows
};

} // namespace

std::unique_ptr<Command> makeChannelCommand(ChannelKind kind)
{
    return std::make_unique<ChannelCommand>(kind);
}

} // namespace railmeas

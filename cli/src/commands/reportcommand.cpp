#include "reportcommand.h"

#include "channelcommand.h"
#include "clierrors.h"
#include "numberoption.h"
#include "outputplan.h"
#include "reportsink.h"
#include "findingssink.h"
#include "textsinks.h"
#include "valueoutput.h"
#include "wearcommand.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// The filter parameters and positions of the call; the limits are listed
// with each recording they apply to.
std::vector<ReportSetting> parametersOf(const ReportRequest& request, const std::set<ChannelKind>& kinds,
                                        const std::string& unit)
{
    const auto text = [&](double v) { return valueText(v) + " " + unit; };
    std::vector<ReportSetting> out;
    if (kinds.count(ChannelKind::stagger)) {
        const ChannelParameters& p = request.stagger;
        out.push_back({"--stagger-maximum-distance", text(p.maximumDistance), {}});
        out.push_back({"--stagger-insensitivity-range", text(p.insensitivityRange), {}});
        out.push_back({"--stagger-median-window", std::to_string(p.medianWindowLength) + " samples", {}});
        out.push_back({"--stagger-average-window", std::to_string(p.averageWindowLength) + " samples", {}});
    }
    if (kinds.count(ChannelKind::height)) {
        const ChannelParameters& p = request.height;
        out.push_back({"--height-minimum-distance", text(p.minimumDistance), {}});
        out.push_back({"--height-maximum-distance", text(p.maximumDistance), {}});
        out.push_back({"--height-median-window", std::to_string(p.medianWindowLength) + " samples", {}});
        out.push_back({"--height-average-window", std::to_string(p.averageWindowLength) + " samples", {}});
    }
    if (request.track.sampleSpacing) {
        out.push_back({"--sample-spacing", valueText(*request.track.sampleSpacing) + " m", {}});
        out.push_back({"--start-km", valueText(request.track.startKm.value_or(0)), {}});
        out.push_back({"--decreasing-km", request.track.decreasingKm ? "yes" : "no", {}});
    } else {
        out.push_back({"positions", "none given: the charts count samples", {}});
    }
    return out;
}

// One input of the call: a recording of a known kind, or a wear scan.
struct NightInput
{
    std::optional<ChannelKind> kind; // none: a wear scan
};

std::string describeInput(const FileRecord& record)
{
    if (record.find("points") || record.find("left points") || record.find("right points")) {
        std::string line = record.input + ": wear scan";
        for (const char* prefix : {"", "left ", "right "})
            if (const NamedValue* v = record.find(std::string(prefix) + "maximum wear"))
                line += "; " + std::string(prefix) + "maximum wear " +
                        withUnit(v->value * shownPerUnit(v->unit), WEAR_SHOWN_UNIT);
        return line;
    }
    std::string line = describeChannel(record);
    // Without --output-dir the page is the one output, named at the end.
    if (record.outputs.empty())
        if (const std::size_t arrow = line.find(" -> ;"); arrow != std::string::npos)
            line.erase(arrow, 4);
    return line;
}

} // namespace

int runReportCommand(const ReportRequest& request, BatchReport& report)
{
    checkChannelParameters(ChannelKind::stagger, request.stagger);
    checkChannelParameters(ChannelKind::height, request.height);
    if (request.output.empty())
        throw UsageError("--output NIGHT.html names the page to write");
    if (request.wearLimit && !(std::isfinite(*request.wearLimit) && *request.wearLimit >= 0))
        throw UsageError("--wear-limit must be a non-negative finite number of mm; " + valueText(*request.wearLimit) +
                         " is given");
    if (outputLayout().toStandardOutput)
        throw UsageError("--stdout: the report is a page of its own, written to --output");
    if (!request.track.positionsFile.empty())
        throw UsageError("--positions: a report takes the positions of its recordings from --sample-spacing");
    const FindingsSetup setup = prepareFindings(request.track);

    // Every recording's kind is known before anything is read or written.
    std::map<std::string, NightInput> inputs;
    std::vector<std::string> files;
    std::set<ChannelKind> kinds;
    for (const auto& [file, kind] : nightRecordings(request)) {
        inputs.emplace(file, NightInput{kind});
        files.push_back(file);
        kinds.insert(kind);
    }
    for (const std::string& scan : request.wearFiles)
        if (inputs.emplace(scan, NightInput{}).second)
            files.push_back(scan);

    ReportPageSettings settings;
    settings.title = "Night report: " + fs::path(request.output).stem().string();
    settings.parameters = parametersOf(request, kinds, report.options.unit);
    settings.wearLimitMm = request.wearLimit;
    const ReportSink page(request.output, settings);
    ChannelRequest staggerRequest, heightRequest;
    staggerRequest.kind = ChannelKind::stagger;
    staggerRequest.parameters = request.stagger;
    staggerRequest.findings = findingsOfKind(ChannelKind::stagger, setup);
    heightRequest.kind = ChannelKind::height;
    heightRequest.parameters = request.height;
    heightRequest.findings = findingsOfKind(ChannelKind::height, setup);
    const auto requestFor = [&](ChannelKind kind) -> const ChannelRequest& {
        return kind == ChannelKind::stagger ? staggerRequest : heightRequest;
    };
    // With --output-dir the channel commands' result files too.
    const bool resultFiles = !request.outputDir.empty();
    const ChannelTextSink staggerText(ChannelKind::stagger, request.outputDir, false);
    const ChannelTextSink heightText(ChannelKind::height, request.outputDir, false);
    const FindingsTextSink staggerFindings(ChannelKind::stagger, request.outputDir, staggerRequest.findings);
    const FindingsTextSink heightFindings(ChannelKind::height, request.outputDir, heightRequest.findings);
    const auto sinksFor = [&](ChannelKind kind) -> std::vector<const Sink<ChannelResult>*> {
        if (!resultFiles)
            return {};
        if (kind == ChannelKind::stagger)
            return {&staggerText, &staggerFindings};
        return {&heightText, &heightFindings};
    };

    OutputPlan plan(files);
    for (const std::string& file : files)
        if (const NightInput& in = inputs.at(file); in.kind)
            for (const Sink<ChannelResult>* sink : sinksFor(*in.kind))
                sink->plan({file}, plan);
    page.plan(files, plan);

    WearRequest wearRequest;
    wearRequest.side = request.wearSide;

    const std::string unit = report.options.unit;
    const int code = processFiles(
        files, report,
        [&](const std::string& path, Progress& progress) {
            const auto found = inputs.find(path);
            if (found == inputs.end() || !found->second.kind) {
                progress.stage("computing wear");
                const WearResult wear = wearOfFile(path, wearRequest);
                FileRecord record = wearRecord(wear);
                page.write({.wear = &wear}, record, progress);
                return record;
            }
            const ChannelKind kind = *found->second.kind;
            const ChannelRequest& kindRequest = requestFor(kind);
            const ChannelResult channel = filterChannelFile(kindRequest, path, unit, progress);
            FileRecord record = channelRecord(channel);
            if (!record.minimum)
                throw DataError(fileMessage(path, "no valid filtered value; is this a " + channelName(kind) +
                                                      " recording, and is it complete?"));
            for (const Sink<ChannelResult>* sink : sinksFor(kind))
                sink->write(channel, record, progress);
            page.write({.channel = &channel, .limits = &kindRequest.findings.limits}, record, progress);
            return record;
        },
        describeInput);
    if (!report.options.dryRun)
        page.finish(report);
    return code;
}

namespace {

class ReportCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"One self-contained HTML page for a night's recordings: overview, findings, charts", FOOTER, "", "",
                "mm"};
    }

    void addOptions(CLI::App& command, CommandUse) override
    {
        ReportRequest& r = m_request;
        addNightFiles(command, r);
        command.add_option("--output", r.output, "The page to write")->required()->type_name("NIGHT.html");
        addNightKindOptions(command, r);
        command.add_option("--wear", r.wearFiles, "Power-rail scans (y,z rows in m, whatever --unit: that is the recordings' unit)")
            ->type_name("SCAN");
        command
            .add_option_function<std::string>(
                "--wear-side",
                [this](const std::string& side) {
                    m_request.wearSide = side == "both" ? WearSide::both
                                                        : (side == "right" ? WearSide::right : WearSide::left);
                },
                "Which side of the rail the scans show; both: the points at negative y are the left side "
                "[default: both]")
            ->check(CLI::IsMember({"left", "right", "both"}).description(""))
            ->type_name("left|right|both");
        command.add_option("--wear-limit", r.wearLimit, "Flag a scan side whose maximum wear exceeds this, in mm")
            ->transform(numberRule())
            ->type_name("MM");
        addNightChannelOptions(command, r);
        addOutputDirOption(command, r.outputDir);
        command.parse_complete_callback([this] { m_inputs = nightInputs(m_request); });
    }

    int run(BatchReport& report) override
    {
        m_request.files = m_inputs;
        return runReportCommand(m_request, report);
    }
    int plot(const PlotOptions&, BatchReport&) override { throw UsageError("report draws its charts in its page"); }

    std::vector<std::string>& inputs() override { return m_inputs; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override
    {
        return hasSuffix(fileName, ".dat") || hasSuffix(fileName, ".txt");
    }

private:
    static constexpr const char* FOOTER =
        "Writes NIGHT.html: one page, everything inline (it opens without a network): an overview row per\n"
        "recording, a sortable and filterable findings table whose rows open their place in the charts, and a\n"
        "zoomable chart per recording; with --wear a row and a picture per scan side. A recording is stagger or\n"
        "height by --stagger/--height or by its name (ending in YCat or ZCat). With --output-dir also the\n"
        "channel commands' result files.\n";
    ReportRequest m_request;
    std::vector<std::string> m_inputs;
};

} // namespace

std::unique_ptr<Command> makeReportCommand()
{
    return std::make_unique<ReportCommand>();
}

} // namespace railmeas

#include "reportcommand.h"

#include "channelcommand.h"
#include "channelinput.h"
#include "clierrors.h"
#include "outputfile.h"
#include "outputplan.h"
#include "reportpage.h"
#include "valueoutput.h"
#include "wearcommand.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#ifndef RAILMEAS_VERSION
#define RAILMEAS_VERSION "unknown"
#endif

namespace railmeas {

namespace fs = std::filesystem;

namespace {

std::string stemOf(const std::string& path)
{
    return fs::path(path).stem().string();
}

// Whether path is the given file or lies in the given folder's tree.
bool isOrUnder(const std::string& path, const std::string& given)
{
    const std::string p = normalisedPath(path);
    const std::string g = normalisedPath(given);
    return p == g || (p.size() > g.size() && p.compare(0, g.size(), g) == 0 && p[g.size()] == '/');
}

} // namespace

std::optional<ChannelKind> recordingKind(const ReportRequest& request, const std::string& path)
{
    for (const auto& given : request.staggerFiles)
        if (isOrUnder(path, given))
            return ChannelKind::stagger;
    for (const auto& given : request.heightFiles)
        if (isOrUnder(path, given))
            return ChannelKind::height;
    const std::string stem = stemOf(path);
    if (hasSuffix(stem, "YCat"))
        return ChannelKind::stagger;
    if (hasSuffix(stem, "ZCat"))
        return ChannelKind::height;
    return std::nullopt;
}

namespace {

std::string text(double v)
{
    return valueText(v);
}

bool hasPositions(const ReportRequest& request)
{
    return request.sampleSpacing.has_value();
}

std::optional<double> dropoutLength(const ReportRequest& request)
{
    if (request.dropoutLength)
        return request.dropoutLength;
    if (hasPositions(request))
        return 5.0;
    return std::nullopt;
}

void checkRequest(const ReportRequest& request)
{
    checkChannelParameters(ChannelKind::stagger, request.stagger);
    checkChannelParameters(ChannelKind::height, request.height);
    const auto positive = [](const std::optional<double>& v, const char* option, bool zeroAllowed) {
        if (v && (!std::isfinite(*v) || *v < 0 || (!zeroAllowed && *v == 0)))
            throw UsageError(std::string(option) + " must be a " + (zeroAllowed ? "non-negative" : "positive") +
                             " finite number; " + text(*v) + " is given");
    };
    positive(request.sampleSpacing, "--sample-spacing", false);
    positive(request.staggerLimit, "--stagger-limit", true);
    positive(request.dropoutLength, "--dropout-length", true);
    positive(request.wearLimit, "--wear-limit", true);
    if (!std::isfinite(request.startKm))
        throw UsageError("--start-km must be a finite number; " + text(request.startKm) + " is given");
    for (const auto& [v, option] : {std::pair{request.heightMin, "--height-min"}, {request.heightMax, "--height-max"}})
        if (v && !std::isfinite(*v))
            throw UsageError(std::string(option) + " must be a finite number; " + text(*v) + " is given");
    if (request.heightMin && request.heightMax && *request.heightMin >= *request.heightMax)
        throw UsageError("--height-min (" + text(*request.heightMin) + ") must be below --height-max (" +
                         text(*request.heightMax) + ")");
    if (request.output.empty())
        throw UsageError("--output NIGHT.html names the page to write");
}

ReportPositions positionsOf(const ReportRequest& request)
{
    ReportPositions p;
    if (!request.sampleSpacing)
        return p;
    p.kind = ReportPositions::Kind::spaced;
    p.startKm = request.startKm;
    p.stepKm = (request.decreasingKm ? -1.0 : 1.0) * *request.sampleSpacing / 1000.0;
    return p;
}

// Maximal runs of samples where bad(v) holds for the filtered value v; a
// missing value ends a run. The peak is the value farthest beyond (first on
// ties).
void findValueRuns(const std::vector<double>& filtered, const ReportPositions& positions, const std::string& kind,
                   double limit, const std::string& unit, double (*beyondOf)(double v, double limit),
                   std::vector<ReportFinding>& out)
{
    const auto km = [&](std::size_t i) -> std::optional<double> {
        if (positions.kind == ReportPositions::Kind::spaced)
            return positions.startKm + static_cast<double>(i) * positions.stepKm;
        return std::nullopt;
    };
    std::size_t i = 0;
    const std::size_t n = filtered.size();
    while (i < n) {
        const double v = filtered[i];
        if (std::isnan(v) || !(beyondOf(v, limit) > 0)) {
            ++i;
            continue;
        }
        ReportFinding f;
        f.kind = kind;
        f.firstSample = i;
        std::size_t peakAt = i;
        double peakBeyond = beyondOf(v, limit);
        while (i < n && !std::isnan(filtered[i]) && beyondOf(filtered[i], limit) > 0) {
            if (beyondOf(filtered[i], limit) > peakBeyond) {
                peakBeyond = beyondOf(filtered[i], limit);
                peakAt = i;
            }
            ++i;
        }
        f.lastSample = i - 1;
        f.startKm = km(f.firstSample);
        f.endKm = km(f.lastSample);
        if (f.startKm)
            f.lengthM = std::fabs(*f.endKm - *f.startKm) * 1000.0;
        f.peak = filtered[peakAt];
        f.peakKm = km(peakAt);
        f.limit = limit;
        f.unit = unit;
        out.push_back(f);
    }
}

void findDropouts(const std::vector<double>& filtered, const ReportPositions& positions, double lengthM,
                  const std::string& unit, std::vector<ReportFinding>& out)
{
    if (positions.kind != ReportPositions::Kind::spaced)
        return;
    std::size_t i = 0;
    const std::size_t n = filtered.size();
    while (i < n) {
        if (!std::isnan(filtered[i])) {
            ++i;
            continue;
        }
        const std::size_t first = i;
        while (i < n && std::isnan(filtered[i]))
            ++i;
        ReportFinding f;
        f.kind = "dropout";
        f.firstSample = first;
        f.lastSample = i - 1;
        f.startKm = positions.startKm + static_cast<double>(first) * positions.stepKm;
        f.endKm = positions.startKm + static_cast<double>(i - 1) * positions.stepKm;
        f.lengthM = std::fabs(*f.endKm - *f.startKm) * 1000.0;
        f.limit = lengthM;
        f.unit = unit;
        if (*f.lengthM >= lengthM)
            out.push_back(f);
    }
}

std::vector<ReportFinding> findingsOf(const ReportRequest& request, ChannelKind kind,
                                      const std::vector<double>& filtered, const ReportPositions& positions,
                                      const std::string& unit)
{
    std::vector<ReportFinding> findings;
    if (kind == ChannelKind::stagger && request.staggerLimit)
        findValueRuns(filtered, positions, "stagger", *request.staggerLimit, unit,
                      [](double v, double l) { return std::fabs(v) - l; }, findings);
    if (kind == ChannelKind::height && request.heightMin)
        findValueRuns(filtered, positions, "height_low", *request.heightMin, unit,
                      [](double v, double l) { return l - v; }, findings);
    if (kind == ChannelKind::height && request.heightMax)
        findValueRuns(filtered, positions, "height_high", *request.heightMax, unit,
                      [](double v, double l) { return v - l; }, findings);
    if (const auto length = dropoutLength(request))
        findDropouts(filtered, positions, *length, unit, findings);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const ReportFinding& a, const ReportFinding& b) { return a.firstSample < b.firstSample; });
    return findings;
}

std::vector<ReportSetting> limitsOf(const ReportRequest& request, ChannelKind kind, const std::string& unit)
{
    std::vector<ReportSetting> limits;
    if (kind == ChannelKind::stagger && request.staggerLimit)
        limits.push_back({"--stagger-limit", text(*request.staggerLimit) + " " + unit,
                          {*request.staggerLimit, -*request.staggerLimit}});
    if (kind == ChannelKind::height && request.heightMin)
        limits.push_back({"--height-min", text(*request.heightMin) + " " + unit, {*request.heightMin}});
    if (kind == ChannelKind::height && request.heightMax)
        limits.push_back({"--height-max", text(*request.heightMax) + " " + unit, {*request.heightMax}});
    if (const auto length = dropoutLength(request))
        if (hasPositions(request))
            limits.push_back({"--dropout-length", text(*length) + " m", {}});
    return limits;
}

std::string utcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::vector<ReportSetting> parametersOf(const ReportRequest& request, const std::set<ChannelKind>& kinds)
{
    std::vector<ReportSetting> out;
    if (kinds.count(ChannelKind::stagger)) {
        const ChannelParameters& p = request.stagger;
        out.push_back({"--stagger-maximum-distance", text(p.maximumDistance) + " mm", {}});
        out.push_back({"--stagger-insensitivity-range", text(p.insensitivityRange) + " mm", {}});
        out.push_back({"--stagger-median-window", std::to_string(p.medianWindowLength) + " samples", {}});
        out.push_back({"--stagger-average-window", std::to_string(p.averageWindowLength) + " samples", {}});
    }
    if (kinds.count(ChannelKind::height)) {
        const ChannelParameters& p = request.height;
        out.push_back({"--height-minimum-distance", text(p.minimumDistance) + " mm", {}});
        out.push_back({"--height-maximum-distance", text(p.maximumDistance) + " mm", {}});
        out.push_back({"--height-median-window", std::to_string(p.medianWindowLength) + " samples", {}});
        out.push_back({"--height-average-window", std::to_string(p.averageWindowLength) + " samples", {}});
    }
    if (request.sampleSpacing) {
        out.push_back({"--sample-spacing", text(*request.sampleSpacing) + " m", {}});
        out.push_back({"--start-km", text(request.startKm), {}});
        out.push_back({"--decreasing-km", request.decreasingKm ? "yes" : "no", {}});
    } else {
        out.push_back({"positions", "none given: the charts count samples", {}});
    }
    return out;
}

ChannelRequest channelRequestOf(const ReportRequest& request, ChannelKind kind)
{
    ChannelRequest r;
    r.kind = kind;
    r.parameters = kind == ChannelKind::height ? request.height : request.stagger;
    r.outputDir = request.outputDir;
    return r;
}

// The channel commands' result files of one recording, with --output-dir.
std::vector<std::string> resultFiles(const ReportRequest& request, ChannelKind kind, const std::string& path)
{
    if (request.outputDir.empty())
        return {};
    std::vector<std::string> outputs = channelOutputs(channelRequestOf(request, kind), path);
    if (kind == ChannelKind::stagger)
        outputs.push_back(derivedOutputPath(path, "_turningpoints.csv", request.outputDir));
    return outputs;
}

struct Collected
{
    std::mutex lock;
    std::map<std::string, ReportRecording> recordings;
    std::map<std::string, std::vector<ReportWear>> wear;
};

FileRecord processRecording(const ReportRequest& request, ChannelKind kind, const std::string& path,
                            const std::string& unit, Progress& progress, Collected& collected)
{
    const ChannelRequest channelRequest = channelRequestOf(request, kind);
    const FilteredChannel channel = filterChannelFile(channelRequest, path, progress);
    const ChannelInput& input = channel.input;
    FileRecord record;
    record.unit = unit;
    record.samplesIn = input.size();
    std::size_t valid = 0;
    double minimum = 0, maximum = 0, sum = 0;
    for (const double v : channel.filtered) {
        if (std::isnan(v))
            continue;
        minimum = valid ? std::min(minimum, v) : v;
        maximum = valid ? std::max(maximum, v) : v;
        sum += v;
        ++valid;
    }
    record.nanOut = channel.filtered.size() - valid;
    if (valid) {
        record.minimum = minimum;
        record.maximum = maximum;
        record.mean = sum / double(valid);
    }
    if (kind == ChannelKind::stagger)
        record.turningPoints = channel.turningPoints.size();
    if (!valid)
        throw DataError(fileMessage(path, "no valid filtered value; is this a " + channelName(kind) +
                                              " recording, and is it complete?"));

    progress.stage("finding runs");
    const ReportPositions positions = positionsOf(request);
    ReportRecordingInput in;
    in.name = fs::path(path).filename().string();
    in.kind = channelName(kind);
    in.unit = unit;
    if (input.isSignalFile)
        in.rawFloats = input.signalSamples;
    else
        in.raw = input.samples;
    in.filtered = channel.filtered;
    in.positions = positions;
    in.findings = findingsOf(request, kind, channel.filtered, positions, unit);
    if (kind == ChannelKind::stagger && positions.kind != ReportPositions::Kind::none)
        for (const TurningPoint& t : channel.turningPoints)
            in.supports.push_back(
                {t.index, positions.startKm + static_cast<double>(t.index) * positions.stepKm, t.value});
    in.limits = limitsOf(request, kind, unit);
    if (kind == ChannelKind::height) {
        in.lowLimit = request.heightMin;
        in.highLimit = request.heightMax;
    }
    std::map<std::string, std::size_t> counts;
    for (const auto& f : in.findings)
        ++counts[f.kind];
    for (const auto& [k, c] : counts)
        record.values.push_back({"findings " + k, double(c), ""});

    progress.stage("summarising for the page");
    ReportRecording summary = summariseRecording(in);

    const std::vector<std::string> files = resultFiles(request, kind, path);
    if (!files.empty()) {
        std::size_t next = 0;
        if (isSignalFileName(path)) {
            progress.stage("writing " + files[next]);
            writeValuesAtomically(files[next++], input.signalSamples);
        }
        progress.stage("writing " + files[next]);
        writeValuesAtomically(files[next++], channel.filtered);
        if (kind == ChannelKind::stagger) {
            progress.stage("writing " + files[next]);
            writeTurningPointsAtomically(files[next], channel.turningPoints);
        }
        record.outputs = files;
    }
    std::lock_guard<std::mutex> hold(collected.lock);
    collected.recordings[path] = std::move(summary);
    return record;
}

FileRecord processScan(const std::string& path, Progress& progress, Collected& collected)
{
    progress.stage("computing wear");
    WearRequest wearRequest;
    wearRequest.side = WearSide::both;
    wearRequest.unit = "m";
    const std::vector<SideWear> sides = computeScanWear(path, wearRequest);
    FileRecord record;
    record.unit = "m";
    std::vector<ReportWear> out;
    for (const SideWear& side : sides) {
        ReportWear w;
        w.name = fs::path(path).filename().string();
        w.side = sideName(side.rightSide);
        const double mm = 1000.0;
        if (side.found) {
            w.maximumMm = side.results.maxWear * mm;
            if (std::isfinite(side.results.maxWearPoint.y)) {
                w.atYMm = side.results.maxWearPoint.y * mm;
                w.atZMm = side.results.maxWearPoint.z * mm;
            }
            const auto& l = side.results.faceLine;
            if (std::isfinite(l.bottomY) && std::isfinite(l.topY)) {
                w.faceBottomYMm = l.bottomY * mm;
                w.faceTopYMm = l.topY * mm;
                w.faceBottomZMm = l.bottomZ * mm;
                w.faceTopZMm = l.topZ * mm;
            }
            record.values.push_back({w.side + " maximum wear", side.results.maxWear, "m"});
        } else {
            w.message = side.failure;
        }
        for (std::uint32_t i = 0; i < side.scan.count; ++i)
            w.pointsMm.emplace_back(side.scan.y(i) * mm, side.scan.z(i) * mm);
        out.push_back(std::move(w));
    }
    record.samplesIn = sides.empty() ? 0 : sides.front().scan.count + (sides.size() > 1 ? sides[1].scan.count : 0);
    std::lock_guard<std::mutex> hold(collected.lock);
    collected.wear[path] = std::move(out);
    return record;
}

std::string describeRecord(const FileRecord& record)
{
    std::string line = record.input + ": ";
    if (record.samplesIn)
        line += counted(*record.samplesIn, record.unit == "m" ? "point" : "sample");
    std::vector<std::string> findings, results;
    for (const auto& v : record.values) {
        if (v.name.rfind("findings ", 0) == 0)
            findings.push_back(std::to_string(static_cast<long long>(v.value)) + " " + v.name.substr(9));
        else
            results.push_back(v.name + " " + withUnit(v.value, v.unit));
    }
    if (record.unit != "m")
        line += findings.empty() ? "; no findings" : "; findings: " + joined(findings);
    if (!results.empty())
        line += "; " + joined(results);
    if (!record.outputs.empty())
        line += " -> " + joinedOutputs(record);
    return line;
}

void writePage(const std::string& path, const ReportPage& page)
{
    OutputFile output(path);
    {
        std::ofstream file(output.temporaryPath(), std::ios::out | std::ios::trunc | std::ios::binary);
        writeReportPage(file, page);
        file.close();
        if (!file)
            throw DataError(fileMessage(path, "the page could not be written completely; is the disk full?"));
    }
    output.commit();
}

} // namespace

int runReportCommand(const ReportRequest& request, BatchReport& report)
{
    checkRequest(request);
    // Every recording's kind is known before anything is read or written.
    std::map<std::string, ChannelKind> kinds;
    std::set<std::string> scans;
    std::vector<std::string> files;
    for (const std::string& file : request.files) {
        const auto kind = recordingKind(request, file);
        if (!kind)
            throw UsageError(file + ": neither a stagger nor a height recording by its name (ending in YCat or "
                                    "ZCat); name it with --stagger FILE or --height FILE");
        kinds[file] = *kind;
        files.push_back(file);
    }
    for (const std::string& scan : request.wearFiles)
        if (scans.insert(scan).second && !kinds.count(scan))
            files.push_back(scan);

    OutputPlan plan(files);
    for (const auto& [file, kind] : kinds)
        for (const std::string& output : resultFiles(request, kind, file))
            plan.add(output);
    plan.add(request.output);

    Collected collected;
    const int code = processFiles(
        files, report,
        [&](const std::string& path, Progress& progress) {
            // The process sees a private copy's path for standard input.
            const auto found = kinds.find(path);
            if (found == kinds.end() && scans.count(path))
                return processScan(path, progress, collected);
            const ChannelKind kind = found != kinds.end() ? found->second : ChannelKind::stagger;
            return processRecording(request, kind, path, report.options.unit, progress, collected);
        },
        describeRecord);
    if (report.options.dryRun)
        return code;

    ReportPage page;
    page.title = "Night report: " + fs::path(request.output).stem().string();
    page.toolVersion = RAILMEAS_VERSION;
    page.made = utcNow();
    std::set<ChannelKind> present;
    for (const auto& [file, kind] : kinds)
        present.insert(kind);
    page.parameters = parametersOf(request, present);
    page.wearLimitMm = request.wearLimit;
    for (const std::string& file : files) {
        if (auto r = collected.recordings.find(file); r != collected.recordings.end())
            page.recordings.push_back(std::move(r->second));
        else if (auto w = collected.wear.find(file); w != collected.wear.end())
            for (auto& side : w->second)
                page.wear.push_back(std::move(side));
    }
    for (const FileRecord& record : report.records)
        if (record.status == FileStatus::failed)
            page.failed.emplace_back(record.input, record.message);
    writePage(request.output, page);
    report.out << "report: " << page.recordings.size() << " recordings"
               << (page.wear.empty() ? "" : ", " + std::to_string(page.wear.size()) + " wear scan sides") << " -> "
               << request.output << "\n";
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
        r.stagger = defaultChannelParameters(ChannelKind::stagger);
        r.height = defaultChannelParameters(ChannelKind::height);
        command.add_option("FILE", r.files, "Recordings (.dat or text), or folders of them with --recursive")
            ->type_name("FILE");
        command.add_option("--output", r.output, "The page to write")->required()->type_name("NIGHT.html");
        command.add_option("--stagger", r.staggerFiles, "These recordings (or folders) are stagger")
            ->type_name("FILE");
        command.add_option("--height", r.heightFiles, "These recordings (or folders) are height")->type_name("FILE");
        command.add_option("--wear", r.wearFiles, "Power-rail scans (y,z rows in m, both sides)")->type_name("SCAN");
        command.add_option("--wear-limit", r.wearLimit, "Flag a scan side whose maximum wear exceeds this")
            ->type_name("MM");
        command.add_option("--stagger-maximum-distance", r.stagger.maximumDistance,
                           "stagger: largest plausible magnitude")
            ->capture_default_str();
        command.add_option("--stagger-insensitivity-range", r.stagger.insensitivityRange,
                           "stagger: how far the wire must move back before a turning point counts")
            ->capture_default_str();
        command.add_option("--stagger-median-window", r.stagger.medianWindowLength, "stagger: median window (odd)")
            ->capture_default_str();
        command.add_option("--stagger-average-window", r.stagger.averageWindowLength, "stagger: average window")
            ->capture_default_str();
        command.add_option("--height-minimum-distance", r.height.minimumDistance, "height: smallest plausible value")
            ->capture_default_str();
        command.add_option("--height-maximum-distance", r.height.maximumDistance, "height: largest plausible value")
            ->capture_default_str();
        command.add_option("--height-median-window", r.height.medianWindowLength, "height: median window (odd)")
            ->capture_default_str();
        command.add_option("--height-average-window", r.height.averageWindowLength, "height: average window")
            ->capture_default_str();
        command.add_option("--sample-spacing", r.sampleSpacing, "Metres from one sample to the next: a km axis")
            ->type_name("METRES");
        command.add_option("--start-km", r.startKm, "The km of sample 0")->capture_default_str()->type_name("KM");
        command.add_flag("--decreasing-km", r.decreasingKm, "The train ran against the km direction");
        command.add_option("--stagger-limit", r.staggerLimit, "Finding where |stagger| exceeds this")->type_name("L");
        command.add_option("--height-min", r.heightMin, "Finding where the height is below this")->type_name("A");
        command.add_option("--height-max", r.heightMax, "Finding where the height is above this")->type_name("B");
        command.add_option("--dropout-length", r.dropoutLength,
                           "Finding for missing stretches at least this long [default: 5 with positions]")
            ->type_name("METRES");
        addOutputDirOption(command, r.outputDir);
        command.parse_complete_callback([this] {
            m_inputs = m_request.files;
            m_inputs.insert(m_inputs.end(), m_request.staggerFiles.begin(), m_request.staggerFiles.end());
            m_inputs.insert(m_inputs.end(), m_request.heightFiles.begin(), m_request.heightFiles.end());
        });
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
        "zoomable chart per recording. A recording is stagger or height by --stagger/--height or by its name\n"
        "(ending in YCat or ZCat). With --output-dir also the channel commands' result files.\n";
    ReportRequest m_request;
    std::vector<std::string> m_inputs;
};

} // namespace

std::unique_ptr<Command> makeReportCommand()
{
    return std::make_unique<ReportCommand>();
}

} // namespace railmeas

#include "reportsink.h"

#include "clierrors.h"
#include "filebatch.h"
#include "findingssink.h"
#include "outputfile.h"
#include "printabletext.h"
#include "runresults.h"
#include "valueoutput.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <type_traits>
#include <algorithm>

#ifndef RAILMEAS_VERSION
#define RAILMEAS_VERSION "unknown"
#endif

namespace railmeas {

namespace fs = std::filesystem;

namespace {

std::optional<double> known(double v)
{
    if (std::isnan(v))
        return std::nullopt;
    return v;
}


ReportPositions reportPositions(const TrackPositions& positions, std::size_t samples, std::vector<double>& km)
{
    ReportPositions p;
    if (!positions.known() || samples == 0)
        return p;
    if (positions.isPerSample()) {
        km.resize(std::min(samples, positions.size()));
        for (std::size_t i = 0; i < km.size(); ++i)
            km[i] = positions.km(i);
        p.kind = ReportPositions::Kind::perSample;
        p.km = km;
        return p;
    }
    p.kind = ReportPositions::Kind::spaced;
    p.startKm = positions.km(0);
    const double sign = samples > 1 && positions.km(1) < positions.km(0) ? -1.0 : 1.0;
    p.stepKm = sign * positions.spacingMetres() / 1000.0;
    return p;
}

ReportRecording summariseChannel(const ReportedInput& input)
{
    const ChannelResult& channel = *input.channel;
    std::vector<double> km;
    ReportRecordingInput in;
    in.name = printableText(input.name.empty() ? fs::path(channel.input).filename().string() : input.name);
    in.kind = channelName(channel.kind);
    in.unit = channel.unit;
    visitSamples(channel.raw, [&](const auto& samples) {
        if constexpr (std::is_same_v<typename std::decay_t<decltype(samples)>::value_type, float>)
            in.rawFloats = samples;
        else
            in.raw = samples;
    });
    in.filtered = channel.filtered;
    if (channel.positions)
        in.positions = reportPositions(*channel.positions, channel.filtered.size(), km);
    const FindingsResult* found = channel.findings ? &*channel.findings : nullptr;
    const LineFindings* line = found && found->line ? &*found->line : nullptr;
    if (line && line->placed) {
        // Along the plan the chart's km are the plan's.
        km = line->match.correction.planKmAlong(*channel.positions, channel.filtered.size());
        in.positions.kind = ReportPositions::Kind::perSample;
        in.positions.km = km;
    }
    if (found && line) {
        const LinePlan& plan = *found->linePlan;
        for (std::size_t k = 0; k < found->table.rows.size(); ++k) {
            const Finding& f = found->table.rows[k];
            ReportFinding r = reportFinding(f);
            appendFindingsFileRow(r.row, *found, k, {});
            // A design finding lies at its support: support_before.
            if ((f.kind == FindingKind::stagger_design || f.kind == FindingKind::height_design) &&
                line->supportBefore[k] != NO_INDEX) {
                const PlanSupport& at = plan.supports[line->supportBefore[k]];
                r.design = known(f.kind == FindingKind::stagger_design ? at.stagger : at.height);
            }
            in.findings.push_back(std::move(r));
        }
        // The plan's supports the run covers, by name, with their design.
        const bool stagger = channel.kind == ChannelKind::stagger;
        for (const LineSupport& s : line->supports)
            if (s.row.plan != NO_INDEX)
                in.supports.push_back({s.sample, known(kmRounded(s.row.km)),
                                       stagger ? sampleValueRounded(s.stagger) : s.height,
                                       plan.supports[s.row.plan].name,
                                       known(stagger ? s.designStagger : s.designHeight), {}});
        std::vector<std::string> counts;
        for (const auto& [status, count] : supportCounts(*line))
            counts.push_back(std::to_string(count) + " " + status);
        in.lineSummary = joined(counts);
        if (line->placed)
            in.lineSummary += "; km corrected by up to " + valueText(metresRounded(line->match.largestCorrectionM)) + " m";
        else
            in.lineSummary += "; the line plan does not fit this run: its km are the run's own";
    } else if (found) {
        for (std::size_t k = 0; k < found->table.rows.size(); ++k) {
            in.findings.push_back(reportFinding(found->table.rows[k]));
            appendFindingsFileRow(in.findings.back().row, *found, k, {});
        }
        // A turning point at a dropout's edge is no support seen.
        for (const Support& s : found->table.supports)
            if (!s.atDropoutEdge)
                in.supports.push_back({s.sample, known(kmRounded(s.km)), sampleValueRounded(s.stagger), {}, {}, {}});
    }
    if (input.limits) {
        in.limits = reportLimits(channel.kind, *input.limits, channel.unit);
        if (channel.kind == ChannelKind::height) {
            in.lowLimit = input.limits->heightMin;
            in.highLimit = input.limits->heightMax;
        }
    }
    return summariseRecording(in);
}

std::vector<ReportWear> summariseWear(const WearResult& result)
{
    // The page speaks mm; the scan's coordinates are in its own unit.
    double mm = 1000.0;
    if (result.unit == "cm")
        mm = 10.0;
    else if (result.unit == "mm")
        mm = 1.0;
    std::vector<ReportWear> out;
    for (const SideWear& side : result.sides) {
        ReportWear w;
        w.name = printableText(fs::path(result.input).filename().string());
        w.side = sideName(side.rightSide);
        if (side.found) {
            const S_PPWCSideResults& r = side.results;
            w.maximumMm = r.maxWear * mm;
            w.atYMm = known(r.maxWearPoint.y * mm);
            w.atZMm = known(r.maxWearPoint.z * mm);
            if (!std::isnan(r.faceLine.bottomY) && !std::isnan(r.faceLine.topY)) {
                w.faceBottomYMm = r.faceLine.bottomY * mm;
                w.faceTopYMm = r.faceLine.topY * mm;
                w.faceBottomZMm = r.faceLine.bottomZ * mm;
                w.faceTopZMm = r.faceLine.topZ * mm;
            }
        } else {
            w.message = side.failure;
        }
        for (std::uint32_t i = 0; i < side.scan.count; ++i)
            w.pointsMm.emplace_back(side.scan.y(i) * mm, side.scan.z(i) * mm);
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace

// The finding with the numbers of the findings file.
ReportFinding reportFinding(const Finding& exact)
{
    const Finding f = findingForPeople(exact);
    ReportFinding r;
    r.kind = findingKindName(f.kind);
    r.firstSample = f.firstSample;
    r.lastSample = f.lastSample;
    r.startKm = known(f.startKm);
    r.endKm = known(f.endKm);
    r.lengthM = known(f.lengthM);
    r.peak = known(f.peak);
    r.peakKm = known(f.peakKm);
    r.limit = known(f.limit);
    r.unit = f.unit;
    return r;
}

std::vector<ReportSetting> reportLimits(ChannelKind kind, const FindingLimits& limits, const std::string& unit)
{
    std::vector<ReportSetting> out;
    const std::string group = channelName(kind) + " recordings";
    const auto value = [](double v, const std::string& u) { return valueText(v) + " " + u; };
    const auto limit = [&](const char* name, double v, const std::string& u, std::vector<double> lines,
                           const std::string& shown) {
        out.push_back({name, value(v, u), std::move(lines), std::string(name) + " " + shown, group});
    };
    if (kind == ChannelKind::stagger && limits.staggerLimit)
        limit("stagger limit", *limits.staggerLimit, unit, {*limits.staggerLimit, -*limits.staggerLimit},
              "±" + value(*limits.staggerLimit, unit));
    if (kind == ChannelKind::height && limits.heightMin)
        limit("height minimum", *limits.heightMin, unit, {*limits.heightMin}, value(*limits.heightMin, unit));
    if (kind == ChannelKind::height && limits.heightMax)
        limit("height maximum", *limits.heightMax, unit, {*limits.heightMax}, value(*limits.heightMax, unit));
    if (kind == ChannelKind::height && limits.gradientLimit)
        limit("gradient limit", *limits.gradientLimit, unit + "/m", {}, "");
    if (kind == ChannelKind::height && limits.gradientBase)
        limit("gradient base", *limits.gradientBase, "m", {}, "");
    if (limits.dropoutLength)
        limit("dropout length", *limits.dropoutLength, "m", {}, "");
    if (kind == ChannelKind::stagger && limits.spanLimit)
        limit("span limit", *limits.spanLimit, "m", {}, "");
    return out;
}

std::string nightFindingsPath(const std::string& page)
{
    fs::path p(page);
    return (p.parent_path() / (p.stem().string() + "_findings.csv")).string();
}

std::string reportTimeNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

ReportSink::ReportSink(std::string output, ReportPageSettings settings)
    : m_output(std::move(output)), m_findingsOutput(nightFindingsPath(m_output)), m_settings(std::move(settings))
{
}

void ReportSink::plan(const std::vector<std::string>&, OutputPlan& plan) const
{
    plan.add(m_findingsOutput);
    plan.add(m_output);
}

void ReportSink::write(const ReportedInput& input, FileRecord&, Progress& progress) const
{
    progress.stage("summarising for the report");
    if (input.channel) {
        ReportRecording summary = summariseChannel(input);
        std::string header = input.channel->findings ? findingsFileHeader(*input.channel->findings)
                                                     : std::string(FINDINGS_HEADER);
        std::lock_guard<std::mutex> hold(m_lock);
        m_findingsHeaders[input.channel->input] = std::move(header);
        m_recordings[input.channel->input] = std::move(summary);
    }
    if (input.wear) {
        std::vector<ReportWear> sides = summariseWear(*input.wear);
        std::lock_guard<std::mutex> hold(m_lock);
        m_wear[input.wear->input] = std::move(sides);
    }
}

void ReportSink::finish(const BatchReport& report) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    ReportPage page;
    page.title = m_settings.title;
    page.toolVersion = RAILMEAS_VERSION;
    page.made = reportTimeNow();
    page.parameters = m_settings.parameters;
    page.wearLimitMm = m_settings.wearLimitMm;
    if (m_settings.sinceEarlier) {
        page.sinceEarlier = m_settings.sinceEarlier();
        // The page's section says why; the terminal says that it happened.
        if (page.sinceEarlier->supportsCompared == 0 && page.sinceEarlier->findings.empty())
            std::cerr << "railmeas: note: "
                      << printableText("--earlier " + page.sinceEarlier->earlierFolder +
                                       ": nothing was compared; the page's section \"Since the earlier night\" "
                                       "says why")
                      << "\n";
    }
    page.findingsFile = fs::path(m_findingsOutput).filename().string();
    // One header for the night: the widest of the recordings' (a line plan
    // adds columns at the end); the rows of the others get empty fields.
    const auto columns = [](const std::string& header) { return std::count(header.begin(), header.end(), ',') + 1; };
    page.findingsHeader = FINDINGS_HEADER;
    for (const auto& [input, header] : m_findingsHeaders)
        if (columns(header) > columns(page.findingsHeader))
            page.findingsHeader = header;
    std::string findings = "recording," + page.findingsHeader + "\n";
    std::vector<std::string> order;
    for (const FileRecord& record : report.records) {
        if (record.status == FileStatus::failed) {
            page.failed.emplace_back(printableText(record.input), printableText(record.message));
            continue;
        }
        order.push_back(record.input);
    }
    // What the records did not name still goes in, after them.
    for (const auto& [input, recording] : m_recordings)
        if (std::find(order.begin(), order.end(), input) == order.end())
            order.push_back(input);
    for (const auto& [input, sides] : m_wear)
        if (std::find(order.begin(), order.end(), input) == order.end())
            order.push_back(input);
    std::size_t findingCount = 0;
    for (const std::string& input : order) {
        if (auto r = m_recordings.find(input); r != m_recordings.end()) {
            ReportRecording& recording = r->second;
            findingCount += recording.findings.size();
            const auto missing = columns(page.findingsHeader) - columns(m_findingsHeaders[input]);
            const std::string name = csvField(recording.name) + ",";
            for (ReportFinding& f : recording.findings) {
                f.row.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(missing, 0)), ',');
                findings += name;
                findings += f.row;
                findings += '\n';
            }
            page.recordings.push_back(std::move(recording));
            m_recordings.erase(r);
        } else if (auto w = m_wear.find(input); w != m_wear.end()) {
            for (ReportWear& side : w->second)
                page.wear.push_back(std::move(side));
            m_wear.erase(w);
        }
    }
    // The earlier night's values at this night's supports, by plan name.
    if (page.sinceEarlier)
        for (ReportRecording& r : page.recordings) {
            const auto values = page.sinceEarlier->earlierValues.find(fs::path(r.name).replace_extension().string());
            if (values == page.sinceEarlier->earlierValues.end())
                continue;
            for (ReportSupport& support : r.supports)
                if (const auto v = values->second.find(support.name); !support.name.empty() && v != values->second.end())
                    support.earlier = v->second;
        }
    m_recordings.clear();
    m_findingsHeaders.clear();
    m_wear.clear();
    writeTextFileAtomically(m_findingsOutput, findings, "the night's findings", "--output");
    OutputFile output(m_output, "--output");
    {
        std::ofstream file(output.temporaryPath(), std::ios::out | std::ios::trunc | std::ios::binary);
        writeReportPage(file, page);
        file.close();
        if (!file)
            throw DataError(fileMessage(m_output, "the page could not be written completely; is the disk full?"));
    }
    output.commit();
    report.out << "report: " << page.recordings.size() << (page.recordings.size() == 1 ? " recording" : " recordings")
               << ", " << findingCount << (findingCount == 1 ? " finding" : " findings");
    if (!page.wear.empty())
        report.out << ", " << page.wear.size() << (page.wear.size() == 1 ? " wear scan side" : " wear scan sides");
    if (!page.failed.empty())
        report.out << ", " << page.failed.size() << " failed (named in the page)";
    report.out << " -> " << m_output << ", " << m_findingsOutput << "\n";
}

} // namespace railmeas

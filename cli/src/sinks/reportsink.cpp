#include "reportsink.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputfile.h"
#include "printabletext.h"
#include "valueoutput.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <type_traits>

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

ReportFinding reportFinding(const Finding& f)
{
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
    in.name = printableText(fs::path(channel.input).filename().string());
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
    if (channel.findings) {
        for (const Finding& f : channel.findings->table.rows)
            in.findings.push_back(reportFinding(f));
        for (const Support& s : channel.findings->table.supports)
            in.supports.push_back({s.sample, known(s.km), s.stagger});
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

std::vector<ReportSetting> reportLimits(ChannelKind kind, const FindingLimits& limits, const std::string& unit)
{
    std::vector<ReportSetting> out;
    const auto value = [](double v, const std::string& u) { return valueText(v) + " " + u; };
    if (kind == ChannelKind::stagger && limits.staggerLimit)
        out.push_back({"--stagger-limit", value(*limits.staggerLimit, unit), {*limits.staggerLimit, -*limits.staggerLimit}});
    if (kind == ChannelKind::height && limits.heightMin)
        out.push_back({"--height-min", value(*limits.heightMin, unit), {*limits.heightMin}});
    if (kind == ChannelKind::height && limits.heightMax)
        out.push_back({"--height-max", value(*limits.heightMax, unit), {*limits.heightMax}});
    if (kind == ChannelKind::height && limits.gradientLimit)
        out.push_back({"--gradient-limit", value(*limits.gradientLimit, unit + "/m"), {}});
    if (kind == ChannelKind::height && limits.gradientBase)
        out.push_back({"--gradient-base", value(*limits.gradientBase, "m"), {}});
    if (limits.dropoutLength)
        out.push_back({"--dropout-length", value(*limits.dropoutLength, "m"), {}});
    if (kind == ChannelKind::stagger && limits.spanLimit)
        out.push_back({"--span-limit", value(*limits.spanLimit, "m"), {}});
    return out;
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
    : m_output(std::move(output)), m_settings(std::move(settings))
{
}

void ReportSink::plan(const std::vector<std::string>&, OutputPlan& plan) const
{
    plan.add(m_output);
}

void ReportSink::write(const ReportedInput& input, FileRecord&, Progress& progress) const
{
    progress.stage("summarising for the report");
    if (input.channel) {
        ReportRecording summary = summariseChannel(input);
        std::lock_guard<std::mutex> hold(m_lock);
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
    for (const FileRecord& record : report.records) {
        if (record.status == FileStatus::failed) {
            page.failed.emplace_back(printableText(record.input), printableText(record.message));
            continue;
        }
        if (auto r = m_recordings.find(record.input); r != m_recordings.end()) {
            page.recordings.push_back(std::move(r->second));
            m_recordings.erase(r);
        } else if (auto w = m_wear.find(record.input); w != m_wear.end()) {
            for (ReportWear& side : w->second)
                page.wear.push_back(std::move(side));
            m_wear.erase(w);
        }
    }
    // What the records did not name (standard input's private copy) still goes in.
    for (auto& [input, recording] : m_recordings)
        page.recordings.push_back(std::move(recording));
    for (auto& [input, sides] : m_wear)
        for (ReportWear& side : sides)
            page.wear.push_back(std::move(side));
    m_recordings.clear();
    m_wear.clear();
    OutputFile output(m_output);
    {
        std::ofstream file(output.temporaryPath(), std::ios::out | std::ios::trunc | std::ios::binary);
        writeReportPage(file, page);
        file.close();
        if (!file)
            throw DataError(fileMessage(m_output, "the page could not be written completely; is the disk full?"));
    }
    output.commit();
    report.out << "report: " << page.recordings.size() << (page.recordings.size() == 1 ? " recording" : " recordings");
    if (!page.wear.empty())
        report.out << ", " << page.wear.size() << (page.wear.size() == 1 ? " wear scan side" : " wear scan sides");
    if (!page.failed.empty())
        report.out << ", " << page.failed.size() << " failed (named in the page)";
    report.out << " -> " << m_output << "\n";
}

} // namespace railmeas

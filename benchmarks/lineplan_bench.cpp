// Matching a run's turning points to a line plan of 100,000 supports, beside
// the stagger command on the same 5-million-sample recording: the matching
// is meant to cost a few per cent of the command at most.
#include "catenaryfilter.h"
#include "channelcommand.h"
#include "lineplan.h"
#include "linerun.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace railmeas {

namespace {

constexpr std::size_t SAMPLES = 5'000'000;
constexpr std::size_t SUPPORTS = 100'000;

struct LongLine
{
    LinePlan plan;
    testing::LineRun run;
    MeasuredRun measured;
    std::string recording;
};

// The plan, a run along all of it (0.4 % drift, 10 m start error, a gap
// every 997th support) sampled so that it takes 5 M samples, its turning
// points, and the recording as a signal file; made once.
const LongLine& longLine()
{
    static const LongLine line = [] {
        LongLine l;
        testing::LinePlanSettings planSettings;
        planSettings.supports = SUPPORTS;
        l.plan = testing::makeLinePlan(planSettings);
        testing::LineRunSettings runSettings;
        runSettings.drift = 0.004;
        runSettings.startErrorM = 10.0;
        const double lengthM = std::fabs(l.plan.supports.back().km - l.plan.supports.front().km) * 1000.0 + 40.0;
        runSettings.spacingM = lengthM * 1.004 / static_cast<double>(SAMPLES);
        for (std::size_t k = 500; k + 1 < SUPPORTS; k += 997)
            runSettings.hidden.push_back(k);
        l.run = testing::makeLineRun(l.plan, runSettings);
        l.measured = testing::measureRun(l.run);
        const auto dir = std::filesystem::temp_directory_path() / "railmeas-bench-lineplan";
        std::filesystem::create_directories(dir);
        l.recording = (dir / "Line_YCat.dat").string();
        std::ofstream out(l.recording, std::ios::binary | std::ios::trunc);
        const std::vector<char> header(8192, 0);
        out.write(header.data(), std::streamsize(header.size()));
        out.write(reinterpret_cast<const char*>(l.run.samples.data()),
                  std::streamsize(l.run.samples.size() * sizeof(float)));
        return l;
    }();
    return line;
}

void BM_MatchSupports100kPlan5MSamples(benchmark::State& state)
{
    const LongLine& line = longLine();
    SupportMatch match;
    for (auto _ : state) {
        match = matchSupports(line.plan, line.measured);
        benchmark::DoNotOptimize(match.rows.data());
    }
    state.counters["turning_points"] = static_cast<double>(line.measured.supports.size());
    state.counters["matched"] = static_cast<double>(match.matched);
    state.counters["unseen"] = static_cast<double>(match.unseen);
    state.counters["missing"] = static_cast<double>(match.missing);
    state.counters["extra"] = static_cast<double>(match.extra);
}
BENCHMARK(BM_MatchSupports100kPlan5MSamples)->Unit(benchmark::kMillisecond)->Iterations(5);

// The plan read from its file, as the tool does once per run.
void BM_ReadLinePlan100k(benchmark::State& state)
{
    const std::string text = testing::linePlanCsv(longLine().plan);
    for (auto _ : state) {
        const LinePlan plan = parseLinePlan(text);
        benchmark::DoNotOptimize(plan.supports.data());
    }
}
BENCHMARK(BM_ReadLinePlan100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The stagger command on the same recording (positions given, so that the
// supports file is made too).
void BM_StaggerCommandLineRun5MSamples(benchmark::State& state)
{
    const LongLine& line = longLine();
    ChannelRequest request;
    request.kind = ChannelKind::stagger;
    request.parameters = defaultChannelParameters(ChannelKind::stagger);
    request.files = {line.recording};
    request.track.sampleSpacing = line.run.spacingM;
    request.track.startKm = line.run.startKm;
    for (auto _ : state) {
        std::ostringstream out;
        BatchReport report{out, {}};
        if (runChannelCommand(request, report) != 0)
            state.SkipWithError("stagger command failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StaggerCommandLineRun5MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same command along the plan, spans and dropouts looked for: the run
// matched and its findings found again on the plan's km, beside the run
// without the plan.
void BM_StaggerCommandAlongPlan5MSamples(benchmark::State& state)
{
    const LongLine& line = longLine();
    const auto dir = std::filesystem::path(line.recording).parent_path();
    const std::string planFile = (dir / "Line_plan.csv").string();
    {
        std::ofstream out(planFile, std::ios::trunc);
        out << testing::linePlanCsv(line.plan);
    }
    const bool alongPlan = state.range(0) != 0;
    ChannelRequest request;
    request.kind = ChannelKind::stagger;
    request.parameters = defaultChannelParameters(ChannelKind::stagger);
    request.files = {line.recording};
    request.track.sampleSpacing = line.run.spacingM;
    request.track.startKm = line.run.startKm;
    request.track.limits.spanLimit = 62.0;
    request.track.limits.staggerLimit = 400.0;
    if (alongPlan)
        request.track.linePlanFile = planFile;
    for (auto _ : state) {
        std::ostringstream out;
        BatchReport report{out, {}};
        if (runChannelCommand(request, report) != 0)
            state.SkipWithError("stagger command failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(alongPlan ? "along the plan" : "without the plan");
}
BENCHMARK(BM_StaggerCommandAlongPlan5MSamples)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Placing the run's findings on the plan (matching, the km of every
// sample corrected, the findings found again on them) beside finding them
// on the run's own km, on the same filtered run.
void BM_FindingsOnPlan5MSamples(benchmark::State& state)
{
    const LongLine& line = longLine();
    CatenaryStaggerFilter filter(CatenaryStaggerDefaults::maximumDistance, CatenaryStaggerDefaults::insensitivityRange,
                                 CatenaryStaggerDefaults::medianWindowLength,
                                 CatenaryStaggerDefaults::averageWindowLength);
    std::vector<double> filtered;
    filter.filterSignal(line.run.samples.data(), line.run.samples.size(), filtered);
    std::vector<std::uint8_t> measured(filtered.size());
    for (std::size_t i = 0; i < measured.size(); ++i)
        measured[i] = !std::isnan(line.run.samples[i]);
    const TrackPositions positions = TrackPositions::evenlySpaced(line.run.spacingM, line.run.startKm);
    FindingLimits limits;
    limits.staggerLimit = 400.0;
    limits.spanLimit = 62.0;
    applyFindingDefaults(limits, positions);
    const bool alongPlan = state.range(0) != 0;
    for (auto _ : state) {
        Findings found = findFindings(filtered, limits, positions, "mm", filter.turningPoints(), measured);
        if (alongPlan) {
            const LineFindings placed = placeFindingsOnPlan(line.plan, found, filtered, limits, filter.turningPoints(),
                                                            positions, measured, {}, {}, "mm");
            benchmark::DoNotOptimize(placed.supports.data());
        }
        benchmark::DoNotOptimize(found.rows.data());
    }
    state.SetLabel(alongPlan ? "found and placed on the plan" : "found on the run's km");
}
BENCHMARK(BM_FindingsOnPlan5MSamples)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

} // namespace railmeas

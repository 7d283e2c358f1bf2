// Finding runs on top of a channel command: railmeas stagger and height on a
// 10-million-sample recording without limits, and the same call with
// positions and every limit of the command (the findings and supports files
// written too), side by side in one run (best with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=6);
// and the library's run finder alone over the filtered doubles.
#include "benchsignals.h"
#include "channelcommand.h"
#include "findings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace railmeas {

namespace {

constexpr std::int64_t SAMPLES = 10'000'000;

std::string writeRecording(const std::string& name, const std::function<float(std::int64_t)>& sample)
{
    return writeBenchRecording("railmeas-bench-findings-" + name, name, SAMPLES, sample);
}

// Missing stretches of 40 samples every 20011, implausible samples, and
// for stagger a zigzag whose turns go beyond 300 mm.
bool missing(std::int64_t i)
{
    return i % 20011 < 40;
}

const std::string& heightRecording()
{
    static const std::string path = writeRecording("height", [](std::int64_t i) {
        if (missing(i))
            return NAN;
        return i % 997 == 5 ? 20000.0f : float(5300 + 260 * std::sin(double(i) / 4000.0));
    });
    return path;
}

const std::string& staggerRecording()
{
    static const std::string path = writeRecording("stagger", [](std::int64_t i) {
        if (missing(i))
            return NAN;
        const std::int64_t phase = i % 400;
        float value = float(phase < 200 ? -310 + 3.1 * phase : 310 - 3.1 * (phase - 200));
        if (i % 997 == 5)
            value = 900.0f;
        else if (i % 61 == 7)
            value += 40.0f;
        return value;
    });
    return path;
}

// withFindings: positions 0.25 m apart and every limit of the command; for
// stagger a limit below every turn of the zigzag (a finding at each of its
// 50 000 supports), or with fewFindings one above them.
ChannelRequest request(ChannelKind kind, const std::string& recording, bool withFindings, bool fewFindings = false)
{
    ChannelRequest r;
    r.kind = kind;
    r.parameters = defaultChannelParameters(kind);
    r.files = {recording};
    if (withFindings) {
        r.track.sampleSpacing = 0.25;
        r.track.startKm = 12.0;
        if (kind == ChannelKind::stagger) {
            r.track.limits.staggerLimit = fewFindings ? 400 : 300;
            r.track.limits.spanLimit = 60;
        } else {
            r.track.limits.heightMin = 5100;
            r.track.limits.heightMax = 5500;
            r.track.limits.gradientLimit = 2;
            r.track.limits.gradientBase = 5;
        }
    }
    return r;
}

void runCommand(benchmark::State& state, const ChannelRequest& r)
{
    for (auto _ : state) {
        std::ostringstream out;
        BatchReport report{out, {}};
        if (runChannelCommand(r, report) != 0)
            state.SkipWithError("channel command failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

void BM_StaggerCommand10M(benchmark::State& state)
{
    runCommand(state, request(ChannelKind::stagger, staggerRecording(), false));
}
void BM_StaggerCommand10MWithFindings(benchmark::State& state)
{
    runCommand(state, request(ChannelKind::stagger, staggerRecording(), true));
}
void BM_StaggerCommand10MWithFewFindings(benchmark::State& state)
{
    runCommand(state, request(ChannelKind::stagger, staggerRecording(), true, true));
}
void BM_HeightCommand10M(benchmark::State& state)
{
    runCommand(state, request(ChannelKind::height, heightRecording(), false));
}
void BM_HeightCommand10MWithFindings(benchmark::State& state)
{
    runCommand(state, request(ChannelKind::height, heightRecording(), true));
}
BENCHMARK(BM_StaggerCommand10M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StaggerCommand10MWithFindings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StaggerCommand10MWithFewFindings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeightCommand10M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HeightCommand10MWithFindings)->Unit(benchmark::kMillisecond)->Iterations(3);

// The run finder alone on a filtered height channel of 10 M doubles.
void BM_FindFindings10M(benchmark::State& state)
{
    std::vector<double> filtered(SAMPLES);
    for (std::int64_t i = 0; i < SAMPLES; ++i)
        filtered[i] = missing(i) ? NAN : 5300 + 260 * std::sin(double(i) / 4000.0);
    FindingLimits limits;
    limits.heightMin = 5100;
    limits.heightMax = 5500;
    limits.gradientLimit = 2;
    limits.gradientBase = 5;
    const TrackPositions positions = TrackPositions::evenlySpaced(0.25, 12.0);
    applyFindingDefaults(limits, positions);
    for (auto _ : state)
        benchmark::DoNotOptimize(findFindings(filtered, limits, positions));
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_FindFindings10M)->Unit(benchmark::kMillisecond);

// The same with the samples measured given (those without a value, and
// the implausible ones the range check refuses), as the channel commands
// call it.
void BM_FindFindings10MMeasured(benchmark::State& state)
{
    std::vector<double> filtered(SAMPLES);
    std::vector<std::uint8_t> measured(SAMPLES);
    for (std::int64_t i = 0; i < SAMPLES; ++i) {
        filtered[i] = missing(i) ? NAN : 5300 + 260 * std::sin(double(i) / 4000.0);
        measured[i] = !missing(i) && i % 997 != 5;
    }
    FindingLimits limits;
    limits.heightMin = 5100;
    limits.heightMax = 5500;
    limits.gradientLimit = 2;
    limits.gradientBase = 5;
    const TrackPositions positions = TrackPositions::evenlySpaced(0.25, 12.0);
    applyFindingDefaults(limits, positions);
    for (auto _ : state)
        benchmark::DoNotOptimize(findFindings(filtered, limits, positions, "mm", {}, measured));
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(BM_FindFindings10MMeasured)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace railmeas

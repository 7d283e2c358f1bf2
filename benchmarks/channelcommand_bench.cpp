// railmeas height and railmeas stagger on long recordings: reading the .dat
// file, filtering and writing both text channels, as one call of the command
// does it.
#include "benchsignals.h"
#include "channelcommand.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

namespace railmeas {

namespace {

constexpr std::int64_t SAMPLES = 5'000'000;

// A 5-million-sample recording NAME.dat of sample(i), in a folder of its own.
std::string writeRecording(const std::string& name, const std::function<float(std::int64_t)>& sample)
{
    return writeBenchRecording("railmeas-bench-" + name, name, SAMPLES, sample);
}

// Wire height with implausible samples, made once.
const std::string& longHeightRecording()
{
    // A function-local static is initialised on the first call only. The path is fetched as an
    // argument, before the timed loop starts, so making the recording is not measured.
    static const std::string path = writeRecording("height", [](std::int64_t i) {
        return i % 997 == 5 ? 20000.0f : float(5300 + 200 * std::sin(double(i) / 4000.0));
    });
    return path;
}

// A stagger zigzag of 400 samples per period between -300 and 300, with
// spikes and implausible samples, made once.
const std::string& longStaggerRecording()
{
    static const std::string path = writeRecording("stagger", [](std::int64_t i) {
        const std::int64_t phase = i % 400;
        // Integer arithmetic: phase 0 gives -300, 199 gives 297, 200 gives 300 and 399 gives -297,
        // so the wave joins up with the next period.
        float value = float(phase < 200 ? -300 + 3 * phase : 300 - 3 * (phase - 200));
        // The order matters where both conditions hold: such a sample becomes exactly 900, not a
        // zigzag value raised by 40.
        if (i % 997 == 5)
            value = 900.0f;
        else if (i % 61 == 7)
            value += 40.0f;
        return value;
    });
    return path;
}

// Times whole command calls on one recording. The request is built once outside the loop, while
// each pass gets its own output stream and report, so text from earlier passes does not pile up.
void runCommand(benchmark::State& state, ChannelKind kind, const std::string& recording)
{
    ChannelRequest request;
    request.kind = kind;
    request.parameters = defaultChannelParameters(kind);
    request.files = {recording};
    for (auto _ : state) {
        std::ostringstream out;
        BatchReport report{out, {}};
        if (runChannelCommand(request, report) != 0)
            state.SkipWithError("channel command failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

void BM_HeightCommand5MSamples(benchmark::State& state)
{
    runCommand(state, ChannelKind::height, longHeightRecording());
}
// The pass count is fixed at three instead of being worked out by the library, which bounds the
// run time of so slow a benchmark.
BENCHMARK(BM_HeightCommand5MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StaggerCommand5MSamples(benchmark::State& state)
{
    runCommand(state, ChannelKind::stagger, longStaggerRecording());
}
BENCHMARK(BM_StaggerCommand5MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor under a channel command: reading the recording and writing the
// bytes of its two outputs (taken from a run of the command), nothing else.
void ioFloor(benchmark::State& state, ChannelKind kind, const std::string& recording)
{
    ChannelRequest request;
    request.kind = kind;
    request.parameters = defaultChannelParameters(kind);
    request.files = {recording};
    std::ostringstream out;
    BatchReport report{out, {}};
    // This untimed run has to come before the outputs are read below, because it is what writes
    // them next to the recording.
    if (runChannelCommand(request, report) != 0)
        state.SkipWithError("channel command failed");
    const std::filesystem::path input(recording);
    const std::filesystem::path folder = input.parent_path();
    const std::string stem = input.stem().string();
    const auto readAll = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // The outputs are found by the recording's stem: height.dat leads to height.csv and
    // height_filtered.csv. Both are held in memory, so reading them back is not timed.
    const std::string raw = readAll(folder / (stem + ".csv"));
    const std::string filtered = readAll(folder / (stem + "_filtered.csv"));
    for (auto _ : state) {
        // Opening at the end makes tellg() return the file size for the buffer; the seek to 0 must
        // follow before the read.
        std::ifstream in(recording, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The temporary stream is destroyed at the end of the statement, so flushing and closing
        // count towards the pass. Separate floor names leave the command's own outputs untouched.
        std::ofstream(folder / "floor.csv", std::ios::trunc).write(raw.data(), std::streamsize(raw.size()));
        std::ofstream(folder / "floor_filtered.csv", std::ios::trunc)
            .write(filtered.data(), std::streamsize(filtered.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    // Counted in samples as in runCommand, so the two rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}

void BM_HeightIOFloor5MSamples(benchmark::State& state)
{
    ioFloor(state, ChannelKind::height, longHeightRecording());
}
BENCHMARK(BM_HeightIOFloor5MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StaggerIOFloor5MSamples(benchmark::State& state)
{
    ioFloor(state, ChannelKind::stagger, longStaggerRecording());
}
BENCHMARK(BM_StaggerIOFloor5MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

} // namespace railmeas

// railmeas height on a long recording: reading the .dat file, filtering and
// writing both text channels, as one call of the command does it.
#include "channelcommand.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// A 10-million-sample wire-height recording with implausible samples, made once.
const std::string& longHeightRecording()
{
    static const std::string path = [] {
        const auto folder = std::filesystem::temp_directory_path() / "railmeas-bench-height";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "height.dat").string();
        std::ofstream out(file, std::ios::binary);
        const std::vector<char> header(8192, 0);
        out.write(header.data(), std::streamsize(header.size()));
        std::vector<float> block(1 << 16);
        for (std::int64_t i = 0; i < 10'000'000;) {
            std::size_t n = 0;
            for (; n < block.size() && i < 10'000'000; ++n, ++i)
                block[n] = i % 997 == 5 ? 20000.0f : float(5300 + 200 * std::sin(double(i) / 4000.0));
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n * sizeof(float)));
        }
        return file;
    }();
    return path;
}

void BM_HeightCommand10MSamples(benchmark::State& state)
{
    ChannelRequest request;
    request.kind = ChannelKind::Height;
    request.parameters = defaultChannelParameters(ChannelKind::Height);
    request.files = {longHeightRecording()};
    for (auto _ : state) {
        std::ostringstream out;
        if (runChannelCommand(request, out) != 0)
            state.SkipWithError("height command failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_HeightCommand10MSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

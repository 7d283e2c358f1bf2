// railmeas distances with a million measured points: reading the reference
// and the points, computing on all cores (or one part) and writing the
// distances, as one call of the command does it; beside it the reading of
// the point file alone.
#include "distancecommand.h"
#include "pointinput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace railmeas {

namespace {

struct Inputs
{
    std::string reference;
    std::string measured;
};

// A reference circle of 720 line pieces and a million points running around
// it in order, a little off it, made once.
const Inputs& millionPoints()
{
    static const Inputs inputs = [] {
        const auto folder = std::filesystem::temp_directory_path() / "railmeas-bench-distances";
        std::filesystem::create_directories(folder);
        Inputs files{(folder / "reference.csv").string(), (folder / "measured.csv").string()};
        std::ofstream reference(files.reference);
        char row[128];
        for (int i = 0; i < 720; ++i) {
            const double a = 2 * M_PI * i / 720, b = 2 * M_PI * (i + 1) / 720;
            std::snprintf(row, sizeof row, "%.9g,%.9g,%.9g,%.9g\n", 2 * std::cos(a), 2 * std::sin(a),
                          2 * std::cos(b), 2 * std::sin(b));
            reference << row;
        }
        std::ofstream measured(files.measured);
        for (int j = 0; j < 1'000'000; ++j) {
            const double a = 2 * M_PI * j / 1'000'000;
            const double r = 2 + 0.01 * std::sin(50 * a);
            std::snprintf(row, sizeof row, "%.9g,%.9g\n", r * std::cos(a), r * std::sin(a));
            measured << row;
        }
        return files;
    }();
    return inputs;
}

void BM_DistancesCommand1MPoints(benchmark::State& state)
{
    DistanceRequest request;
    request.reference = millionPoints().reference;
    request.files = {millionPoints().measured};
    request.parameters.parts = int(state.range(0)); // 0: one part per processor
    for (auto _ : state) {
        std::ostringstream out;
        BatchReport report{out, {}};
        if (runDistanceCommand(request, report) != 0)
            state.SkipWithError("distances command failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
// What the command's time is measured against: reading and parsing the
// million-point file alone.
void BM_ReadMillionPoints(benchmark::State& state)
{
    for (auto _ : state) {
        PointInput points = readPointInput(millionPoints().measured, "x,y");
        benchmark::DoNotOptimize(points.first.data());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReadMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_DistancesCommand1MPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

} // namespace railmeas

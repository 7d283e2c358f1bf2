// Cost of the scan-line segmentation: orientation and chaining compare every
// line with every other one, so the time grows with the square of the lines.
#include "profiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace {

// A round outline cut into n pieces, shuffled, about half reversed, with
// ends that miss their joint by up to a millimetre.
ProfileLines scannedOutline(std::size_t n)
{
    std::mt19937 random(11);
    auto miss = [&] { return (random() / 4294967296.0 - 0.5) * 0.002; };
    ProfileLines lines;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        const double b = 2 * std::numbers::pi * static_cast<double>(i + 1) / static_cast<double>(n);
        ProfileLine l{Eigen::Vector2d(2 * std::cos(a) + miss(), 2 * std::sin(a) + miss()),
                      Eigen::Vector2d(2 * std::cos(b) + miss(), 2 * std::sin(b) + miss())};
        if (random() % 2)
            std::swap(l.first, l.second);
        lines.push_back(l);
    }
    for (std::size_t i = n - 1; i > 0; --i)
        std::swap(lines[i], lines[random() % (i + 1)]);
    return lines;
}

void BM_ScanLineSegments(benchmark::State& state)
{
    const ProfileLines lines = scannedOutline(static_cast<std::size_t>(state.range(0)));
    ProfilePoints points;
    for (auto _ : state) {
        scanLineSegments(lines, points, 0.05);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanLineSegments)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNSquared);

} // namespace

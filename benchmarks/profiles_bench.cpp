// Cost of the scan-line segmentation, closed and open form, from 100 to
// 100,000 pieces: both search their candidates through spatial indices, so
// the time should grow about like n log n.
#include "profiles.h"
#include "scanlinesegments.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace railmeas {

namespace {

// A round outline cut into n pieces, shuffled, about half reversed, with
// ends that miss their joint by up to a thousandth of the piece length.
// open: only three quarters of the circle, as a scan from one side.
ProfileLines scannedOutline(std::size_t n, bool open)
{
    std::mt19937 random(11);
    const double sweep = open ? 1.5 * std::numbers::pi : 2 * std::numbers::pi;
    const double pieceLength = 2 * sweep / static_cast<double>(n);
    auto miss = [&] { return (random() / 4294967296.0 - 0.5) * 1e-3 * pieceLength; };
    ProfileLines lines;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = sweep * static_cast<double>(i) / static_cast<double>(n);
        const double b = sweep * static_cast<double>(i + 1) / static_cast<double>(n);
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

// The segmentation of n pieces, glued within twice the largest miss.
template <void (*Segment)(const ProfileLines&, ProfilePoints&, double)>
void segmentation(benchmark::State& state, bool open)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const ProfileLines lines = scannedOutline(n, open);
    const double sweep = open ? 1.5 * std::numbers::pi : 2 * std::numbers::pi;
    ProfilePoints points;
    for (auto _ : state) {
        Segment(lines, points, 2e-3 * 2 * sweep / static_cast<double>(n));
        benchmark::DoNotOptimize(points.data());
    }
    state.SetComplexityN(state.range(0));
}

void BM_ScanLineSegments(benchmark::State& state)
{
    segmentation<scanLineSegments>(state, false);
}
BENCHMARK(BM_ScanLineSegments)->RangeMultiplier(10)->Range(100, 100000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

// The check of the closed form's result (runsOnceAroundItsCentre) on the
// same outline, beside the segmentation itself: what the tool adds to every
// closed segmentation.
void BM_RunsOnceAroundItsCentre(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const ProfileLines lines = scannedOutline(n, false);
    ProfilePoints points;
    scanLineSegments(lines, points, 2e-3 * 2 * 2 * std::numbers::pi / static_cast<double>(n));
    for (auto _ : state)
        benchmark::DoNotOptimize(runsOnceAroundItsCentre(lines, points));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RunsOnceAroundItsCentre)->RangeMultiplier(10)->Range(100, 100000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ScanOpenLineSegments(benchmark::State& state)
{
    segmentation<scanOpenLineSegments>(state, true);
}
BENCHMARK(BM_ScanOpenLineSegments)->RangeMultiplier(10)->Range(100, 100000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

// Pieces with both ends thrown anywhere in a box around the centre: long
// pieces that cross each other, so every ray from the centre passes behind a
// share of all pieces that does not shrink as the pieces grow in number.
// The time grows like n squared: 200,000 pieces take minutes (one run each).
ProfileLines randomPieces(std::size_t n)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<double> coordinate(-5, 5);
    ProfileLines lines(n);
    for (ProfileLine& l : lines) {
        l.first = Eigen::Vector2d(coordinate(random), coordinate(random));
        l.second = Eigen::Vector2d(coordinate(random), coordinate(random));
    }
    return lines;
}

void BM_ScanLineSegmentsRandomPieces(benchmark::State& state)
{
    const ProfileLines lines = randomPieces(static_cast<std::size_t>(state.range(0)));
    ProfilePoints points;
    for (auto _ : state) {
        scanLineSegments(lines, points, 0.05);
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_ScanLineSegmentsRandomPieces)->Arg(4000)->Arg(16000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

} // namespace railmeas

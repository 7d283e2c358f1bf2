// Signed distances of one million measured points that follow a reference
// outline in order: the nearest-points engine (window 10) against a
// 2000-point reference on 1, 2, 4, 8 and all cores, and the brute-force engine
// against a 31-point reference. Items are measured points.

#include "distancecalculatorbruteforce.h"
#include "distancecalculatornearestpoints.h"
#include "distancecalculatortest.h" // ProfileArraysCopy

#include <Poco/Environment.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

const Eigen::Vector2d CENTRE(0, 1);
constexpr std::uint32_t MEASURED_POINTS = 1000000;

// n points once round an ellipse, counter-clockwise; closed repeats the first.
ProfilePoints ellipse(std::uint32_t n, bool closed, double noise)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> offset(-noise, noise);
    const std::uint32_t steps = closed ? n - 1 : n;
    ProfilePoints points;
    points.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * (i % steps) / steps;
        const double grow = noise > 0 ? offset(rng) : 0.0;
        points.emplace_back(CENTRE.x() + (3 + grow) * std::cos(t), CENTRE.y() + (2 + grow) * std::sin(t));
    }
    return points;
}

const ProfileArraysCopy& measured()
{
    static const ProfileArraysCopy points(ellipse(MEASURED_POINTS, false, 0.2));
    return points;
}

void setCounters(benchmark::State& state, std::int32_t parts)
{
    state.SetItemsProcessed(std::int64_t(state.iterations()) * MEASURED_POINTS);
    state.counters["parts"] = parts;
    state.counters["points_per_s_per_part"] =
        benchmark::Counter(double(MEASURED_POINTS) / parts, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NearestPoints2000(benchmark::State& state)
{
    const std::int32_t parts = std::int32_t(state.range(0));
    const ProfileArraysCopy reference(ellipse(2000, true, 0));
    C_DistanceCalculator engine(10, MEASURED_POINTS, parts);
    std::vector<double> distances(MEASURED_POINTS);
    S_DistanceExtremes extremes;
    for (auto _ : state) {
        engine.calcDistancesParallel(reference.profile(), measured().profile(), distances.data(), extremes, CENTRE);
        benchmark::DoNotOptimize(distances.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, parts);
}

// The fixed cost of a parallel call: starting the parts on the pool and
// waiting for them, with next to no work per part (100 points each).
void BM_NearestPointsStartUp(benchmark::State& state)
{
    const std::int32_t parts = std::int32_t(state.range(0));
    const std::uint32_t n = 100 * std::uint32_t(parts);
    const ProfileArraysCopy reference(ellipse(2000, true, 0));
    const ProfileArraysCopy points(ellipse(n, false, 0.2));
    C_DistanceCalculator engine(10, n, parts);
    std::vector<double> distances(n);
    S_DistanceExtremes extremes;
    for (auto _ : state) {
        engine.calcDistancesParallel(reference.profile(), points.profile(), distances.data(), extremes, CENTRE);
        benchmark::DoNotOptimize(distances.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
    state.counters["parts"] = parts;
}

void BM_BruteForce31(benchmark::State& state)
{
    const std::int32_t parts = std::int32_t(state.range(0));
    const ProfileArraysCopy reference(ellipse(31, true, 0));
    ProfileLines lines;
    linesFromPoints(reference.profile(), lines);
    C_DistanceCalculatorBruteForce engine(MEASURED_POINTS, parts);
    std::vector<double> distances(MEASURED_POINTS);
    S_DistanceExtremes extremes;
    for (auto _ : state) {
        if (parts == 1)
            engine.calcDistances(lines, measured().profile(), distances.data(), extremes, CENTRE);
        else
            engine.calcDistancesParallel(lines, measured().profile(), distances.data(), extremes, CENTRE);
        benchmark::DoNotOptimize(distances.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, parts);
}

void partCounts(benchmark::internal::Benchmark* b, int limit)
{
    const int cores = int(Poco::Environment::processorCount());
    for (int parts : {1, 2, 4, 8})
        if (parts < cores)
            b->Arg(parts);
    b->Arg(std::min(cores, limit));
}

} // namespace

BENCHMARK(BM_NearestPoints2000)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestPointsStartUp)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForce31)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, C_DistanceCalculatorBruteForce::MAX_THREADS); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

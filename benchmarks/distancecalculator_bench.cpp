// Signed distances of one million measured points that follow a reference
// outline in order: the nearest-points engine (window 10) against a
// 2000-point reference on 1, 2, 4, 8 and all cores, and the brute-force engine
// against a 31-point reference. Items are measured points.

#include "distancecalculatorbruteforce.h"
#include "distancecalculatorexact.h"
#include "distancecalculatornearestpoints.h"
#include "distancecalculatortest.h" // ProfileArraysCopy
#include "railheadoutline.h"

#include <Poco/Environment.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace railmeas {

namespace {

const Eigen::Vector2d CENTRE(0, 1);
const double NaN = quietNaN();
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

// The exact engine on points against the lines, on parts parts (1:
// single-threaded).
void measureExact(benchmark::State& state, const ProfileLines& lines, const S_ProfileArrays& points,
                  std::int32_t parts, const Eigen::Vector2d& centre)
{
    C_DistanceCalculatorExact engine(parts);
    std::vector<double> distances(points.numPoints);
    S_DistanceExtremes extremes;
    for (auto _ : state) {
        if (parts == 1)
            engine.calcDistances(lines, points, distances.data(), extremes, centre);
        else
            engine.calcDistancesParallel(lines, points, distances.data(), extremes, centre);
        benchmark::DoNotOptimize(distances.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * points.numPoints);
    state.counters["parts"] = parts;
    state.counters["points_per_s_per_part"] =
        benchmark::Counter(double(points.numPoints) / parts, benchmark::Counter::kIsIterationInvariantRate);
}

ProfileLines ellipseLines(std::uint32_t referencePoints)
{
    const ProfileArraysCopy reference(ellipse(referencePoints, true, 0));
    ProfileLines lines;
    linesFromPoints(reference.profile(), lines);
    return lines;
}

// The exact engine against closed ellipse references of range(0) points, the
// points of measured() in order, on range(1) parts.
void BM_Exact(benchmark::State& state)
{
    measureExact(state, ellipseLines(std::uint32_t(state.range(0))), measured().profile(),
                 std::int32_t(state.range(1)), CENTRE);
}

// Four million points round the 2000-point ellipse on range(0) parts: the
// parallel efficiency is the rate per part against the rate of one part.
void BM_Exact4M(benchmark::State& state)
{
    static const ProfileArraysCopy many(ellipse(4 * MEASURED_POINTS, false, 0.2));
    measureExact(state, ellipseLines(2000), many.profile(), std::int32_t(state.range(0)), CENTRE);
}

// The points of measured() shuffled: no order for the search to lean on.
void BM_ExactShuffled(benchmark::State& state)
{
    ProfilePoints points = ellipse(MEASURED_POINTS, false, 0.2);
    std::mt19937 rng(7);
    std::shuffle(points.begin(), points.end(), rng);
    const ProfileArraysCopy shuffled(points);
    measureExact(state, ellipseLines(std::uint32_t(state.range(0))), shuffled.profile(), 1, CENTRE);
}

// A realistic scan: a rail head outline of 1969 pieces (each of the 492
// nominal pieces cut into four) as the reference, in metres; a million
// measured points along it in scanner order, 20 micrometres of noise across
// the outline, one in a hundred a dropout (NaN) and one in a thousand a
// spike 5 mm off.
struct S_RailHeadScan
{
    ProfileArraysCopy reference;
    ProfileArraysCopy measured;
};

// n points of the scan described above.
S_RailHeadScan makeRailHeadScan(std::uint32_t n)
{
    const ProfilePoints nominal = railHeadOutlinePoints();
    ProfilePoints reference;
    for (std::size_t k = 0; k + 1 < nominal.size(); ++k)
        for (int part = 0; part < 4; ++part)
            reference.push_back(nominal[k] + (nominal[k + 1] - nominal[k]) * (part / 4.0));
    reference.push_back(nominal.back());
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 20e-6);
    std::uniform_int_distribution<int> chance(0, 999);
    ProfilePoints points;
    points.reserve(n);
    const double pieces = double(reference.size() - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double at = pieces * i / n;
        const std::size_t k = std::size_t(at);
        const Eigen::Vector2d along = reference[k + 1] - reference[k];
        const Eigen::Vector2d across = Eigen::Vector2d(along.y(), -along.x()).normalized();
        const int roll = chance(rng);
        const double off = roll == 0 ? 5e-3 : noise(rng);
        points.push_back(roll < 10 && roll > 0 ? Eigen::Vector2d(NaN, NaN)
                                               : Eigen::Vector2d(reference[k] + along * (at - double(k)) + across * off));
    }
    return S_RailHeadScan{ProfileArraysCopy(reference), ProfileArraysCopy(points)};
}

const S_RailHeadScan& railHeadScan()
{
    static const S_RailHeadScan scan = makeRailHeadScan(MEASURED_POINTS);
    return scan;
}

const Eigen::Vector2d SCANNER(0.0, 0.25);

// The exact engine and the window search on the rail head scan, range(0)
// parts.
void BM_ExactRailHeadScan(benchmark::State& state)
{
    ProfileLines lines;
    linesFromPoints(railHeadScan().reference.profile(), lines);
    measureExact(state, lines, railHeadScan().measured.profile(), std::int32_t(state.range(0)), SCANNER);
}

// Ten million points of the rail head scan on range(0) parts: the parallel
// efficiency is the rate per part against the rate of one part. The CPU
// time is that of all threads: on a busy machine its rise over one part's
// tells the work the parts add from the time they wait for a core.
void BM_ExactRailHeadScan10M(benchmark::State& state)
{
    static const S_RailHeadScan scan = makeRailHeadScan(10 * MEASURED_POINTS);
    ProfileLines lines;
    linesFromPoints(scan.reference.profile(), lines);
    measureExact(state, lines, scan.measured.profile(), std::int32_t(state.range(0)), SCANNER);
}

// 200,000 points of the rail head scan on range(0) parts: a short scan, where
// the index's build weighs as much as the points.
void BM_ExactRailHeadScan200k(benchmark::State& state)
{
    static const S_RailHeadScan scan = makeRailHeadScan(200000);
    ProfileLines lines;
    linesFromPoints(scan.reference.profile(), lines);
    measureExact(state, lines, scan.measured.profile(), std::int32_t(state.range(0)), SCANNER);
}

// The rail head scan shuffled: its points near the reference, no order.
void BM_ExactRailHeadShuffled(benchmark::State& state)
{
    static const ProfileArraysCopy points = [] {
        const S_ProfileArrays& scan = railHeadScan().measured.profile();
        ProfilePoints all;
        for (std::uint32_t i = 0; i < scan.numPoints; ++i)
            all.emplace_back(scan.x[i], scan.y[i]);
        std::shuffle(all.begin(), all.end(), std::mt19937(7));
        return ProfileArraysCopy(all);
    }();
    ProfileLines lines;
    linesFromPoints(railHeadScan().reference.profile(), lines);
    measureExact(state, lines, points.profile(), 1, SCANNER);
}

// What a call costs besides the points: the index over the rail head
// reference (range(0) 0) or the 2000-point ellipse (1), for one point, built
// on range(1) parts (1: the call on one part).
void BM_ExactIndex(benchmark::State& state)
{
    ProfileLines lines;
    if (state.range(0) == 0)
        linesFromPoints(railHeadScan().reference.profile(), lines);
    else
        lines = ellipseLines(2000);
    const ProfileArraysCopy one(ProfilePoints{Eigen::Vector2d(0.01, 0.01)});
    const std::int32_t parts = std::int32_t(state.range(1));
    C_DistanceCalculatorExact engine(parts);
    double distance = 0;
    S_DistanceExtremes extremes;
    for (auto _ : state) {
        if (parts == 1)
            engine.calcDistances(lines, one.profile(), &distance, extremes, SCANNER);
        else
            engine.calcDistancesParallel(lines, one.profile(), &distance, extremes, SCANNER);
        benchmark::DoNotOptimize(distance);
    }
}

void BM_NearestPointsRailHeadScan(benchmark::State& state)
{
    const std::int32_t parts = std::int32_t(state.range(0));
    C_DistanceCalculator engine(10, MEASURED_POINTS, parts);
    std::vector<double> distances(MEASURED_POINTS);
    S_DistanceExtremes extremes;
    for (auto _ : state) {
        engine.calcDistancesParallel(railHeadScan().reference.profile(), railHeadScan().measured.profile(),
                                     distances.data(), extremes, SCANNER);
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
BENCHMARK(BM_Exact)
    ->Apply([](benchmark::internal::Benchmark* b) {
        const int cores = int(Poco::Environment::processorCount());
        for (int points : {31, 720, 2000})
            for (int parts : {1, cores})
                b->Args({points, parts});
    })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRailHeadScan)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRailHeadScan10M)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRailHeadScan200k)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRailHeadShuffled)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactIndex)
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestPointsRailHeadScan)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exact4M)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactShuffled)->Arg(720)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestPointsStartUp)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, 1 << 20); })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForce31)
    ->Apply([](benchmark::internal::Benchmark* b) { partCounts(b, C_DistanceCalculatorBruteForce::MAX_THREADS); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace railmeas

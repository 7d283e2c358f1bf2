// Per-sample cost of each filter with the example processing's default
// parameters, on a realistic synthetic channel.

#include "benchsignals.h"
#include "catenaryfilter.h"

#include <benchmark/benchmark.h>

#include <random>

namespace railmeas {

namespace {

constexpr std::size_t SAMPLES = 1 << 20;

// Every value of a whole pass over input, summed so that nothing is optimised away.
template <typename Filter>
double feed(Filter& filter, const std::vector<double>& input)
{
    double sum = 0;
    for (const double x : input)
        for (const double v : filter.filterPoint(x))
            sum += v;
    for (const double v : filter.flush())
        sum += v;
    return sum;
}

// A window filter takes pass after pass as one long stream.
template <typename Filter>
void runWindowFilter(benchmark::State& state, Filter& filter, const std::vector<double>& input)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(feed(filter, input));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_MedianFilter3(benchmark::State& state)
{
    const std::vector<double> input = benchStagger(SAMPLES);
    MedianFilter filter(3);
    runWindowFilter(state, filter, input);
}
BENCHMARK(BM_MedianFilter3);

void BM_MedianFilter31(benchmark::State& state)
{
    const std::vector<double> input = benchStagger(SAMPLES);
    MedianFilter filter(31);
    runWindowFilter(state, filter, input);
}
BENCHMARK(BM_MedianFilter31);

void BM_AverageFilter10(benchmark::State& state)
{
    const std::vector<double> input = benchStagger(SAMPLES);
    AverageFilter filter(10);
    runWindowFilter(state, filter, input);
}
BENCHMARK(BM_AverageFilter10);

void BM_RemoveDistantValuesFilter(benchmark::State& state)
{
    const std::vector<double> input = benchStagger(SAMPLES);
    const RemoveDistantValuesFilter filter(ValueRangeSpecs{-500.0, 500.0});
    for (auto _ : state) {
        double sum = 0;
        for (const double x : input)
            sum += filter.filterPoint(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RemoveDistantValuesFilter);

void BM_ExtremaFinder(benchmark::State& state)
{
    const std::vector<double> input = benchStagger(SAMPLES);
    for (auto _ : state) {
        ExtremaFinder finder(100.0);
        std::int64_t found = 0;
        for (const double x : input)
            found += finder.findExtreme(x).isExtreme;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ExtremaFinder);

// A catenary filter serves one signal, so each pass builds a fresh one.
template <typename MakeFilter>
void runCatenaryFilter(benchmark::State& state, const std::vector<double>& input, MakeFilter make)
{
    for (auto _ : state) {
        auto filter = make();
        benchmark::DoNotOptimize(feed(filter, input));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_CatenaryStaggerFilter(benchmark::State& state)
{
    const std::vector<double> input = benchStagger(SAMPLES);
    runCatenaryFilter(state, input, [] { return CatenaryStaggerFilter(500.0, 100.0, 3, 10); });
}
BENCHMARK(BM_CatenaryStaggerFilter);

void BM_CatenaryOverHeadWireFilter(benchmark::State& state)
{
    const std::vector<double> input = benchHeight(SAMPLES);
    runCatenaryFilter(state, input, [] { return CatenaryOverHeadWireFilter(4000.0, 8000.0, 3, 10); });
}
BENCHMARK(BM_CatenaryOverHeadWireFilter);

} // namespace

namespace {

// The wire-height filter given the whole signal at once, as the example
// processing does.
void BM_CatenaryOverHeadWireFilterWholeSignal(benchmark::State& state)
{
    const std::vector<double> source = benchHeight(SAMPLES);
    const std::vector<float> input(source.begin(), source.end());
    std::vector<double> output;
    output.reserve(input.size());
    for (auto _ : state) {
        CatenaryOverHeadWireFilter filter(4000.0, 8000.0, 3, 10);
        output.clear();
        filter.filterSignal(input.data(), input.size(), output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_CatenaryOverHeadWireFilterWholeSignal);

// A long recording's height channel at once on threads (0: one per usable
// processor), each pass into a new result as the tool makes it: the first
// touch of the result's pages is part of the cost.
void BM_HeightWholeSignal10MThreads(benchmark::State& state)
{
    const std::vector<double> source = benchHeight(10'000'000);
    const std::vector<float> input(source.begin(), source.end());
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        CatenaryOverHeadWireFilter filter(4000.0, 8000.0, 3, 10);
        std::vector<double> output;
        output.reserve(input.size());
        filter.filterSignal(input.data(), input.size(), output, threads);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_HeightWholeSignal10MThreads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stagger filter given the whole signal at once.
void BM_CatenaryStaggerFilterWholeSignal(benchmark::State& state)
{
    const std::vector<double> source = benchStagger(SAMPLES);
    const std::vector<float> input(source.begin(), source.end());
    std::vector<double> output;
    output.reserve(input.size());
    for (auto _ : state) {
        CatenaryStaggerFilter filter(500.0, 100.0, 3, 10);
        output.clear();
        filter.filterSignal(input.data(), input.size(), output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_CatenaryStaggerFilterWholeSignal);

} // namespace

namespace {

// A wire-height-like channel of 2^20 samples with noise and spikes, without
// NaN (share 0) or with 5 % of the samples NaN at random places.
std::vector<double> windowBenchSignal(int nanPercent)
{
    std::vector<double> samples = benchHeight(SAMPLES);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (double& x : samples)
        if (x != x)
            x = 5500.0;
    for (double& x : samples)
        if (chance(random) * 100 < nanPercent)
            x = quietNaN();
    return samples;
}

// A whole stream through a window filter, as the catenary filters' passes take
// it: arguments window length and NaN percentage.
template <typename Filter>
void runWholeStream(benchmark::State& state)
{
    const std::vector<double> input = windowBenchSignal(static_cast<int>(state.range(1)));
    std::vector<double> output(input.size());
    Filter filter(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        filter.filterStream(input.data(), input.size(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void windowArguments(benchmark::internal::Benchmark* b)
{
    for (const int window : {3, 11, 31, 101, 1001, 10001})
        for (const int nanPercent : {0, 5})
            b->Args({window, nanPercent});
    b->ArgNames({"window", "nan%"});
}

void BM_MedianStream(benchmark::State& state)
{
    runWholeStream<MedianFilter>(state);
}
BENCHMARK(BM_MedianStream)->Apply(windowArguments);

void BM_AverageStream(benchmark::State& state)
{
    runWholeStream<AverageFilter>(state);
}
BENCHMARK(BM_AverageStream)->Apply(windowArguments)->Args({1000, 5})->Args({1000, 0});

} // namespace

} // namespace railmeas

// Per-sample cost of each filter with the example processing's default
// parameters, on a realistic synthetic channel.

#include "benchsignals.h"
#include "catenaryfilter.h"

#include <benchmark/benchmark.h>

namespace {

constexpr std::size_t SAMPLES = 1 << 20;

template <typename Filter>
void runWindowFilter(benchmark::State& state, Filter& filter, const std::vector<double>& input)
{
    for (auto _ : state) {
        double sum = 0;
        for (const double x : input)
            for (const double v : filter.filterPoint(x))
                sum += v;
        for (const double v : filter.flush())
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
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
        double sum = 0;
        for (const double x : input)
            for (const double v : filter.filterPoint(x))
                sum += v;
        for (const double v : filter.flush())
            sum += v;
        benchmark::DoNotOptimize(sum);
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

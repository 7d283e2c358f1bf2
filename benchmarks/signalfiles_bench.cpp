// Writing value text files: the number text alone and whole files.

#include "benchsignals.h"
#include "signalfiles.h"
#include "valuetext.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

namespace railmeas {

namespace {

constexpr std::size_t VALUES = 10'000'000;

void BM_FormatValue(benchmark::State& state)
{
    // Made before the loop, so generating the 1,048,576 values is not timed. One iteration formats
    // them all, hence the product in the item count.
    const std::vector<double> values = benchStagger(1 << 20);
    char buffer[MAX_VALUE_TEXT_LENGTH];
    for (auto _ : state)
        for (const double v : values)
            benchmark::DoNotOptimize(formatValue(buffer, v));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FormatValue);

// The shortest text of a recording's floats (the raw copy of a .dat file),
// beside std::to_chars, which writes the same text.
std::vector<float> benchFloats()
{
    // Doubles narrowed to float: the shortest text depends on the type, since a float needs fewer
    // digits to be read back exactly.
    const std::vector<double> source = benchStagger(1 << 20);
    return std::vector<float>(source.begin(), source.end());
}

void BM_FormatShortestFloat(benchmark::State& state)
{
    const std::vector<float> values = benchFloats();
    char buffer[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    for (auto _ : state)
        for (const float v : values)
            benchmark::DoNotOptimize(formatShortestValue(buffer, v));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FormatShortestFloat);

void BM_ToCharsShortestFloat(benchmark::State& state)
{
    // The same floats as in BM_FormatShortestFloat, so that the two item rates can be compared
    // directly.
    const std::vector<float> values = benchFloats();
    char buffer[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    for (auto _ : state)
        for (const float v : values)
            benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    // Counts single values, not passes over the vector, as the other benchmarks here do.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ToCharsShortestFloat);

std::string benchFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_WriteValuesDoubles(benchmark::State& state)
{
    // Ten million doubles take 80 MB; they are built again each time the benchmark library calls
    // this function to settle its iteration count.
    const std::vector<double> values = benchStagger(VALUES);
    const std::string path = benchFile("railmeas-bench-doubles.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(writeValues(path, values));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
    // After the timed loop, so that deleting the file does not count as writing.
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteValuesDoubles)->Unit(benchmark::kMillisecond);

void BM_WriteValuesFloats(benchmark::State& state)
{
    // Stays alive beside the float copy: 80 MB and 40 MB are held together during the timing.
    const std::vector<double> source = benchHeight(VALUES);
    const std::vector<float> values(source.begin(), source.end());
    const std::string path = benchFile("railmeas-bench-floats.csv");
    for (auto _ : state)
        benchmark::DoNotOptimize(writeValues(path, values));
    // Values per second, so the rate can be set beside that of the doubles even though the source
    // signals differ.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteValuesFloats)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace railmeas

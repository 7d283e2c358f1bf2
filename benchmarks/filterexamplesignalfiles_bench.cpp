// The whole example processing of one channel: read a signal file of ten
// million samples, filter it, write the raw and the filtered text file.

#include "benchsignals.h"
#include "filterexamplesignalfiles.h"
#include "signalfiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace railmeas {

namespace {

constexpr std::size_t SAMPLES = 10'000'000;

// Returns the path without its suffix, because the processing and removeOutputs both take that
// base and not the .dat name. The stream closes on return, so the samples are flushed before
// anything reads them.
std::string writeSignalFile(const char* name, const std::vector<double>& channel)
{
    const std::string base = (std::filesystem::temp_directory_path() / name).string();
    // Samples are stored as 4-byte floats, so ten million of them take 40 MB after the header.
    std::vector<float> samples(channel.begin(), channel.end());
    std::vector<char> header(SIGNAL_FILE_HEADER_SIZE, '\0');
    std::ofstream file(base + ".dat", std::ios::binary);
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
    file.write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return base;
}

void removeOutputs(const std::string& base)
{
    // The input and both text outputs; a file that does not exist only makes std::remove return
    // nonzero, which is ignored.
    for (const char* suffix : {".dat", ".csv", "_filtered.csv"})
        std::remove((base + suffix).c_str());
}

// The processing reports each file on standard output; keep that out of the figures.
class QuietStdout
{
public:
    QuietStdout() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf(saved); }

private:
    // Must stay declared before saved: members are initialised in this order, and saved's
    // initialiser already hands sink's buffer to std::cout.
    std::ostringstream sink;
    std::streambuf* saved;
};

// Writing the input and removing the files stay outside the timed loop. MakeFilter is called in
// each iteration, so no filter state carries over, and its construction is timed too.
template <typename MakeFilter>
void runProcessing(benchmark::State& state, const char* name, const std::vector<double>& channel,
                   MakeFilter make)
{
    const std::string base = writeSignalFile(name, channel);
    for (auto _ : state) {
        QuietStdout quiet;
        auto filter = make();
        FilterExampleSignalFiles::processSignalFile(filter, base);
    }
    // Counts samples, not files, so the reported rate is samples per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * channel.size()));
    removeOutputs(base);
}

void BM_ProcessStaggerFile(benchmark::State& state)
{
    runProcessing(state, "railmeas-bench-Signal_YCat", benchStagger(SAMPLES),
                  [] { return CatenaryStaggerFilter(500.0, 100.0, 3, 10); });
}
BENCHMARK(BM_ProcessStaggerFile)->Unit(benchmark::kMillisecond);

void BM_ProcessHeightFile(benchmark::State& state)
{
    runProcessing(state, "railmeas-bench-Signal_ZCat", benchHeight(SAMPLES),
                  [] { return CatenaryOverHeadWireFilter(4000.0, 8000.0, 3, 10); });
}
BENCHMARK(BM_ProcessHeightFile)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace railmeas

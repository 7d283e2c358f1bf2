// Throughput of the CSV reader and of reading a profile file.
#include "csv.h"
#include "profiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <random>
#include <streambuf>
#include <string>

namespace railmeas {

namespace {

// A stream over text already in memory, so that only the reading is timed.
class MemoryBuffer : public std::streambuf
{
public:
    explicit MemoryBuffer(const std::string& text)
    {
        // setg wants a non-const pointer, hence the cast. The text is not copied, so it must
        // outlive the buffer. With no underflow override, the stream reports its end once these
        // characters are used up.
        char* p = const_cast<char*>(text.data());
        setg(p, p, p + text.size());
    }
};

// Adds up the tokens of the lines it is handed, which gives the benchmarks a result that depends
// on the parse and can be kept alive.
class CountingListener : public I_CsvListener
{
public:
    bool onLine(const CsvTokens& tokens) override
    {
        fields += tokens.size();
        return true;
    }
    std::size_t fields = 0;
};

// Rows of four numbers with four decimals, as a profile file holds them.
std::string profileText(std::size_t rows, bool quoted)
{
    std::mt19937 random(7);
    std::string text = "x1,y1,x2,y2\n";
    char row[128];
    for (std::size_t i = 0; i < rows; ++i) {
        // The engine yields 32-bit values, so the columns reach about 4295, -4295, 429 and 43.
        // Braces evaluate left to right, which fixes which draw goes to which column.
        const double v[4] = {random() / 1e6, random() / -1e6, random() / 1e7, random() / 1e8};
        const char* format = quoted ? "\"%.4f\",\"%.4f\",\"%.4f\",\"%.4f\"\n" : "%.4f,%.4f,%.4f,%.4f\n";
        // The longest quoted row takes 46 characters, well within the 128 of row; wider numbers or
        // more columns need this checked again.
        std::snprintf(row, sizeof row, format, v[0], v[1], v[2], v[3]);
        text += row;
    }
    return text;
}

void parseText(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        // Buffer, stream and listener are new in each pass: a stream read to its end would give
        // the next pass nothing, and the field count would carry over.
        MemoryBuffer buffer(text);
        std::istream in(&buffer);
        CountingListener listener;
        benchmark::DoNotOptimize(parseCsv(in, &listener, ',', '"', '\n'));
        benchmark::DoNotOptimize(listener.fields);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseCsv(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the text is then built only once.
    static const std::string text = profileText(400000, false); // about 14 MB
    parseText(state, text);
}
BENCHMARK(BM_ParseCsv)->Unit(benchmark::kMillisecond);

void BM_ParseCsvQuoted(benchmark::State& state)
{
    static const std::string text = profileText(300000, true);
    parseText(state, text);
}
BENCHMARK(BM_ParseCsvQuoted)->Unit(benchmark::kMillisecond);

// The same text from a file (in the page cache after the first pass).
void BM_ParseCsvFile(benchmark::State& state)
{
    const std::string text = profileText(400000, false);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "railmeas-bench-parse.csv";
    // The temporary stream closes at the end of this statement, so the data is handed over before
    // the first read. Binary mode keeps each newline one byte, so the file is as long as text,
    // whose size gives the byte rate.
    std::ofstream(file, std::ios::binary) << text;
    for (auto _ : state) {
        // Opening and closing the file are inside the timed loop and count towards each pass.
        std::ifstream in(file);
        CountingListener listener;
        benchmark::DoNotOptimize(parseCsv(in, &listener, ',', '"', '\n'));
        benchmark::DoNotOptimize(listener.fields);
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCsvFile)->Unit(benchmark::kMillisecond);

void BM_ReadProfileCsv(benchmark::State& state)
{
    const std::string text = profileText(static_cast<std::size_t>(state.range(0)), false);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "railmeas-bench-profile.csv";
    std::ofstream(file, std::ios::binary) << text;
    // Declared outside the loop, so every pass is handed the same container rather than a new one.
    ProfileLines lines;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readProfileCsv(lines, file.string(), ','));
        benchmark::DoNotOptimize(lines.data());
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// With 100 rows the fixed cost per call, such as opening the file, weighs most. The 400000 rows
// are the same text as in BM_ParseCsvFile, so the two times can be set side by side.
BENCHMARK(BM_ReadProfileCsv)->Arg(100)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

// A profile file named by RAILMEAS_BENCH_PROFILE_CSV, so that a script can
// time another reader on the very same file in the same run.
void BM_ReadProfileCsvNamedFile(benchmark::State& state)
{
    const char* name = std::getenv("RAILMEAS_BENCH_PROFILE_CSV");
    if (!name) {
        state.SkipWithError("RAILMEAS_BENCH_PROFILE_CSV names no file");
        // Leaves before name is used, as both the read and the size query below need a path.
        return;
    }
    ProfileLines lines;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readProfileCsv(lines, name, ','));
        benchmark::DoNotOptimize(lines.data());
    }
    // The size is asked for once, after the loop, so the file must stay unchanged during the run;
    // file_size throws if it is gone. The item rate likewise takes the lines held after the last
    // pass as the count for each pass.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(name)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ReadProfileCsvNamedFile)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace railmeas

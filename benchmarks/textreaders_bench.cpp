// The text readers of the library and the tool beside their floor: the same
// file read with one read() and its numbers parsed by fast_float, one after
// the other, in the same run. Each pair reads the same bytes; the ratio of
// their times is the readers' cost over the floor.
#include "pointinput.h"
#include "profileinput.h"
#include "profiles.h"
#include "valuetext.h"
#include "valuetextfile.h"

#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace railmeas {

namespace {

namespace fs = std::filesystem;

// The files, written once per run into the temporary folder.
struct BenchFiles
{
    std::string values;  // a channel as the tool writes it, one value per line
    std::string profile; // line pieces x1,y1,x2,y2 with four decimals, behind a header
    std::string points;  // points x,y as a scanner writes them, behind a header
    std::string list;    // the same points without the header: a wear scan's raw numbers

    BenchFiles()
    {
        const fs::path dir = fs::temp_directory_path();
        values = (dir / ("railmeas-bench-values-" + std::to_string(::getpid()) + ".txt")).string();
        profile = (dir / ("railmeas-bench-profile-" + std::to_string(::getpid()) + ".csv")).string();
        points = (dir / ("railmeas-bench-points-" + std::to_string(::getpid()) + ".csv")).string();
        list = (dir / ("railmeas-bench-list-" + std::to_string(::getpid()) + ".txt")).string();
        std::mt19937 random(26);
        std::normal_distribution<double> noise(0.0, 3.0);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        {
            std::string text;
            char buffer[MAX_VALUE_TEXT_LENGTH];
            for (int i = 0; i < 2000000; ++i) {
                const double v = 5500.0 + 400.0 * std::sin(i * 1e-4) + noise(random);
                text.append(buffer, formatValue(buffer, i % 997 == 0 ? std::nan("") : v));
                text += '\n';
            }
            std::ofstream(values, std::ios::binary) << text;
        }
        {
            std::string text = "x1,y1,x2,y2\n";
            char row[128];
            for (int i = 0; i < 400000; ++i) {
                std::snprintf(row, sizeof row, "%.4f,%.4f,%.4f,%.4f\n", random() / 1e6, random() / -1e6,
                              random() / 1e7, random() / 1e8);
                text += row;
            }
            std::ofstream(profile, std::ios::binary) << text;
        }
        {
            std::string text = "x,y\n";
            char row[128];
            for (int i = 0; i < 1000000; ++i) {
                std::snprintf(row, sizeof row, "%.6g,%.6g\n", 0.8 * unit(random), 1.0 + 0.2 * unit(random));
                text += row;
            }
            std::ofstream(points, std::ios::binary) << text;
            std::ofstream(list, std::ios::binary) << text.substr(4);
        }
    }
    ~BenchFiles()
    {
        std::error_code ignored;
        for (const std::string* f : {&values, &profile, &points, &list})
            fs::remove(*f, ignored);
    }
};

const BenchFiles& files()
{
    static const BenchFiles made;
    return made;
}

// The floor: one read() of the whole file, then fast_float from number to
// number, each followed by one separator byte; a header line is skipped.
std::vector<double> readAndParse(const std::string& path, bool header)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info;
    ::fstat(fd, &info);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    std::vector<double> values;
    if (got != static_cast<ssize_t>(text.size()))
        return values;
    values.reserve(text.size() / 6);
    const char* p = text.data();
    const char* const end = p + text.size();
    if (header)
        p = static_cast<const char*>(std::memchr(p, '\n', text.size())) + 1;
    while (p < end) {
        double v;
        const auto r = fast_float::from_chars(p, end, v);
        if (r.ec != std::errc())
            break;
        values.push_back(v);
        p = r.ptr + 1;
    }
    return values;
}

std::size_t countOf(const std::vector<double>& values) { return values.size(); }
std::size_t countOf(const ValueText& text) { return text.values.size(); }
std::size_t countOf(const ProfileLines& lines) { return 4 * lines.size(); }
std::size_t countOf(const ProfileInput& input) { return 4 * input.lines.size(); }
std::size_t countOf(const PointInput& input) { return 2 * input.first.size(); }

// The numbers read are counted, so that a floor and its reader are seen to
// read the same.
template <typename Read>
void timeReading(benchmark::State& state, const std::string& path, Read read)
{
    std::size_t numbers = 0;
    for (auto _ : state) {
        auto result = read();
        benchmark::DoNotOptimize(result);
        numbers = countOf(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
    state.counters["numbers"] = static_cast<double>(numbers);
}

void BM_TextFloor_Values(benchmark::State& state)
{
    timeReading(state, files().values, [] { return readAndParse(files().values, false); });
}
void BM_TextReader_Values(benchmark::State& state)
{
    timeReading(state, files().values, [] { return readValueTextInput(files().values); });
}

void BM_TextFloor_Profile(benchmark::State& state)
{
    timeReading(state, files().profile, [] { return readAndParse(files().profile, true); });
}
void BM_TextReader_ProfileLibrary(benchmark::State& state)
{
    timeReading(state, files().profile, [] {
        ProfileLines lines;
        readProfileCsv(lines, files().profile, ',');
        return lines;
    });
}
void BM_TextReader_ProfileTool(benchmark::State& state)
{
    timeReading(state, files().profile, [] { return readProfileInput(files().profile); });
}

void BM_TextFloor_Points(benchmark::State& state)
{
    timeReading(state, files().points, [] { return readAndParse(files().points, true); });
}
void BM_TextReader_Points(benchmark::State& state)
{
    timeReading(state, files().points, [] { return readPointInput(files().points, "x,y"); });
}
void BM_TextFloor_NumberList(benchmark::State& state)
{
    timeReading(state, files().list, [] { return readAndParse(files().list, false); });
}
void BM_TextReader_NumberList(benchmark::State& state)
{
    timeReading(state, files().list, [] { return readNumberList(files().list); });
}

BENCHMARK(BM_TextFloor_Values)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReader_Values)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFloor_Profile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReader_ProfileLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReader_ProfileTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFloor_Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReader_Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFloor_NumberList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReader_NumberList)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace railmeas

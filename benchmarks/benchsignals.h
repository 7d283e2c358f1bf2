/*
 * Makes repeatable input for benchmarks, either as vectors in memory or as a recording on disk.
 * Both generators seed their own engine with a constant, so repeated calls with the same length
 * return the same values and timings stay comparable. The file writer is independent of them and
 * takes its samples from the caller's function, called once for each index in rising order.
 */
#pragma once
// Synthetic channels for the benchmarks: a stagger zigzag and a wire height,
// with noise, dropouts and spikes in realistic proportions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <limits>
#include <random>
#include <vector>

namespace railmeas {

// A recording NAME.dat of count samples sample(i) (8192-byte header, then
// 32-bit floats) in the temporary folder FOLDER of its own; its path.
inline std::string writeBenchRecording(const std::string& folder, const std::string& name, std::int64_t count,
                                       const std::function<float(std::int64_t)>& sample)
{
    const auto dir = std::filesystem::temp_directory_path() / folder;
    std::filesystem::create_directories(dir);
    const std::string file = (dir / (name + ".dat")).string();
    std::ofstream out(file, std::ios::binary);
    const std::vector<char> header(8192, 0);
    out.write(header.data(), std::streamsize(header.size()));
    std::vector<float> block(1 << 16);
    // Only the inner loop advances i, so the last block may be short: a count of 70000 writes
    // 65536 and then 4464 samples. A count of 0 leaves just the header.
    for (std::int64_t i = 0; i < count;) {
        std::size_t n = 0;
        for (; n < block.size() && i < count; ++n, ++i)
            block[n] = sample(i);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n * sizeof(float)));
    }
    return file;
}

inline std::vector<double> benchStagger(std::size_t n)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<double> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Phase runs from 0 to just under 2: i = 450 gives 0.5 and level 0, i = 900 gives 1 and
        // the peak 300, i = 1350 gives level 0 again on the way down.
        const double phase = static_cast<double>(i % 1800) / 900.0; // spans of 900 samples
        const double level = phase < 1 ? -300 + 600 * phase : 300 - 600 * (phase - 1);
        // One draw picks the case: 0.5 % NaN, 0.2 % spikes, the rest level plus noise. Noise is
        // drawn only in the last case, so changing a threshold also changes the samples that
        // follow.
        const double p = chance(random);
        samples[i] = p < 0.005   ? std::numeric_limits<double>::quiet_NaN()
                     : p < 0.007 ? 700.0
                                 : level + noise(random);
    }
    return samples;
}

inline std::vector<double> benchHeight(std::size_t n)
{
    std::mt19937 random(6);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<double> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Swings between 5100 and 5900 with a period of about 62832 samples.
        const double level = 5500 + 400 * std::sin(static_cast<double>(i) * 1e-4);
        const double p = chance(random);
        samples[i] = p < 0.005   ? std::numeric_limits<double>::quiet_NaN()
                     : p < 0.007 ? 9000.0
                                 : level + noise(random);
    }
    return samples;
}

} // namespace railmeas

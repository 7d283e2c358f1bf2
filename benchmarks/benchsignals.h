#pragma once
// Synthetic channels for the benchmarks: a stagger zigzag and a wire height,
// with noise, dropouts and spikes in realistic proportions.

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace railmeas {

inline std::vector<double> benchStagger(std::size_t n)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<double> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = static_cast<double>(i % 1800) / 900.0; // spans of 900 samples
        const double level = phase < 1 ? -300 + 600 * phase : 300 - 600 * (phase - 1);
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
        const double level = 5500 + 400 * std::sin(static_cast<double>(i) * 1e-4);
        const double p = chance(random);
        samples[i] = p < 0.005   ? std::numeric_limits<double>::quiet_NaN()
                     : p < 0.007 ? 9000.0
                                 : level + noise(random);
    }
    return samples;
}

} // namespace railmeas

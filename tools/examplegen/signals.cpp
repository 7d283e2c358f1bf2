// Example stagger and wire-height channels, as a measuring car records them
// along a few tens of kilometres of line: deterministic, so that every run
// processes the same data.

#include "examplegen.h"

#include "signalfiles.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace railmeas {

namespace {

constexpr std::size_t SAMPLE_COUNT = 300000;
constexpr double SAMPLING_STEP_METRES = 0.25;
constexpr double PI = 3.14159265358979323846;

// Small generator with the same sequence on every platform.
class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Roughly normal noise of the given spread (sum of four uniforms).
    double noise(double spread)
    {
        return spread * (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7;
    }

private:
    std::uint64_t state;
};

// Dropouts and spikes, the faults a real recording has: NaN runs where the
// camera lost the wire, single wild values from reflections.
void addFaults(std::vector<float>& samples, SplitMix64& random, double spikeLow, double spikeHigh)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double p = random.uniform();
        if (p < 0.0004) {
            const auto run = static_cast<std::size_t>(random.uniform(3, 60));
            for (std::size_t k = 0; k < run && i < samples.size(); ++k, ++i)
                samples[i] = nan;
        } else if (p < 0.0019) {
            samples[i] = static_cast<float>(random.uniform() < 0.5 ? spikeLow - random.uniform(20, 300)
                                                                   : spikeHigh + random.uniform(20, 300));
        }
    }
}

std::vector<float> staggerSamples()
{
    SplitMix64 random(20240601);
    std::vector<float> samples(SAMPLE_COUNT);
    // The wire zigzags between the registration arms of neighbouring masts:
    // a straight run from one side to the other over each span.
    std::size_t i = 0;
    double from = random.uniform(-300, -250);
    while (i < SAMPLE_COUNT) {
        const auto span = static_cast<std::size_t>(random.uniform(200, 260) / SAMPLING_STEP_METRES);
        const double to = from < 0 ? random.uniform(220, 310) : random.uniform(-310, -220);
        for (std::size_t k = 0; k < span && i < SAMPLE_COUNT; ++k, ++i) {
            const double along = static_cast<double>(k) / static_cast<double>(span);
            samples[i] = static_cast<float>(from + (to - from) * along + random.noise(2.5));
        }
        from = to;
    }
    addFaults(samples, random, -500, 500);
    return samples;
}

std::vector<float> heightSamples()
{
    SplitMix64 random(20240602);
    std::vector<float> samples(SAMPLE_COUNT);
    // Slow changes of the system height over kilometres, the sag of the wire
    // between its droppers and masts, and measuring noise.
    std::size_t i = 0;
    while (i < SAMPLE_COUNT) {
        const auto span = static_cast<std::size_t>(random.uniform(200, 260) / SAMPLING_STEP_METRES);
        const double sag = random.uniform(20, 60);
        for (std::size_t k = 0; k < span && i < SAMPLE_COUNT; ++k, ++i) {
            const double metres = static_cast<double>(i) * SAMPLING_STEP_METRES;
            const double along = static_cast<double>(k) / static_cast<double>(span);
            const double level = 5500 + 350 * std::sin(2 * PI * metres / 9000)
                                 + 120 * std::sin(2 * PI * metres / 2300 + 1.0);
            samples[i] = static_cast<float>(level - sag * 4 * along * (1 - along) + random.noise(3.0));
        }
    }
    addFaults(samples, random, 4000, 8000);
    return samples;
}

bool writeSignalFile(const std::string& path, const std::string& description,
                     const std::vector<float>& samples)
{
    std::string header = "railmeas example signal\n" + description + "\nsampling step: "
                         + std::to_string(SAMPLING_STEP_METRES) + " m\nsamples: "
                         + std::to_string(samples.size()) + "\nsample format: float32, little-endian\n";
    header.resize(SIGNAL_FILE_HEADER_SIZE, '\0');

    std::vector<char> bytes(header.begin(), header.end());
    bytes.reserve(bytes.size() + 4 * samples.size());
    for (const float sample : samples) {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "railmeas-examplegen: could not write " << path << std::endl;
        return false;
    }
    return true;
}

} // namespace

bool writeExampleSignals(const std::string& dir)
{
    const bool stagger = writeSignalFile(dir + "/Signal_YCat.dat",
                                         "channel: Signal_YCat, contact wire stagger, mm",
                                         staggerSamples());
    const bool height = writeSignalFile(dir + "/Signal_ZCat.dat",
                                        "channel: Signal_ZCat, contact wire height, mm",
                                        heightSamples());
    return stagger && height;
}

} // namespace railmeas

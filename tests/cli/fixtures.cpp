/*
 * Builds small test inputs whose samples follow from their index alone, so the same length gives
 * the same data each time. The sample builders plant outliers at fixed indices, writeSignalFixture
 * turns such a sequence into a recording, and linesOf splits a text into lines.
 */
#include "fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace railmeas {

void writeSignalFixture(const std::string& path, const std::vector<float>& samples)
{
    std::string bytes(8192, '\x5a'); // the header is never interpreted
    for (float sample : samples) {
        std::uint32_t bits;
        // Shifting the bit pattern puts the low byte first whatever the machine's byte order;
        // 1.0f, 0x3F800000, becomes 00 00 80 3F.
        std::memcpy(&bits, &sample, 4);
        for (int k = 0; k < 4; ++k)
            bytes += char((bits >> (8 * k)) & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<float> staggerFixtureSamples(int n)
{
    std::vector<float> samples;
    for (int i = 0; i < n; ++i) {
        // A zigzag of period 80 samples between -300 and +300.
        const int phase = i % 80;
        float value = float(phase < 40 ? -300 + 15 * phase : 300 - 15 * (phase - 40));
        if (i % 97 == 13)
            value += 40; // spike the median removes
        if (i == 150)
            value = 900; // beyond the plausible range
        samples.push_back(value);
    }
    return samples;
}

std::vector<float> heightFixtureSamples(int n)
{
    std::vector<float> samples;
    for (int i = 0; i < n; ++i) {
        float value = float(5300 + 200 * std::sin(i / 40.0));
        if (i % 61 == 7)
            value = 12000; // implausible
        samples.push_back(value);
    }
    return samples;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An empty line in the middle is kept, a final line end adds none, and an empty text gives no
    // lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace railmeas

#pragma once
// Small input files for the end-to-end tests.

#include <string>
#include <vector>

namespace railmeas {

// A signal file: the 8192-byte header, then the samples as little-endian floats.
void writeSignalFixture(const std::string& path, const std::vector<float>& samples);

// A zigzag stagger recording with a spike and a missing stretch, n samples.
std::vector<float> staggerFixtureSamples(int n);
// A slowly varying wire height with implausible samples, n samples.
std::vector<float> heightFixtureSamples(int n);

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

} // namespace railmeas

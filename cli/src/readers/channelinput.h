#pragma once
// One recorded channel as the tool reads it: a binary signal file (".dat",
// any case) or a text file with one value per line.

#include <cstddef>
#include <string>
#include <vector>

namespace railmeas {

// Only one of the two lists is filled: a long recording is held once, in the
// file's own precision, and the filters take its floats as they are.
struct ChannelInput
{
    bool isSignalFile = false;
    std::vector<float> signalSamples; // the file's samples, for a signal file
    std::vector<double> samples;      // the file's values, for a text file
    std::size_t skippedHeaderRows = 0; // of a text file

    std::size_t size() const { return isSignalFile ? signalSamples.size() : samples.size(); }
};

// Throws DataError with a message naming the file and what to do.
ChannelInput readChannelInput(const std::string& path);

bool isSignalFileName(const std::string& path);

} // namespace railmeas

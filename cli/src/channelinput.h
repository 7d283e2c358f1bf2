#pragma once
// One recorded channel as the tool reads it: a binary signal file (".dat",
// any case) or a text file with one value per line.

#include <string>
#include <vector>

struct ChannelInput
{
    bool isSignalFile = false;
    std::vector<float> signalSamples; // the file's samples, for a signal file only
    std::vector<double> samples;      // the samples as the filters take them
};

// Throws DataError with a message naming the file and what to do.
ChannelInput readChannelInput(const std::string& path);

bool isSignalFileName(const std::string& path);

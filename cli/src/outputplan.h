#pragma once
// Names of the outputs derived from input files, and the guard that keeps a
// call from writing over one of its own inputs or writing two results to the
// same name.

#include <string>
#include <vector>

// The input's folder (or outputDir when it is not empty), the input's file
// name without its last extension, then suffix:
// ("rec/Signal_YCat.dat", "_filtered.csv", "") -> "rec/Signal_YCat_filtered.csv".
std::string derivedOutputPath(const std::string& input, const std::string& suffix, const std::string& outputDir);

class OutputPlan
{
public:
    explicit OutputPlan(const std::vector<std::string>& inputs);

    // Records a planned output. Throws UsageError when it is one of the
    // inputs (also through another spelling or a link) or was planned before.
    void add(const std::string& output);

private:
    std::vector<std::string> m_inputs;  // normalised
    std::vector<std::string> m_outputs; // normalised
};

// Absolute, with links and "." / ".." resolved as far as the path exists.
std::string normalisedPath(const std::string& path);

#pragma once
// Names of the outputs derived from input files, and the guard that keeps a
// call from writing over one of its own inputs or writing two results to the
// same name.

#include <string>
#include <vector>

#include <map>

namespace railmeas {

// How the outputs of a call are laid out beyond their names; set once,
// before any output is planned, and only read after that.
struct OutputLayout
{
    // --stdout: the call's one result goes to standard output ("-").
    bool toStandardOutput = false;
    // For inputs found in a folder given as input: normalised input path ->
    // its folder below the output folder, mirroring the folder's tree.
    std::map<std::string, std::string> subfolders;
};
void setOutputLayout(OutputLayout layout);
const OutputLayout& outputLayout();

// The input's folder (or outputDir when it is not empty, below it the
// input's mirrored subfolder), the input's file name without its last
// extension ("stdin" for standard input), then suffix:
// ("rec/Signal_YCat.dat", "_filtered.csv", "") -> "rec/Signal_YCat_filtered.csv".
// "-" when the result goes to standard output.
std::string derivedOutputPath(const std::string& input, const std::string& suffix, const std::string& outputDir);

// Every output planned so far in this call, in planning order (what
// --dry-run shows).
std::vector<std::string> plannedOutputs();

// The summary file of the call (--summary), as given: set before any output
// is planned, so that an output of the same file is refused; "" for none.
void reserveSummaryPath(const std::string& path);
const std::string& reservedSummaryPath();

class OutputPlan
{
public:
    explicit OutputPlan(const std::vector<std::string>& inputs);

    // Records a planned output. Throws UsageError when it is one of the
    // inputs or the call's summary (also through another spelling or a
    // link) or was planned before.
    void add(const std::string& output);

private:
    std::vector<std::string> m_inputs;  // normalised
    std::vector<std::string> m_outputs; // normalised
};

// Absolute, with links and "." / ".." resolved as far as the path exists.
std::string normalisedPath(const std::string& path);

} // namespace railmeas

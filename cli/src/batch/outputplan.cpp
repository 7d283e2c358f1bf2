/*
 * Names the outputs of a call and refuses those that would collide. derivedOutputPath makes a name
 * from the input and the layout; OutputPlan::add then compares it, in normalised form, with the
 * inputs, the summary and the plan's earlier outputs. Accepted names also go to a list shared by
 * all plans, which plannedOutputs copies.
 */
#include "outputplan.h"

#include "clierrors.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// The mutex guards only the planned list. The layout and the summary path are read without a lock,
// so they must be set before other threads use them.
OutputLayout layout;
std::mutex plannedMutex;
std::vector<std::string> planned;
std::string summaryPath;       // as given
std::string normalisedSummary; // "" for none

} // namespace

void setOutputLayout(OutputLayout l)
{
    layout = std::move(l);
}

const OutputLayout& outputLayout()
{
    return layout;
}

std::string derivedOutputPath(const std::string& input, const std::string& suffix, const std::string& outputDir)
{
    if (layout.toStandardOutput)
        return "-";
    const fs::path in(input);
    fs::path folder = outputDir.empty() ? in.parent_path() : fs::path(outputDir);
    if (!outputDir.empty() && !layout.subfolders.empty()) {
        // With the output folder "out", the subfolder "nights/a" and the suffix ".csv",
        // "nights/a/x.dat" gives "out/nights/a/x.csv". An input without an entry goes directly
        // into "out".
        const auto sub = layout.subfolders.find(normalisedPath(input));
        if (sub != layout.subfolders.end())
            folder /= sub->second;
    }
    // Only the last extension is dropped: "run.1.dat" keeps "run.1".
    const std::string stem = input == "-" ? std::string("stdin") : in.stem().string();
    return (folder / (stem + suffix)).string();
}

std::vector<std::string> plannedOutputs()
{
    const std::lock_guard<std::mutex> lock(plannedMutex);
    return planned;
}

void reserveSummaryPath(const std::string& path)
{
    summaryPath = path;
    // Must run before outputs are added, since add compares each one with the path reserved at
    // that moment. An empty path turns the comparison off.
    normalisedSummary = path.empty() ? std::string() : normalisedPath(path);
}

const std::string& reservedSummaryPath()
{
    return summaryPath;
}

std::string normalisedPath(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        return path;
    // Links are followed in the part of the path that exists and the rest is tidied as text, so an
    // output not yet written can be compared too.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : resolved.string();
}

OutputPlan::OutputPlan(const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs)
        m_inputs.push_back(normalisedPath(input));
}

void OutputPlan::add(const std::string& output)
{
    if (output == "-") { // standard output replaces nothing
        const std::lock_guard<std::mutex> lock(plannedMutex);
        planned.push_back("standard output");
        return;
    }
    const std::string path = normalisedPath(output);
    if (std::find(m_inputs.begin(), m_inputs.end(), path) != m_inputs.end())
        throw UsageError(fileMessage(output, "this output would overwrite an input file; "
                                             "write the outputs elsewhere with --output-dir"));
    if (!normalisedSummary.empty() && path == normalisedSummary)
        throw UsageError(fileMessage(summaryPath, "the summary would overwrite an output of this call (" + output +
                                                      "); give the summary another name"));
    if (std::find(m_outputs.begin(), m_outputs.end(), path) != m_outputs.end())
        throw UsageError(fileMessage(output, "two inputs would write this same output; "
                                             "process them in separate calls or rename one"));
    // Reached only after every check has passed, so a refused output is recorded nowhere.
    m_outputs.push_back(path);
    const std::lock_guard<std::mutex> lock(plannedMutex);
    planned.push_back(output);
}

} // namespace railmeas

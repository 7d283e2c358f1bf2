/*
 * Writes the comparison of two runs as CSV files and announces their paths beforehand. Both plan
 * and write take the paths from outputs, so what is planned and what is written agree. A wear scan
 * gives one file, any other recording two.
 */
#include "comparesinks.h"

#include "outputplan.h"
#include "valueoutput.h"

#include <algorithm>
#include <filesystem>

namespace railmeas {

std::vector<std::string> CompareFilesSink::outputs(const std::string& input) const
{
    bool wear = false;
    // pairNameOf also sets wear, which chooses between the two sets of names below.
    const std::string name = pairNameOf(std::filesystem::path(input).filename().string(), wear);
    // The folder a result derived from the input goes to (below --output-dir
    // the input's mirrored subfolder, for a tree).
    const std::filesystem::path folder = std::filesystem::path(derivedOutputPath(input, "", m_outputDir)).parent_path();
    if (wear)
        return {(folder / (name + "_wear_compared.csv")).string()};
    return {(folder / (name + "_changes.csv")).string(), (folder / (name + "_findings_compared.csv")).string()};
}

void CompareFilesSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    // Inputs that are not in m_compared are passed over silently.
    for (const std::string& input : inputs)
        if (std::find(m_compared.begin(), m_compared.end(), input) != m_compared.end())
            for (const std::string& output : outputs(input))
                plan.add(output);
}

void CompareFilesSink::write(const CompareResult& result, FileRecord& record, Progress& progress) const
{
    // The paths follow from the input's name while the branch below follows result.pair.wear. The
    // two must agree, since paths[1] exists only for a recording that is not a wear scan.
    const std::vector<std::string> paths = outputs(result.input);
    if (result.pair.wear) {
        std::string text = wearChangesHeader() + "\n";
        for (const WearChange& change : result.wear)
            text += wearChangeRow(change, result.wearLimit.has_value(), result.digits) + "\n";
        progress.stage("writing " + paths[0]);
        writeTextFileAtomically(paths[0], text, "the wear changes");
        record.outputs.push_back(paths[0]);
        return;
    }
    const bool height = result.supports.height;
    std::string changes = changesHeader(height) + "\n";
    // Room for about 64 characters a row, header included; longer rows only make the string grow.
    changes.reserve(64 * (result.supports.rows.size() + 1));
    for (const SupportChange& row : result.supports.rows) {
        appendChangesRow(changes, row, height, result.digits);
        changes += '\n';
    }
    progress.stage("writing " + paths[0]);
    writeTextFileAtomically(paths[0], changes, "the changes");
    // Recorded only once the file is written, so a failure at the findings leaves just the changes
    // file listed.
    record.outputs.push_back(paths[0]);

    std::string findings = comparedFindingsHeader(result) + "\n";
    for (const ComparedFinding& finding : result.compared)
        findings += comparedFindingRow(finding) + "\n";
    progress.stage("writing " + paths[1]);
    writeTextFileAtomically(paths[1], findings, "the compared findings");
    record.outputs.push_back(paths[1]);
}

} // namespace railmeas

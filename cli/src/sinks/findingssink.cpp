#include "findingssink.h"

#include "outputplan.h"
#include "valueoutput.h"

namespace railmeas {

std::vector<std::string> FindingsTextSink::outputs(const std::string& input) const
{
    std::vector<std::string> outputs = {derivedOutputPath(input, "_findings.csv", m_outputDir)};
    if (m_supports)
        outputs.push_back(derivedOutputPath(input, "_supports.csv", m_outputDir));
    return outputs;
}

void FindingsTextSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const std::string& input : inputs)
        for (const std::string& output : outputs(input))
            plan.add(output);
}

void FindingsTextSink::write(const ChannelResult& result, FileRecord& record, Progress& progress) const
{
    if (!result.findings)
        return;
    const std::vector<std::string> paths = outputs(result.input);
    const Findings& table = result.findings->table;

    std::string text = std::string(FINDINGS_HEADER) + "\n";
    for (const Finding& finding : table.rows)
        text += findingRow(finding) + "\n";
    progress.stage("writing " + paths[0]);
    writeTextFileAtomically(paths[0], text, "the findings");
    record.outputs.push_back(paths[0]);

    if (m_supports) {
        text = std::string(SUPPORTS_HEADER) + "\n";
        for (const Support& support : table.supports)
            text += supportRow(support) + "\n";
        progress.stage("writing " + paths[1]);
        writeTextFileAtomically(paths[1], text, "the supports");
        record.outputs.push_back(paths[1]);
    }
}

} // namespace railmeas

/*
 * Merges the summaries written by the shares of a job array into one file and prints a single line
 * of totals. The command line fills the output name and the list of inputs; run() refuses an
 * output that is also an input, lets mergeSummaries do the reading and writing, and then formats
 * the column sums it returns. It has no picture and takes no files from folders.
 */
#include "mergecommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "printabletext.h"
#include "recordsummary.h"
#include "summaryfile.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace railmeas {

namespace {

class MergeSummariesCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Merge the summaries of the shares of a job array into one, in input order",
                "Writes FILE: every row of the summaries, ordered by input_index; fails (exit 1, nothing "
                "written) when a share's summary is missing, incomplete or given twice. The line printed adds up "
                "the findings of every row, per kind.\n",
                "", "", ""};
    }

    void addOptions(CLI::App& command, CommandUse) override
    {
        command.add_option("--output", m_output, "The merged summary (.csv or .json, the shares' format)")
            ->required()
            ->type_name("FILE");
        command.add_option("SUMMARY", m_inputs, "The shares' summaries (--shard K/N --summary ...)")
            ->required()
            ->type_name("SUMMARY");
    }

    int run(BatchReport& report) override
    {
        // Has to come before the merge, which writes the output: a share's summary named as the
        // output would be lost. The names are compared as given.
        for (const std::string& input : m_inputs)
            if (input == m_output)
                throw UsageError(fileMessage(m_output, "the merged summary would overwrite one of the shares'"));
        // The two prefixes select the columns to be added up, and the sums come back by column
        // name for the line below.
        const ColumnTotals sums =
            mergeSummaries(m_output, m_inputs, recordSummaryColumns(), {FINDINGS_COLUMN_PREFIX, SUPPORTS_COLUMN_PREFIX});
        report.out << printableText(m_output) << ": " << m_inputs.size() << (m_inputs.size() == 1 ? " summary" : " summaries")
                   << " merged";
        // The night's findings added up over the shares, per kind, and
        // along a line plan its supports per status.
        for (const auto& [prefix, what] : {std::pair<std::string, const char*>{FINDINGS_COLUMN_PREFIX, "findings"},
                                           {SUPPORTS_COLUMN_PREFIX, "supports"}}) {
            // Starts anew for each prefix, so findings and supports are listed apart, findings
            // first.
            std::vector<std::string> totals;
            for (const auto& [column, total] : sums)
                if (column.rfind(prefix, 0) == 0)
                    totals.push_back(std::to_string(total) + " " + column.substr(prefix.size()));
            // A kind without any column is left out of the line entirely.
            if (!totals.empty())
                report.out << "; " << what << ": " << joined(totals);
        }
        report.out << std::endl;
        return exitcode::ok;
    }

    // There is nothing to draw, so a plot request ends with the usage exit code.
    int plot(const PlotOptions&, BatchReport&) override { return exitcode::usage; }

    std::vector<std::string>& inputs() override { return m_inputs; }
    const std::string& outputDir() const override { return m_noFolder; }
    bool takesFromFolder(const std::string&) const override { return false; }

private:
    std::string m_output;
    std::vector<std::string> m_inputs;
    // A member because outputDir() returns a reference, which must stay valid after the call.
    const std::string m_noFolder;
};

} // namespace

std::unique_ptr<Command> makeMergeSummariesCommand()
{
    return std::make_unique<MergeSummariesCommand>();
}

} // namespace railmeas

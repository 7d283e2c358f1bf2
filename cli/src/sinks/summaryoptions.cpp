/*
 * Registers --summary and --shard, carries their values into the batch report before the run and
 * writes the summary after it. The same SummaryOptions object goes through all three steps, so it
 * must outlive the parsing. prepareSummary has to come before the outputs are planned, because it
 * reserves the summary's name against them.
 */
#include "summaryoptions.h"

#include "clierrors.h"
#include "outputplan.h"
#include "recordsummary.h"

#include <CLI/CLI.hpp>

namespace railmeas {

void addSummaryOptions(CLI::App& command, SummaryOptions& options, bool withShards)
{
    command
        .add_option("--summary", options.summary,
                    "Also write one row per input (input, outputs, status, counts, results with units) to FILE, "
                    "as CSV or JSON by its extension")
        ->type_name("FILE.csv|FILE.json");
    if (!withShards)
        return;
    command
        .add_option("--shard", options.shard,
                    "Process only share K of N of the inputs: those whose position in the list (from 0) leaves K "
                    "when divided by N; for job arrays, see merge-summaries")
        ->type_name("K/N");
}

void prepareSummary(const SummaryOptions& options, const CLI::App& command, BatchReport& report)
{
    if (!options.shard.empty())
        report.shard = parseShard(options.shard);
    if (options.summary.empty())
        return;
    // Called for its check alone; the format it returns is dropped.
    summaryFormatOf(options.summary);
    const std::string summary = normalisedPath(options.summary);
    // CLI11 lists positionals among the options, so input lists are compared too. --summary itself
    // is left out, as it would match its own value.
    for (const CLI::Option* option : command.get_options())
        for (const std::string& argument : option->results())
            if (option->get_name() != "--summary" && normalisedPath(argument) == summary)
                throw UsageError(fileMessage(options.summary, "the summary would overwrite an input of this call; "
                                                              "give it another name"));
    // The outputs are planned after this: one of the summary's name is refused.
    reserveSummaryPath(options.summary);
}

void finishSummary(const SummaryOptions& options, const BatchReport& report)
{
    if (!options.summary.empty() && !report.options.dryRun)
        writeSummary(options.summary, recordSummary(report));
}

} // namespace railmeas

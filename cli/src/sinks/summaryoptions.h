#pragma once
// The options every file-processing command has for runs over long lists:
// --summary FILE (one row per input, CSV or JSON) and --shard K/N (this
// call's share of the list, for job arrays).

#include "filebatch.h"

#include <string>

namespace CLI {
class App;
}

namespace railmeas {


struct SummaryOptions
{
    std::string summary; // empty: no summary file
    std::string shard;   // empty: the whole list
};

// withShards: also --shard K/N.
void addSummaryOptions(CLI::App& command, SummaryOptions& options, bool withShards = true);

// Before the run: the share into the report; a summary name without .csv
// or .json, or one that names an argument of the call (an input), is a
// UsageError. command is the parsed subcommand.
void prepareSummary(const SummaryOptions& options, const CLI::App& command, BatchReport& report);

// After the run: writes the summary of the report's records, if asked for
// (not on a dry run, which touches nothing).
// Throws DataError when it cannot be written.
void finishSummary(const SummaryOptions& options, const BatchReport& report);

} // namespace railmeas

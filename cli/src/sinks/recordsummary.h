#pragma once
// The summary rows of a call's file records: the fields every command has
// (input, outputs, status and message, the counts, the extremes and mean of
// the result with their unit) as fixed columns, then the command's named
// results as further columns named after the result and its unit
// ("maximum wear" in m: maximum_wear_m). A channel's findings follow the
// mean as counts, one column per kind looked for (findings_stagger,
// findings_dropout, ...).

#include "filebatch.h"
#include "summaryfile.h"

#include <string>
#include <vector>

namespace railmeas {

// The fixed columns of every railmeas summary, input_index first.
std::vector<std::string> recordSummaryColumns();

// The count columns of findings: the prefix, then the kind.
constexpr const char* FINDINGS_COLUMN_PREFIX = "findings_";
// The columns of a run along a line plan counting its supports per status:
// "supports_matched", ...
constexpr const char* SUPPORTS_COLUMN_PREFIX = "supports_";
std::string findingsSummaryColumn(const std::string& kind);

// The column of a named result: its name with blanks as underscores, then
// _unit when it has one.
std::string recordValueColumn(const NamedValue& value);

// The rows of the report's records, with each record's position in the
// whole input list and that list's length.
SummaryTable recordSummary(const BatchReport& report);

} // namespace railmeas

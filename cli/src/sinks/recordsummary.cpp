/*
 * Turns the file records of a batch into a summary table with one row per record, in the records'
 * order. Each row is a list of named cells, so a value the record lacks is left out instead of
 * written as zero. Names of inputs, outputs, units and result columns pass through summaryName,
 * while other texts go in as they are. Cells that depend on the command, such as findings, line
 * plan and named results, follow the general ones and need no entry among the fixed columns.
 */
#include "recordsummary.h"

#include "diagnostics.h"

#include <algorithm>
#include <optional>

namespace railmeas {

namespace {

// A count of 0 is written and an unset count is not, which keeps "none found" apart from "not
// counted".
void addCount(SummaryRow& row, const char* name, const std::optional<std::size_t>& count)
{
    if (count)
        row.emplace_back(name, SummaryValue::count(static_cast<std::int64_t>(*count)));
}

void addNumber(SummaryRow& row, const char* name, const std::optional<double>& number)
{
    if (number)
        row.emplace_back(name, SummaryValue::number(*number));
}

} // namespace

std::vector<std::string> recordSummaryColumns()
{
    std::vector<std::string> columns = summaryIndexColumns();
    for (const char* name : {"command", "input_list", "input", "outputs", "status", "message", "samples_in", "header_rows_skipped",
                             "rejected", "nan_in", "nan_out", "turning_points", "unit", "minimum", "maximum",
                             "mean"})
        columns.emplace_back(name);
    return columns;
}

std::string findingsSummaryColumn(const std::string& kind)
{
    return FINDINGS_COLUMN_PREFIX + kind;
}

std::string recordValueColumn(const NamedValue& value)
{
    std::string column;
    // Blanks are replaced before summaryName sees the text, and the unit is joined on before that
    // too, so the whole column name is spelled by one rule.
    for (const char c : value.name)
        column += c == ' ' ? '_' : c;
    if (!value.unit.empty())
        column += "_" + value.unit;
    return summaryName(column);
}

SummaryTable recordSummary(const BatchReport& report)
{
    // Both lists are read with the same index below, so they must be equally long.
    RAILMEAS_REQUIRE(report.positions.size() == report.records.size());
    SummaryTable table;
    table.fixedColumns = recordSummaryColumns();
    for (std::size_t r = 0; r < report.records.size(); ++r) {
        const FileRecord& record = report.records[r];
        SummaryRow row;
        row.emplace_back("input_index", SummaryValue::count(static_cast<std::int64_t>(report.positions[r])));
        row.emplace_back("input_count", SummaryValue::count(static_cast<std::int64_t>(report.listSize)));
        row.emplace_back("command", SummaryValue::text(report.command));
        row.emplace_back("input_list", SummaryValue::text(report.listIdentity));
        // Names spelled so that they lead back to the files' very bytes.
        row.emplace_back("input", SummaryValue::text(summaryName(record.input)));
        std::vector<std::string> outputs;
        for (const std::string& output : record.outputs)
            outputs.push_back(summaryName(output));
        row.emplace_back("outputs", SummaryValue::list(std::move(outputs)));
        row.emplace_back("status", SummaryValue::text(statusName(record.status)));
        // A failed record gives its message; any other gives its note, if it has one, under a
        // separate column that is not among the fixed ones.
        if (record.status == FileStatus::failed)
            row.emplace_back("message", SummaryValue::text(record.message));
        else if (!record.note.empty())
            row.emplace_back("note", SummaryValue::text(record.note));
        addCount(row, "samples_in", record.samplesIn);
        addCount(row, "header_rows_skipped", record.skippedHeaderRows);
        addCount(row, "rejected", record.rejected);
        addCount(row, "nan_in", record.nanIn);
        addCount(row, "nan_out", record.nanOut);
        addCount(row, "turning_points", record.turningPoints);
        if (!record.unit.empty())
            row.emplace_back("unit", SummaryValue::text(summaryName(record.unit)));
        addNumber(row, "minimum", record.minimum);
        addNumber(row, "maximum", record.maximum);
        addNumber(row, "mean", record.mean);
        for (const auto& [kind, count] : record.findings)
            row.emplace_back(findingsSummaryColumn(kind), SummaryValue::count(static_cast<std::int64_t>(count)));
        // Runs without a line plan get none of these cells, so an absent line_plan_fits differs
        // from "no".
        if (!record.linePlan.empty()) {
            row.emplace_back("line_plan", SummaryValue::text(record.linePlan));
            row.emplace_back("line_plan_fits", SummaryValue::text(record.linePlanFits ? "yes" : "no"));
            for (const auto& [status, count] : record.supports)
                row.emplace_back(SUPPORTS_COLUMN_PREFIX + status, SummaryValue::count(static_cast<std::int64_t>(count)));
            addNumber(row, "largest_km_correction_m", record.largestKmCorrectionM);
        }
        for (const NamedValue& value : record.values) {
            // A name given twice keeps both values, the second as NAME_2.
            std::string column = recordValueColumn(value);
            // The search covers the whole row built so far, including the general cells. A second
            // "maximum wear" in m finds maximum_wear_m taken and becomes maximum_wear_m_2, a third
            // maximum_wear_m_3.
            for (int n = 2; std::any_of(row.begin(), row.end(), [&](const auto& c) { return c.first == column; }); ++n)
                column = recordValueColumn(value) + "_" + std::to_string(n);
            row.emplace_back(std::move(column), SummaryValue::number(value.value));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

} // namespace railmeas

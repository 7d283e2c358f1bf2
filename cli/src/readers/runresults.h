#pragma once
// The result files of an earlier call, read back: a recording's supports
// file (NAME_supports.csv) and findings file (NAME_findings.csv) as the
// channel commands write them. Columns are found by their header names, so
// files with more columns (a plan's own, newer ones) read the same; fields
// may be quoted as CSV quotes them ("a,b", "say ""x""").

#include "runcomparison.h"

#include <cstddef>
#include <string>
#include <vector>

namespace railmeas {

// A CSV file with a header row: the fields of every row as text.
struct CsvTable
{
    std::string path;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows; // each as long as the header
    std::vector<std::size_t> lines;              // the line each row begins on, from 1

    // The column's index, or npos.
    std::size_t column(const std::string& name) const;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// DataError naming the file for a file that cannot be read, has no header,
// or a row (named by its line) with another number of fields than the header.
CsvTable readCsvTable(const std::string& path);

// The field as CSV writes it: quoted when it holds a comma, a quote or a
// line end.
std::string csvField(const std::string& text);

// A run's supports file, read for a comparison.
struct RunSupports
{
    std::string path;
    // The fingerprint of the line plan the run was matched to (its
    // `line_plan` column); "" when the run had no plan (no `support` or
    // `line_plan` column).
    std::string plan;
    std::vector<SupportReading> readings; // in the file's order; NaN for empty fields
    bool hasHeight = false;               // a height was measured at some support
};

// DataError naming the file and line for a field that is not a number, or
// rows that name different plans.
RunSupports readRunSupports(const std::string& path);

// A run's findings file: the rows as text, and their stretches.
struct RunFindings
{
    CsvTable table;
    std::vector<FindingStretch> stretches; // one per row
};

// DataError naming the file for a file without the columns kind, start_km
// and end_km, and naming the line for a km that is not a number.
RunFindings readRunFindings(const std::string& path);

} // namespace railmeas

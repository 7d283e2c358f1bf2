#pragma once
// Where each recording of a night lies along the track: a CSV table with a
// header naming its columns, among them `recording` (the name as the
// night's page gives it), `sample_spacing` (metres), `start_km` (empty: 0),
// `decreasing` (yes/no, true/false, 1/0; empty: no) and, optionally,
// `positions` (a file of one km per sample, named relative to the table's
// folder; it takes the place of the spacing). Columns may come in any order;
// blanks around a field are ignored; a field may be quoted ("a,b").
//
// Each problem is a UsageError naming the table and the line: a missing
// column, a bad number, a recording named twice, a row with neither a
// spacing nor a positions file.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

struct PositionsRow
{
    std::size_t line = 0; // in the table, from 1
    std::string recording;
    std::optional<double> sampleSpacing;
    std::optional<double> startKm;
    bool decreasing = false;
    std::string positionsFile; // resolved against the table's folder; empty: none
};

std::vector<PositionsRow> readPositionsTable(const std::string& path);

} // namespace railmeas

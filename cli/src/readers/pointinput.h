#pragma once
// Reading points from a user's CSV file: two numbers per row (x,y for
// measured profile points, y,z for a power-rail scan), or two picked columns
// of wider rows. A header before the first point row is skipped and counted;
// after it every row must be a point of coordinates (finite, below
// COORDINATE_LIMIT in magnitude), or "nan" in every field for a missing
// point. A row of numbers that is neither is refused wherever it stands.
// Anything else is a DataError naming the file and the line.

#include "rowcheck.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

struct PointInput
{
    std::vector<double> first;  // x (or y) of each point
    std::vector<double> second; // y (or z) of each point
    std::size_t skippedHeaderRows = 0;
};

// The row kind of a point file whose two columns are named columns, e.g. "x,y".
RowKind pointRowKind(const std::string& columns);

// columns names the two columns in messages, e.g. "x,y".
PointInput readPointInput(const std::string& path, const std::string& columns,
                          const ReaderOptions& options = {});
// The same over text in memory; `name` is used in messages.
PointInput parsePointInput(std::string_view text, const std::string& name, const std::string& columns,
                           const ReaderOptions& options = {});

// All numbers of a file in order, separated by commas, blanks or line ends
// (the raw layouts of a scanner's output). Throws DataError at the first
// field that is not a number, or a number that is neither nan nor a
// coordinate.
std::vector<double> readNumberList(const std::string& path);
// The same over text in memory; `name` is used in messages.
std::vector<double> parseNumberList(std::string_view text, const std::string& name);

} // namespace railmeas

#include "pointinput.h"

#include "clierrors.h"

#include <string_view>

namespace railmeas {

RowKind pointRowKind(const std::string& columns)
{
    return RowKind{2, "two numbers " + columns, false};
}

PointInput readPointInput(const std::string& path, const std::string& columns, const ReaderOptions& options)
{
    return parsePointInput(readInputText(path), path, columns, options);
}

PointInput parsePointInput(std::string_view text, const std::string& path, const std::string& columns,
                           const ReaderOptions& options)
{
    const RowTable rows = readRows(path, withoutByteOrderMark(text), pointRowKind(columns), options);
    if (rows.dataRows == 0) {
        std::string hint = "is this a point file?";
        if (options.columns.empty() && options.columnsOffered)
            hint += " (with more fields per row, pick two with --columns, e.g. --columns 2,3)";
        throw DataError(fileMessage(path, "no row of two numbers " + columns + " found; " + hint));
    }
    PointInput input;
    input.first.reserve(rows.dataRows);
    input.second.reserve(rows.dataRows);
    for (std::size_t k = 0; k < rows.dataRows; ++k) {
        input.first.push_back(rows.values[2 * k]);
        input.second.push_back(rows.values[2 * k + 1]);
    }
    input.skippedHeaderRows = rows.headerRows;
    return input;
}

std::vector<double> parseNumberList(std::string_view text, const std::string& name)
{
    text = withoutByteOrderMark(text);
    std::vector<double> numbers;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            line += c == '\n';
            ++i;
            continue;
        }
        std::size_t stop = i;
        while (stop < text.size() && std::string_view(", \t\r\n").find(text[stop]) == std::string_view::npos)
            ++stop;
        double value = 0;
        const std::string field(text.substr(i, stop - i));
        if (!parseNumberField(field, value))
            throw DataError(fileMessage(name, "line " + std::to_string(line) + ": \"" + field.substr(0, 40) +
                                                  "\" is not a number; the file must hold numbers only"));
        numbers.push_back(value);
        i = stop;
    }
    return numbers;
}

std::vector<double> readNumberList(const std::string& path)
{
    return parseNumberList(readInputText(path), path);
}

} // namespace railmeas

/*
 * Turns text into coordinates by two routes. Rows of two numbers go through readRows, which
 * settles separator, header and row errors, and come back as two columns of equal length. A loose
 * list of numbers is scanned here byte by byte, without rows or columns. Each read function only
 * loads the file and hands its text to the matching parse function.
 */
#include "pointinput.h"

#include "clierrors.h"
#include "profiletypes.h"
#include "textinput.h"

#include <array>
#include <cmath>

#include <string_view>

namespace railmeas {

RowKind pointRowKind(const std::string& columns)
{
    // The closing true lets a row with nan in both fields pass as a missing point; nan beside a
    // number is still refused.
    return RowKind{2, "two numbers " + columns, true};
}

PointInput readPointInput(const std::string& path, const std::string& columns, const ReaderOptions& options)
{
    const TextBuffer text = readInputBuffer(path);
    return parsePointInput(text.text(), path, columns, options);
}

PointInput parsePointInput(std::string_view text, const std::string& path, const std::string& columns,
                           const ReaderOptions& options)
{
    RowTable rows = readRows(path, withoutByteOrderMark(text), pointRowKind(columns), options);
    // readRows counts unusable leading rows as header, so a text without a single point arrives
    // here without an error and has to be refused.
    if (rows.dataRows == 0) {
        std::string hint = "is this a point file?";
        if (options.columns.empty() && options.columnsOffered)
            hint += " (with more fields per row, pick two with --columns, e.g. --columns 2,3)";
        throw DataError(fileMessage(path, "no row of two numbers " + columns + " found; " + hint));
    }
    PointInput input;
    input.first = std::move(rows.columns[0]);
    input.second = std::move(rows.columns[1]);
    input.skippedHeaderRows = rows.headerRows;
    return input;
}

namespace {

// The bytes that separate the numbers of a list.
constexpr auto LIST_SEPARATORS = [] {
    std::array<bool, 256> separators{};
    for (const unsigned char c : {',', ' ', '\t', '\r', '\n'})
        separators[c] = true;
    return separators;
}();

bool separatesNumbers(char c)
{
    // A plain char may be signed, so without the cast a byte above 127 could index before the
    // start of the table.
    return LIST_SEPARATORS[static_cast<unsigned char>(c)];
}

} // namespace

std::vector<double> parseNumberList(std::string_view text, const std::string& name)
{
    text = withoutByteOrderMark(text);
    std::vector<double> numbers;
    // Counts the places where a field starts, so "1, 2" gives 2; the count only sizes the
    // reservation.
    numbers.reserve(estimatedCount(text, [](std::string_view t) {
        std::size_t fields = 0;
        for (std::size_t i = 0; i < t.size(); ++i)
            fields += !separatesNumbers(t[i]) && (i == 0 || separatesNumbers(t[i - 1]));
        return fields;
    }));
    std::size_t line = 1;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (separatesNumbers(*p)) {
            line += *p == '\n';
            ++p;
            continue;
        }
        // A number that ends at a separator is its whole field.
        double value = 0;
        const char* stop = leadingNumber(p, end, value);
        if (stop && (stop == end || separatesNumbers(*stop)) && (isUsableCoordinate(value) || std::isnan(value))) {
            numbers.push_back(value);
            p = stop;
            continue;
        }
        // What the quick attempt turned down is judged again as a whole field, up to the next
        // separator: 12abc starts with a number but is refused here, with its line.
        stop = p;
        while (stop != end && !separatesNumbers(*stop))
            ++stop;
        const std::string_view field(p, static_cast<std::size_t>(stop - p));
        const std::string shown(field.substr(0, 40));
        if (!wholeNumber(field, value))
            throw DataError(fileMessage(name, "line " + std::to_string(line) + ": \"" + shown +
                                                  "\" is not a number; the file must hold numbers only"));
        if (!isUsableCoordinate(value) && !std::isnan(value))
            throw DataError(fileMessage(name, "line " + std::to_string(line) + ": \"" + shown +
                                                  "\" is not a coordinate; a coordinate must be " + coordinateRule()));
        numbers.push_back(value);
        p = stop;
    }
    return numbers;
}

std::vector<double> readNumberList(const std::string& path)
{
    return parseNumberList(readInputText(path), path);
}

} // namespace railmeas

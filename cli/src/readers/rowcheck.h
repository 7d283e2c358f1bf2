#pragma once
// Strict row reading of a user's CSV file, on top of the library's CSV
// reader: leading rows that are not data rows are a header (counted); after
// the first data row every row must be one, except for empty lines at the
// very end. The first offending row is reported with its line number.
//
// Fields are separated by a comma, a semicolon, a tab or runs of blanks
// (spaces and tabs); by default the separator is the first of these that
// makes a data row of one of the file's first rows. A data row holds exactly
// the numbers the file kind needs, or, with columns picked, at least as many
// fields as the highest picked column and a number in each picked one. Every
// number is checked strictly: the whole field (blanks around it aside) must
// be one number in the library's spelling, so that "0x1p3", "1abc" or a NUL
// inside a field is refused with the row named.

#include "csv.h"
#include "textinput.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

enum class Delimiter
{
    detect,
    comma,
    semicolon,
    tab,
    whitespace,
};

struct ReaderOptions
{
    Delimiter delimiter = Delimiter::detect;
    // Field numbers (from 1) of the values of a row, in the order of the
    // values; empty: a row holds exactly the values.
    std::vector<std::size_t> columns;
    // Whether the command offers --columns (messages suggest it only then).
    bool columnsOffered = false;
    // Whether a refused row is named by its place among the data rows as
    // well as by its line ("line 3 (row 1)"): for callers that hold the rows
    // as an array (Python).
    bool rowInMessages = false;
};

// "comma", "semicolon", "tab", "whitespace" (and "detect"), as the option
// names them; false for another name.
bool parseDelimiterName(const std::string& name, Delimiter& delimiter);
const char* delimiterName(Delimiter delimiter);

// "2,3" (commas or blanks between the numbers, each at least 1); false for
// anything else.
bool parseColumnList(const std::string& text, std::vector<std::size_t>& columns);

// What the rows of a file are.
struct RowKind
{
    std::size_t values;      // numbers per data row: 2 for points, 4 for line pieces
    std::string description; // for messages: "four numbers x1,y1,x2,y2 (one line piece)"
    // Every value is a coordinate (isUsableCoordinate); a row of numbers with
    // one that is not is refused wherever it stands. With missingPoints a row
    // whose values are all nan is a missing point, kept as NaN.
    bool missingPoints;
};

struct RowTable
{
    // One list per value of the kind (x and y of points; x1, y1, x2, y2 of
    // line pieces), each holding that value of every data row in order: a
    // point list takes its two columns as they are.
    std::vector<std::vector<double>> columns;
    std::size_t dataRows = 0;
    std::size_t headerRows = 0;
    Delimiter delimiter = Delimiter::comma; // as used
};

// A field number given twice in columns, or 0 when each is given once: the
// callers refuse such a choice (each value comes from a field of its own).
std::size_t repeatedColumn(const std::vector<std::size_t>& columns);

// UsageError when columns are picked but not one for each value of the kind.
void checkColumns(const ReaderOptions& options, const RowKind& kind);

// Reads the rows of text (a file's whole content, byte-order mark already
// removed); throws DataError naming path and the line at the first offending
// row, UsageError when the columns do not fit the kind.
RowTable readRows(const std::string& path, std::string_view text, const RowKind& kind,
                  const ReaderOptions& options);

// The whole content of a regular input file without a leading UTF-8
// byte-order mark; DataError when it is missing or cannot be read.
std::string readInputText(const std::string& path);
// The same, byte-order mark included, in a buffer that a long file is read
// into on several threads (readTextFile).
TextBuffer readInputBuffer(const std::string& path);
// text without a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

// How many of the things counts finds in the text's first 64 KiB the
// whole text holds, a little high: room to reserve for the values read,
// without asking for (and touching) memory a file will not need.
template <typename Count>
std::size_t estimatedCount(std::string_view text, Count counts)
{
    const std::size_t sample = std::min<std::size_t>(text.size(), std::size_t(1) << 16);
    if (sample == 0)
        return 0;
    const double found = static_cast<double>(counts(text.substr(0, sample)) + 1);
    return static_cast<std::size_t>(found * (static_cast<double>(text.size()) / static_cast<double>(sample)) * 1.1) + 16;
}

inline std::size_t estimatedLines(std::string_view text)
{
    return estimatedCount(text, [](std::string_view t) {
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    });
}

// A field without surrounding blanks and carriage return.
std::string trimmedField(const std::string& field);
std::string_view trimmedView(std::string_view field);
// Whether the whole field (blanks around it aside) is one number in the
// library's strict spelling (wholeNumber); "nan" and "inf" count.
bool parseNumberField(std::string_view field, double& value);
// "a finite number below 1e+150 in magnitude": what a coordinate must be.
std::string coordinateRule();

} // namespace railmeas

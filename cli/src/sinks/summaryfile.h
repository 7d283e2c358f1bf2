#pragma once
// The machine-readable summary of a call (--summary FILE): one row per
// input, in input order, as CSV or JSON chosen by the file's extension; and
// the merge of the summaries that the shares of one list wrote (see
// shard.h) back into the summary one call over the whole list writes.
//
// Every row starts with input_index (the input's position in the whole list,
// from 0) and input_count (the length of that list), so that the shares'
// rows can be put back in order and a missing share is noticed.
//
// CSV: a header row with the column names, then one row per input; cells
// holding a comma, quote, line break or edge space are quoted with doubled
// quotes; a list (the outputs) is joined with ';', a ';' inside an item
// spelled \x3b; a missing value is an empty cell; numbers are written in the
// shortest form that reads back to the same double (NaN as nan). JSON
// (written and read with nlohmann-json): an array of objects, one per line,
// keys in column order, missing values left out, NaN and infinities as null.
// In both, a byte that is not part of well-formed UTF-8 is spelled \xHH, as
// the messages spell it (see summaryName).
//
// Rows also name their run: the command and an identity of the whole input
// list (columns command and input_list, see recordsummary.h); the merge
// refuses shares whose rows differ in them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace railmeas {

enum class SummaryFormat
{
    csv,
    json,
};

// A name of the user's bytes (an input or output path, a unit) as the
// summary's fields spell it: well-formed UTF-8 kept, every other byte (an
// overlong form, a surrogate, a cut sequence, a stray byte) and the
// backslash itself as \xHH with two lower-case hex digits, the way the
// messages spell bytes; so a field leads back to the file's very bytes:
// "a\xffb" <- bytes a, 0xff, b; "a\x5cxffb" <- the literal text a\xffb.
std::string summaryName(std::string_view bytes);

// The format of a summary path by its extension (.csv or .json, any case).
// Throws UsageError for any other name.
SummaryFormat summaryFormatOf(const std::string& path);

// One cell: text, a list of texts, a whole count, or a number.
class SummaryValue
{
public:
    enum class Kind
    {
        text,
        list,
        count,
        number,
    };

    static SummaryValue text(std::string value);
    static SummaryValue list(std::vector<std::string> values);
    static SummaryValue count(std::int64_t value);
    static SummaryValue number(double value);

    Kind kind() const { return m_kind; }
    const std::string& textValue() const { return m_text; }
    const std::vector<std::string>& listValue() const { return m_list; }
    std::int64_t countValue() const { return m_count; }
    double numberValue() const { return m_number; }

private:
    Kind m_kind = Kind::text;
    std::string m_text;
    std::vector<std::string> m_list;
    std::int64_t m_count = 0;
    double m_number = 0;
};

// The named cells of one input's row, in the order a person reads them;
// every row starts with input_index and input_count (REQUIRE).
using SummaryRow = std::vector<std::pair<std::string, SummaryValue>>;

// The rows of a summary and its fixed columns: the CSV header is the fixed
// columns, then every further name of the rows in the order it first
// appears (so a command's named results follow its common fields).
struct SummaryTable
{
    std::vector<std::string> fixedColumns; // starting with input_index, input_count
    std::vector<SummaryRow> rows;
};

// input_index and input_count, the first two columns of every summary.
std::vector<std::string> summaryIndexColumns();

// The CSV header of the table.
std::vector<std::string> summaryColumns(const SummaryTable& table);

// The text of the table in the given format.
std::string summaryText(SummaryFormat format, const SummaryTable& table);

// Writes the table in the format of the path's extension, atomically.
// Throws DataError when the file cannot be written.
void writeSummary(const std::string& path, const SummaryTable& table);

// Reads the summaries that the shares of one list wrote (all in the
// output's format, with the given fixed columns) and writes their rows in
// input order into output, atomically: the same file one call over the whole
// list writes. Throws DataError naming the file when a summary cannot be
// read or was not written by the tool, when the rows do not make up the
// whole list exactly once (a share missing, or given twice, or a row beyond
// the list), or when they differ in the run they name (the columns command
// and input_list, where the rows have them); UsageError when
// the formats differ. Returns the sums over all rows of the count columns
// whose names start with one of totalPrefixes (none when there is none),
// in the order the columns first appear.
using ColumnTotals = std::vector<std::pair<std::string, std::int64_t>>;
ColumnTotals mergeSummaries(const std::string& output, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& fixedColumns,
                            const std::vector<std::string>& totalPrefixes = {});

} // namespace railmeas

#include "rowcheck.h"

#include "clierrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace railmeas {

std::string trimmedField(const std::string& field)
{
    const char* const blanks = " \t\r";
    const std::size_t first = field.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return field.substr(first, field.find_last_not_of(blanks) - first + 1);
}

bool parseNumberField(const std::string& field, double& value)
{
    const std::string text = trimmedField(field);
    const char* begin = text.data();
    const char* const end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return begin != end && error == std::errc() && stop == end;
}

bool parseDelimiterName(const std::string& name, Delimiter& delimiter)
{
    for (Delimiter d : {Delimiter::detect, Delimiter::comma, Delimiter::semicolon, Delimiter::tab,
                        Delimiter::whitespace}) {
        if (name == delimiterName(d)) {
            delimiter = d;
            return true;
        }
    }
    return false;
}

const char* delimiterName(Delimiter delimiter)
{
    switch (delimiter) {
    case Delimiter::detect: return "detect";
    case Delimiter::comma: return "comma";
    case Delimiter::semicolon: return "semicolon";
    case Delimiter::tab: return "tab";
    case Delimiter::whitespace: return "whitespace";
    }
    return "comma";
}

bool parseColumnList(const std::string& text, std::vector<std::size_t>& columns)
{
    std::vector<std::size_t> parsed;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (*p == ',' || *p == ' ') {
            ++p;
            continue;
        }
        std::size_t column = 0;
        const auto [stop, error] = std::from_chars(p, end, column);
        if (error != std::errc() || column == 0 || column > 100000)
            return false;
        parsed.push_back(column);
        p = stop;
    }
    if (parsed.empty())
        return false;
    columns = std::move(parsed);
    return true;
}

std::string_view withoutByteOrderMark(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

std::string readInputText(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw DataError(fileMessage(path, "no such file; check the name and the folder"));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DataError(fileMessage(path, "cannot open the file; check its permissions"));
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad())
        throw DataError(fileMessage(path, "the file could not be read completely"));
    std::string text = std::move(all).str();
    const std::size_t mark = text.size() - withoutByteOrderMark(text).size();
    text.erase(0, mark);
    return text;
}

namespace {

char separatorOf(Delimiter delimiter)
{
    switch (delimiter) {
    case Delimiter::semicolon: return ';';
    case Delimiter::tab: return '\t';
    case Delimiter::whitespace: return ' ';
    default: return ',';
    }
}

// Blank-separated fields: the reader splits at spaces; tabs split as well,
// and the empty fields between neighbouring blanks are no fields.
void splitAtBlanks(const CsvTokens& tokens, CsvTokens& fields)
{
    fields.clear();
    for (const std::string& token : tokens) {
        std::size_t start = 0;
        while (start <= token.size()) {
            std::size_t stop = token.find('\t', start);
            if (stop == std::string::npos)
                stop = token.size();
            std::string field = trimmedField(token.substr(start, stop - start));
            if (!field.empty())
                fields.push_back(std::move(field));
            start = stop + 1;
        }
    }
}

class RowReader final : public I_CsvListener
{
public:
    RowReader(const RowKind& kind, const ReaderOptions& options, Delimiter delimiter, RowTable& table)
        : m_kind(kind)
        , m_options(options)
        , m_whitespace(delimiter == Delimiter::whitespace)
        , m_separator(separatorOf(delimiter))
        , m_table(table)
    {
    }

    // Whether the row is a data row; its values go to values when it is.
    bool takeRow(const CsvTokens& tokens, double* values)
    {
        const CsvTokens& fields = fieldsOf(tokens);
        if (m_options.columns.empty()) {
            if (fields.size() != m_kind.values)
                return false;
            for (std::size_t k = 0; k < m_kind.values; ++k)
                if (!numberAt(fields, k, values[k]))
                    return false;
            return true;
        }
        for (std::size_t k = 0; k < m_kind.values; ++k) {
            const std::size_t column = m_options.columns[k];
            if (column > fields.size() || !numberAt(fields, column - 1, values[k]))
                return false;
        }
        return true;
    }

    bool onLine(const CsvTokens& tokens) override
    {
        ++m_line;
        const CsvTokens& fields = fieldsOf(tokens);
        const bool empty = fields.empty() || (fields.size() == 1 && trimmedField(fields[0]).empty());
        double values[8];
        if (m_table.dataRows == 0) {
            if (!empty && takeRow(tokens, values))
                store(values);
            else
                ++m_table.headerRows;
            return true;
        }
        if (empty) {
            if (m_firstEmptyLine == 0)
                m_firstEmptyLine = m_line;
            return true;
        }
        if (m_firstEmptyLine != 0) {
            m_error = "line " + std::to_string(m_firstEmptyLine) +
                      " is empty but more rows follow; remove the empty line so that no row is left out";
            return false;
        }
        if (!takeRow(tokens, values)) {
            std::string shown;
            for (std::size_t i = 0; i < fields.size() && shown.size() < 60; ++i) {
                if (i)
                    shown += m_separator;
                shown += trimmedField(fields[i]);
            }
            m_error = "line " + std::to_string(m_line) + ": \"" + shown + "\" is not " + m_kind.description +
                      "; correct or remove this row";
            return false;
        }
        store(values);
        return true;
    }

    const std::string& error() const { return m_error; }

private:
    const CsvTokens& fieldsOf(const CsvTokens& tokens)
    {
        if (!m_whitespace)
            return tokens;
        splitAtBlanks(tokens, m_fields);
        return m_fields;
    }

    bool numberAt(const CsvTokens& fields, std::size_t k, double& value) const
    {
        return parseNumberField(fields[k], value) && (!m_kind.finiteOnly || std::isfinite(value));
    }

    void store(const double* values)
    {
        m_table.values.insert(m_table.values.end(), values, values + m_kind.values);
        ++m_table.dataRows;
    }

    const RowKind& m_kind;
    const ReaderOptions& m_options;
    bool m_whitespace;
    char m_separator;
    RowTable& m_table;
    CsvTokens m_fields;
    std::size_t m_line = 0;
    std::size_t m_firstEmptyLine = 0; // after data rows; 0: none
    std::string m_error;
};

// The first lines looked at to find the separator.
constexpr std::size_t DETECTION_LINES = 200;

// The first candidate that makes a data row of one of the first lines;
// comma when none does (the reading then reports what it finds).
Delimiter detectDelimiter(std::string_view text, const RowKind& kind, const ReaderOptions& options)
{
    std::size_t start = 0;
    for (std::size_t line = 0; line < DETECTION_LINES && start < text.size(); ++line) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        const std::string row(text.substr(start, stop - start));
        for (Delimiter d : {Delimiter::comma, Delimiter::semicolon, Delimiter::tab, Delimiter::whitespace}) {
            struct FirstRow final : I_CsvListener
            {
                bool onLine(const CsvTokens& t) override
                {
                    tokens = t;
                    return false;
                }
                CsvTokens tokens;
            } first;
            std::istringstream in(row);
            parseCsv(in, &first, separatorOf(d), '"', '\n');
            RowTable scratch;
            RowReader reader(kind, options, d, scratch);
            double values[8];
            if (reader.takeRow(first.tokens, values))
                return d;
        }
        start = stop + 1;
    }
    return Delimiter::comma;
}

} // namespace

void checkColumns(const ReaderOptions& options, const RowKind& kind)
{
    if (!options.columns.empty() && options.columns.size() != kind.values)
        throw UsageError("--columns needs " + std::to_string(kind.values) + " field numbers, one for each of " +
                         kind.description);
}

RowTable readRows(const std::string& path, std::string_view text, const RowKind& kind,
                  const ReaderOptions& options)
{
    checkColumns(options, kind);
    RowTable table;
    table.delimiter = options.delimiter == Delimiter::detect ? detectDelimiter(text, kind, options)
                                                             : options.delimiter;
    RowReader reader(kind, options, table.delimiter, table);
    std::istringstream in{std::string(text)};
    parseCsv(in, &reader, separatorOf(table.delimiter), '"', '\n');
    if (!reader.error().empty())
        throw DataError(fileMessage(path, reader.error()));
    return table;
}

} // namespace railmeas

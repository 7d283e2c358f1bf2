#include "rowcheck.h"

#include "clierrors.h"
#include "processors.h"
#include "profiletypes.h"
#include "textinput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <utility>

namespace railmeas {

std::string_view trimmedView(std::string_view field)
{
    const char* const blanks = " \t\r";
    const std::size_t first = field.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return field.substr(first, field.find_last_not_of(blanks) - first + 1);
}

std::string trimmedField(const std::string& field)
{
    return std::string(trimmedView(field));
}

std::string coordinateRule()
{
    std::ostringstream limit;
    limit << COORDINATE_LIMIT;
    return "a finite number below " + limit.str() + " in magnitude";
}

bool parseNumberField(std::string_view field, double& value)
{
    return wholeNumber(trimmedView(field), value);
}

bool parseDelimiterName(const std::string& name, Delimiter& delimiter)
{
    // The character itself, as a user types it after seeing the file.
    const std::pair<const char*, Delimiter> characters[] = {
        {",", Delimiter::comma}, {";", Delimiter::semicolon}, {"\t", Delimiter::tab}};
    for (const auto& [character, d] : characters)
        if (name == character) {
            delimiter = d;
            return true;
        }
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

namespace {

// DataError for a file that could not be read; nothing when it was.
void checkReadStatus(const std::string& path, TextFileStatus status)
{
    switch (status) {
    case TextFileStatus::cannotOpen: throw DataError(fileMessage(path, "cannot open the file; check its permissions"));
    case TextFileStatus::cannotRead: throw DataError(fileMessage(path, "the file could not be read completely"));
    case TextFileStatus::read: break;
    }
}

void checkExists(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw DataError(fileMessage(path, "no such file; check the name and the folder"));
}

} // namespace

std::string readInputText(const std::string& path)
{
    checkExists(path);
    std::string text;
    checkReadStatus(path, readTextFile(path, text));
    const std::size_t mark = text.size() - withoutByteOrderMark(text).size();
    if (mark != 0)
        text.erase(0, mark);
    return text;
}

TextBuffer readInputBuffer(const std::string& path)
{
    checkExists(path);
    TextBuffer text;
    checkReadStatus(path, readTextFile(path, text));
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
void splitAtBlanks(CsvFields tokens, std::vector<std::string_view>& fields)
{
    fields.clear();
    for (const std::string_view token : tokens) {
        std::size_t start = 0;
        while (start <= token.size()) {
            std::size_t stop = token.find('\t', start);
            if (stop == std::string_view::npos)
                stop = token.size();
            const std::string_view field = trimmedView(token.substr(start, stop - start));
            if (!field.empty())
                fields.push_back(field);
            start = stop + 1;
        }
    }
}

class RowReader final : public I_CsvFieldListener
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

    // Whether the row holds the numbers of a data row (usable or not); its
    // values go to values when it does.
    bool takeRow(CsvFields tokens, double* values)
    {
        return takeFields(fieldsOf(tokens), values) != RowMatch::other;
    }

    bool onLine(CsvFields tokens) override
    {
        ++m_line;
        const CsvFields fields = fieldsOf(tokens);
        const bool empty = fields.empty() || (fields.size() == 1 && trimmedView(fields[0]).empty());
        double values[8];
        const RowMatch match = empty ? RowMatch::other : takeFields(fields, values);
        // A row of numbers with a coordinate that cannot be one is refused
        // wherever it stands: before the first data row it is no header.
        if (match == RowMatch::badCoordinate) {
            m_error = where() + ": \"" + shownRow(fields) + "\" is not " + m_kind.description + ": " +
                      badCoordinateReason(values) + "; correct or remove this row";
            return false;
        }
        if (m_table.dataRows == 0) {
            if (match == RowMatch::data)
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
        if (match != RowMatch::data) {
            m_error = where() + ": \"" + shownRow(fields) + "\" is not " + m_kind.description +
                      "; correct or remove this row";
            return false;
        }
        store(values);
        return true;
    }

    // A data row of numbers and nothing else at text[at] (no blanks, no
    // quotes, no picked columns; a carriage return before the line end),
    // taken without splitting it: what onLine makes of such a row. The
    // offset of the next line, or 0 when the row is not that plain (or an
    // empty line waits to be reported) and onLine must decide.
    std::size_t plainRow(std::string_view text, std::size_t at)
    {
        if (!readsPlainRows())
            return 0;
        double values[8];
        const char* next = plainValues(text.data() + at, text.data() + text.size(), values);
        if (!next)
            return 0;
        ++m_line;
        store(values);
        return static_cast<std::size_t>(next - text.data());
    }

    // Whether plainRow may take rows at all.
    bool readsPlainRows() const { return !m_whitespace && m_options.columns.empty() && m_firstEmptyLine == 0; }

    // The values of a plain data row at p (see plainRow) into values; the
    // start of the next line (end + 1 after a last line without a line
    // end), or nullptr when the row is not that plain. Reads only the text.
    const char* plainValues(const char* p, const char* const end, double* values) const
    {
        std::size_t usable = 0, missing = 0;
        for (std::size_t k = 0; k < m_kind.values; ++k) {
            const char* stop = p == end ? nullptr : leadingNumber(p, end, values[k]);
            if (!stop)
                return nullptr;
            usable += isUsableCoordinate(values[k]);
            missing += std::isnan(values[k]);
            if (k + 1 < m_kind.values) {
                if (stop == end || *stop != m_separator)
                    return nullptr;
                p = stop + 1;
                continue;
            }
            if (stop != end && *stop == '\r')
                ++stop;
            if (stop != end && *stop != '\n')
                return nullptr;
            p = stop;
        }
        // A row of coordinates, or a missing point where the kind has them
        // (as takeFields decides).
        if (usable != m_kind.values && !(m_kind.missingPoints && missing == m_kind.values))
            return nullptr;
        return p + 1;
    }

    // count rows stored into the columns by other means, as plainRow
    // would have stored them.
    void tookPlainRows(std::size_t count)
    {
        m_line += count;
        m_table.dataRows += count;
    }

    const std::string& error() const { return m_error; }

private:
    CsvFields fieldsOf(CsvFields tokens)
    {
        if (!m_whitespace)
            return tokens;
        splitAtBlanks(tokens, m_fields);
        return CsvFields(m_fields.data(), m_fields.size());
    }

    enum class RowMatch
    {
        data,          // numbers that are coordinates, or a missing point where allowed
        badCoordinate, // numbers, but one of them cannot be a coordinate
        other,         // not the numbers of a data row: a header, or a bad row
    };

    RowMatch takeFields(CsvFields fields, double* values) const
    {
        if (m_options.columns.empty()) {
            if (fields.size() != m_kind.values)
                return RowMatch::other;
            for (std::size_t k = 0; k < m_kind.values; ++k)
                if (!parseNumberField(fields[k], values[k]))
                    return RowMatch::other;
        } else {
            for (std::size_t k = 0; k < m_kind.values; ++k) {
                const std::size_t column = m_options.columns[k];
                if (column > fields.size() || !parseNumberField(fields[column - 1], values[k]))
                    return RowMatch::other;
            }
        }
        std::size_t usable = 0, missing = 0;
        for (std::size_t k = 0; k < m_kind.values; ++k) {
            usable += isUsableCoordinate(values[k]);
            missing += std::isnan(values[k]);
        }
        if (usable == m_kind.values || (m_kind.missingPoints && missing == m_kind.values))
            return RowMatch::data;
        return RowMatch::badCoordinate;
    }

    // "line 3", or "line 3 (row 1)" with the row among the data rows.
    std::string where() const
    {
        std::string text = "line " + std::to_string(m_line);
        if (m_options.rowInMessages)
            text += " (row " + std::to_string(m_table.dataRows) + ")";
        return text;
    }

    std::string badCoordinateReason(const double* values) const
    {
        for (std::size_t k = 0; k < m_kind.values; ++k) {
            if (std::isnan(values[k]))
                return m_kind.missingPoints ? "nan marks a missing point only when every value of the row is nan"
                                            : "nan is no coordinate";
            if (!isUsableCoordinate(values[k]))
                return "a coordinate must be " + coordinateRule();
        }
        return "";
    }

    std::string shownRow(CsvFields fields) const
    {
        std::string shown;
        for (std::size_t i = 0; i < fields.size() && shown.size() < 60; ++i) {
            if (i)
                shown += m_separator;
            shown += trimmedView(fields[i]);
        }
        return shown;
    }

    void store(const double* values)
    {
        for (std::size_t k = 0; k < m_kind.values; ++k)
            m_table.columns[k].push_back(values[k]);
        ++m_table.dataRows;
    }

    const RowKind& m_kind;
    const ReaderOptions& m_options;
    bool m_whitespace;
    char m_separator;
    RowTable& m_table;
    std::vector<std::string_view> m_fields;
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
        const std::string_view row = text.substr(start, stop - start);
        for (Delimiter d : {Delimiter::comma, Delimiter::semicolon, Delimiter::tab, Delimiter::whitespace}) {
            // Whether the row's first line, as split with d, is a data row.
            struct FirstRow final : I_CsvFieldListener
            {
                RowReader& reader;
                bool isData = false;
                explicit FirstRow(RowReader& r) : reader(r) {}
                bool onLine(CsvFields fields) override
                {
                    double values[8];
                    isData = reader.takeRow(fields, values);
                    return false;
                }
            };
            RowTable scratch;
            scratch.columns.resize(kind.values);
            RowReader reader(kind, options, d, scratch);
            FirstRow first(reader);
            parseCsvText(row, first, separatorOf(d), '"', '\n');
            if (first.isData)
                return d;
        }
        start = stop + 1;
    }
    return Delimiter::comma;
}

// Text below this is read on one thread; above it, in parts of at least
// PART_TEXT bytes on the usable processors.
constexpr std::size_t PARALLEL_TEXT = std::size_t(1) << 20;
constexpr std::size_t PART_TEXT = std::size_t(1) << 18;

// Takes the plain data rows (RowReader::plainRow) from text[from] on, which
// starts a line after at least one data row, in parts on several threads:
// the text is cut at line ends, each part's rows go straight to their place
// in the columns, and the reading stops at the first row that is not plain,
// just as plainRow row after row would. Returns where onLine must go on
// (text.size() + 1 when nothing is left).
std::size_t readPlainRowsInParallel(std::string_view text, std::size_t from, RowReader& reader, RowTable& table)
{
    // from is text.size() + 1 after a last row without a line end.
    if (!reader.readsPlainRows() || from >= text.size() || text.size() - from < PARALLEL_TEXT)
        return from;
    const std::size_t parts =
        std::min<std::size_t>(usableProcessors(), (text.size() - from) / PART_TEXT);
    if (parts < 2)
        return from;
    // Part p reads the lines from start[p] to start[p + 1].
    std::vector<std::size_t> start(parts + 1, text.size());
    start[0] = from;
    for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t guess = std::max(start[p - 1], from + (text.size() - from) * p / parts);
        const std::size_t lineEnd = text.find('\n', guess);
        start[p] = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    }
    // Lines of each part: a last line without a line end counts.
    std::vector<std::size_t> lines(parts, 0);
    inRuns(parts, parts, [&](std::size_t p, std::size_t, std::size_t) {
        const std::string_view part = text.substr(start[p], start[p + 1] - start[p]);
        lines[p] = static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
        if (!part.empty() && part.back() != '\n')
            ++lines[p];
    });
    std::vector<std::size_t> first(parts + 1, table.dataRows);
    for (std::size_t p = 0; p < parts; ++p)
        first[p + 1] = first[p] + lines[p];
    // The columns' pages faulted in on the parts' threads first, so the
    // zero fill here only writes.
    for (std::vector<double>& column : table.columns)
        resizePrefaulted(column, first[parts], static_cast<unsigned>(parts));
    // Rows taken by each part, and where it stopped.
    std::vector<std::size_t> taken(parts, 0);
    std::vector<std::size_t> stop(parts, 0);
    inRuns(parts, parts, [&](std::size_t p, std::size_t, std::size_t) {
        const char* at = text.data() + start[p];
        const char* const partEnd = text.data() + start[p + 1];
        const char* const end = text.data() + text.size();
        double values[8];
        std::size_t row = first[p];
        while (at < partEnd) {
            const char* next = reader.plainValues(at, end, values);
            if (!next)
                break;
            for (std::size_t k = 0; k < table.columns.size(); ++k)
                table.columns[k][row] = values[k];
            ++row;
            at = next;
        }
        taken[p] = row - first[p];
        stop[p] = static_cast<std::size_t>(at - text.data());
    });
    std::size_t rows = 0;
    std::size_t goOn = start[parts];
    for (std::size_t p = 0; p < parts; ++p) {
        rows += taken[p];
        if (taken[p] != lines[p]) {
            goOn = stop[p];
            break;
        }
        goOn = stop[p];
    }
    for (std::vector<double>& column : table.columns)
        column.resize(first[0] + rows);
    reader.tookPlainRows(rows);
    return goOn;
}

} // namespace

std::size_t repeatedColumn(const std::vector<std::size_t>& columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (columns[k] == columns[i])
                return columns[i];
    return 0;
}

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
    table.columns.resize(kind.values);
    const std::size_t rowsExpected = estimatedLines(text);
    for (std::vector<double>& column : table.columns)
        column.reserve(rowsExpected);
    RowReader reader(kind, options, table.delimiter, table);
    CsvTextLines rows(text, separatorOf(table.delimiter), '"', '\n');
    CsvFields fields;
    bool parallel = false; // the plain rows read in parallel already
    while (!rows.done()) {
        if (const std::size_t next = reader.plainRow(text, rows.position())) {
            // From the first plain data row on, the plain rows that follow
            // are read on all processors.
            rows.skipTo(parallel ? next : readPlainRowsInParallel(text, next, reader, table));
            parallel = true;
            continue;
        }
        if (!rows.next(fields) || !reader.onLine(fields))
            break;
    }
    if (!reader.error().empty())
        throw DataError(fileMessage(path, reader.error()));
    return table;
}

} // namespace railmeas

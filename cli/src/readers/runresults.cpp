/*
 * Loads CSV files that have a header row and turns them into tables of text, support readings or
 * stretches; it also quotes single fields for writing. A file is taken into one string, CsvRows
 * cuts it into rows, and readRows gives the header to one callback and then the data rows to
 * another, so the readers differ only in what they keep. The findings reader builds on the text
 * table, while the supports reader converts fields as the rows pass. Fields arrive as views that
 * end with the next row, so whatever is kept is copied. A row of the wrong length stops the
 * reading with a DataError.
 */
#include "runresults.h"

#include "clierrors.h"
#include "quietnan.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <string_view>
#include <fstream>

namespace railmeas {

namespace {

std::string fileText(const std::string& path)
{
    // Opening at the end makes the first position the file's size, so the text is allocated once.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw DataError(fileMessage(path, std::string("cannot be read: ") + std::strerror(errno)));
    const std::streamoff size = in.tellg();
    // tellg gives -1 when it fails, which must not turn into a huge unsigned size.
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    // The read fails if the file became shorter than its measured size, and peek finds a further
    // byte if it grew. An empty file passes: reading no bytes succeeds and peek then meets the
    // end.
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())) || in.peek() != std::char_traits<char>::eof())
        throw DataError(fileMessage(path, "could not be read completely (did it change meanwhile?)"));
    return text;
}

// The rows of a CSV text one after the other, each as views of its fields:
// into the text itself, or (a quoted field, unquoted) into storage of the
// row's own, valid until the next row. Quoted fields may hold commas,
// doubled quotes and line ends; an unquoted field is taken in one piece up
// to its comma or line end.
class CsvRows
{
public:
    // Only references are kept, so both strings must outlive the object.
    CsvRows(const std::string& text, const std::string& path) : m_text(text), m_path(path)
    {
        // Skips a UTF-8 byte-order mark, which would otherwise become part of the first column's
        // name and keep it from being found.
        m_at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    }

    // The next row's fields (false after the last row); line() is the line it began on.
    bool next(std::vector<std::string_view>& fields)
    {
        fields.clear();
        // From here on the views into the previous row's unquoted fields are no longer valid.
        m_unquoted.clear();
        // A line end that closes the text adds no empty last row: "a\nb\n" gives two rows.
        if (m_at >= m_text.size())
            return false;
        // Kept apart from m_line, which moves on while the row is read when a quoted field holds
        // line ends.
        m_rowLine = m_line;
        const std::string& text = m_text;
        for (;;) {
            std::size_t begin = m_at;
            bool quoted = false;
            if (m_at < text.size() && text[m_at] == '"') {
                quoted = true;
                std::string& field = m_unquoted.emplace_back();
                ++m_at;
                for (;;) {
                    const std::size_t quote = text.find('"', m_at);
                    if (quote == std::string::npos)
                        throw DataError(fileMessage(m_path, "line " + std::to_string(m_rowLine) +
                                                                ": a quoted field is not closed"));
                    for (std::size_t i = m_at; i < quote; ++i)
                        m_line += text[i] == '\n' ? 1 : 0;
                    field.append(text, m_at, quote - m_at);
                    m_at = quote + 1;
                    // A doubled quote stands for one quote and the field goes on; a single one
                    // closes it. So "a""b" is read as the piece a, one quote, then the piece b.
                    if (m_at < text.size() && text[m_at] == '"') {
                        field += '"';
                        ++m_at;
                    } else {
                        break;
                    }
                }
                begin = m_at;
            }
            // The rest of the field, up to its comma or line end.
            std::size_t end = m_at;
            while (end < text.size() && text[end] != ',' && text[end] != '\n')
                ++end;
            // Drops the carriage return of a CRLF line end. The comparison with begin keeps an
            // empty field from giving up a character that belongs to what stands before it. After
            // a closing quote, any text left before the comma is appended to the field.
            std::size_t last = end;
            if (last > begin && text[last - 1] == '\r')
                --last;
            if (quoted) {
                m_unquoted.back().append(text, begin, last - begin);
                fields.emplace_back(m_unquoted.back());
            } else {
                fields.emplace_back(text.data() + begin, last - begin);
            }
            m_at = end;
            // A comma promises another field even where the text ends: "a," goes round once more
            // with nothing left and yields a and an empty field.
            if (m_at < text.size() && text[m_at] == ',') {
                ++m_at;
                continue;
            }
            if (m_at < text.size()) {
                ++m_at; // the line end
                ++m_line;
            }
            return true;
        }
    }

    std::size_t line() const { return m_rowLine; }

private:
    const std::string& m_text;
    const std::string& m_path;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_rowLine = 1;
    // The views handed out point into these strings. A short string may keep its characters within
    // the object itself, so moving the elements, as a growing vector does, would break the views.
    std::deque<std::string> m_unquoted; // keeps its elements in place as it grows
};

// The header (to onHeader), then every row of the file with as many fields
// (to onRow, with its line), empty lines skipped; DataError naming the line
// of a row with another number.
template <typename OnHeader, typename OnRow>
std::vector<std::string> readRows(const std::string& path, const std::string& text, OnHeader onHeader, OnRow onRow)
{
    CsvRows rows(text, path);
    std::vector<std::string_view> fields;
    if (!rows.next(fields))
        throw DataError(fileMessage(path, "is empty; a header row was expected"));
    // Copied into strings of its own, because the next call refills fields and drops the unquoted
    // storage.
    const std::vector<std::string> header(fields.begin(), fields.end());
    onHeader(header);
    while (rows.next(fields)) {
        // Tested before the field count, since an empty line has one field and would be refused
        // under a header of several columns.
        if (fields.size() == 1 && fields[0].empty())
            continue; // an empty line
        // Thanks to this check the callbacks can index a row with any column found in the header.
        if (fields.size() != header.size())
            throw DataError(fileMessage(path, "line " + std::to_string(rows.line()) + " has " +
                                                  std::to_string(fields.size()) + " fields, the header " +
                                                  std::to_string(header.size())));
        onRow(fields, rows.line());
    }
    return header;
}

// The match is exact, case and blanks included, and the first of several equal names wins.
std::size_t columnOf(const std::vector<std::string>& header, const std::string& name)
{
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return i;
    return CsvTable::npos;
}

double number(std::string_view field, const std::string& path, std::size_t line, const std::string& column)
{
    // An empty field means no value and becomes NaN, as do the two spellings of nan.
    if (field.empty() || field == "nan" || field == "-nan")
        return quietNaN();
    double value = 0;
    // from_chars takes no leading plus sign, so it is stepped over; the empty field has already
    // returned, which makes field[0] valid.
    const char* begin = field.data() + (field[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, field.data() + field.size(), value);
    // The whole field must be used up: "12km" stops after 12 and is refused. Infinities and
    // numbers out of range are refused as well.
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        throw DataError(fileMessage(path, "line " + std::to_string(line) + ": " + column + " '" + std::string(field) +
                                              "' is not a number; is this the file the tool wrote?"));
    return value;
}

std::size_t required(const std::vector<std::string>& header, const std::string& path, const std::string& name,
                     const std::string& what)
{
    const std::size_t column = columnOf(header, name);
    if (column == CsvTable::npos)
        throw DataError(fileMessage(path, "has no column " + name + "; is it " + what + " the tool wrote?"));
    return column;
}

} // namespace

std::size_t CsvTable::column(const std::string& name) const
{
    return columnOf(header, name);
}

CsvTable readCsvTable(const std::string& path)
{
    const std::string text = fileText(path);
    CsvTable table;
    table.path = path;
    table.header = readRows(
        path, text, [](const std::vector<std::string>&) {},
        [&](const std::vector<std::string_view>& fields, std::size_t line) {
            // Rows and lines grow together, so lines[r] belongs to rows[r].
            table.rows.emplace_back(fields.begin(), fields.end());
            table.lines.push_back(line);
        });
    return table;
}

// Quotes within the text are doubled, so that CsvRows gives back the same text: a"b is written as
// "a""b".
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

RunSupports readRunSupports(const std::string& path)
{
    const std::string text = fileText(path);
    RunSupports run;
    run.path = path;
    std::size_t km = 0, stagger = 0, support = 0, plan = 0, height = 0, status = 0;
    bool named = false;
    // The columns are known once the header is read, before the first row.
    const auto columns = [&](const std::vector<std::string>& header) {
        km = required(header, path, "km", "a supports file");
        stagger = required(header, path, "stagger", "a supports file");
        support = columnOf(header, "support");
        plan = columnOf(header, "line_plan");
        height = columnOf(header, "height");
        status = columnOf(header, "status");
        // Both columns are needed. Without them the rows are still checked for their field count,
        // but no reading is kept and the plan stays empty.
        named = support != CsvTable::npos && plan != CsvTable::npos;
    };
    readRows(path, text, columns, [&](const std::vector<std::string_view>& row, std::size_t line) {
        if (!named)
            return;
        // Each row that gets past this test adds a reading, so an empty list marks the first row,
        // whose plan the later rows must repeat.
        if (run.readings.empty())
            run.plan = std::string(row[plan]);
        else if (row[plan] != run.plan)
            throw DataError(fileMessage(path, "line " + std::to_string(line) + " names the line plan " +
                                                  std::string(row[plan]) + ", the rows before it " + run.plan));
        SupportReading reading;
        reading.support = std::string(row[support]);
        reading.km = number(row[km], path, line, "km");
        reading.stagger = number(row[stagger], path, line, "stagger");
        reading.height = height == CsvTable::npos ? quietNaN() : number(row[height], path, line, "height");
        // Only a support the run matched was measured there.
        if (status != CsvTable::npos && row[status] != "matched") {
            reading.stagger = quietNaN();
            reading.height = quietNaN();
        }
        // Comes after the status test, so that a height of an unmatched support does not count.
        run.hasHeight = run.hasHeight || !std::isnan(reading.height);
        run.readings.push_back(std::move(reading));
    });
    return run;
}

RunFindings readRunFindings(const std::string& path)
{
    RunFindings run{readCsvTable(path), {}};
    const CsvTable& table = run.table;
    const std::size_t kind = required(table.header, path, "kind", "a findings file");
    const std::size_t start = required(table.header, path, "start_km", "a findings file");
    const std::size_t end = required(table.header, path, "end_km", "a findings file");
    // Stretch r describes table row r; the order must stay the same for the two to be used
    // together.
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        run.stretches.push_back({table.rows[r][kind], number(table.rows[r][start], path, table.lines[r], "start_km"),
                                 number(table.rows[r][end], path, table.lines[r], "end_km")});
    return run;
}

} // namespace railmeas

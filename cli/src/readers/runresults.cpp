#include "runresults.h"

#include "clierrors.h"
#include "quietnan.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace railmeas {

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DataError(fileMessage(path, std::string("cannot be read: ") + std::strerror(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw DataError(fileMessage(path, "could not be read completely"));
    return text.str();
}

// The fields of one line starting at at; at is left after its line end.
// Quoted fields may hold commas, doubled quotes and line ends.
std::vector<std::string> nextRow(const std::string& text, std::size_t& at, std::size_t& line, const std::string& path)
{
    std::vector<std::string> fields(1);
    const std::size_t firstLine = line;
    bool quoted = false;
    while (at < text.size()) {
        const char c = text[at++];
        if (quoted) {
            if (c == '"' && at < text.size() && text[at] == '"') {
                fields.back() += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                line += c == '\n' ? 1 : 0;
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            ++line;
            break;
        } else if (c != '\r' || (at < text.size() && text[at] != '\n')) {
            fields.back() += c;
        }
    }
    if (quoted)
        throw DataError(fileMessage(path, "line " + std::to_string(firstLine) + ": a quoted field is not closed"));
    return fields;
}

double number(const std::string& field, const CsvTable& table, std::size_t row, const std::string& column)
{
    if (field.empty() || field == "nan" || field == "-nan")
        return quietNaN();
    double value = 0;
    const char* begin = field.data() + (field[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        throw DataError(fileMessage(table.path, "line " + std::to_string(table.lines[row]) + ": " + column + " '" + field +
                                                    "' is not a number; is this the file the tool wrote?"));
    return value;
}

std::size_t required(const CsvTable& table, const std::string& name, const std::string& what)
{
    const std::size_t column = table.column(name);
    if (column == CsvTable::npos)
        throw DataError(fileMessage(table.path, "has no column " + name + "; is it " + what + " the tool wrote?"));
    return column;
}

} // namespace

std::size_t CsvTable::column(const std::string& name) const
{
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return i;
    return npos;
}

CsvTable readCsvTable(const std::string& path)
{
    const std::string text = fileText(path);
    CsvTable table;
    table.path = path;
    std::size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    std::size_t line = 1;
    if (at >= text.size())
        throw DataError(fileMessage(path, "is empty; a header row was expected"));
    table.header = nextRow(text, at, line, path);
    while (at < text.size()) {
        const std::size_t rowLine = line;
        std::vector<std::string> row = nextRow(text, at, line, path);
        if (row.size() == 1 && row[0].empty())
            continue; // an empty line
        if (row.size() != table.header.size())
            throw DataError(fileMessage(path, "line " + std::to_string(rowLine) + " has " +
                                                  std::to_string(row.size()) + " fields, the header " +
                                                  std::to_string(table.header.size())));
        table.rows.push_back(std::move(row));
        table.lines.push_back(rowLine);
    }
    return table;
}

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
    const CsvTable table = readCsvTable(path);
    RunSupports run;
    run.path = path;
    const std::size_t km = required(table, "km", "a supports file");
    const std::size_t stagger = required(table, "stagger", "a supports file");
    const std::size_t support = table.column("support");
    const std::size_t plan = table.column("line_plan");
    const std::size_t height = table.column("height");
    const std::size_t status = table.column("status");
    if (support == CsvTable::npos || plan == CsvTable::npos)
        return run;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& row = table.rows[r];
        if (r == 0)
            run.plan = row[plan];
        else if (row[plan] != run.plan)
            throw DataError(fileMessage(path, "line " + std::to_string(table.lines[r]) + " names the line plan " + row[plan] +
                                                  ", the rows before it " + run.plan));
        SupportReading reading;
        reading.support = row[support];
        reading.km = number(row[km], table, r, "km");
        reading.stagger = number(row[stagger], table, r, "stagger");
        reading.height = height == CsvTable::npos ? quietNaN() : number(row[height], table, r, "height");
        // Only a support the run matched was measured there.
        if (status != CsvTable::npos && row[status] != "matched") {
            reading.stagger = quietNaN();
            reading.height = quietNaN();
        }
        run.hasHeight = run.hasHeight || !std::isnan(reading.height);
        run.readings.push_back(std::move(reading));
    }
    return run;
}

RunFindings readRunFindings(const std::string& path)
{
    RunFindings run{readCsvTable(path), {}};
    const CsvTable& table = run.table;
    const std::size_t kind = required(table, "kind", "a findings file");
    const std::size_t start = required(table, "start_km", "a findings file");
    const std::size_t end = required(table, "end_km", "a findings file");
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        run.stretches.push_back({table.rows[r][kind], number(table.rows[r][start], table, r, "start_km"),
                                 number(table.rows[r][end], table, r, "end_km")});
    return run;
}

} // namespace railmeas

/*
 * Turns a table of summary rows into CSV or JSON text and writes it to a file, and joins the
 * summaries of several shares back into one. Writing goes from a SummaryTable through summaryText
 * to writeTextAtomically. Merging takes the format from the file names, parses each input into
 * ShareRow records, sorts them by input index, checks that they cover one list of one run exactly
 * once, sums the requested count columns and writes the result. The CSV parser undoes the quoting
 * of the CSV writer, so the two must change together. Nothing is kept between calls: the state
 * travels in arguments and results.
 */
#include "summaryfile.h"

#include "clierrors.h"
#include "diagnostics.h"
#include "outputfile.h"
#include "printabletext.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

namespace railmeas {

namespace {

// summaryText requires these two names in cells 0 and 1 of each row, in this order, and
// csvShareRows reads the index and the count from those positions; the JSON reader finds them by
// name instead.
const char* const INDEX_COLUMN = "input_index";
const char* const COUNT_COLUMN = "input_count";
// The columns that name the run a row belongs to: equal in every row of
// the shares of one call.
const char* const RUN_COLUMNS[] = {"command", "input_list"};

std::string lowerCase(std::string text)
{
    // std::tolower is defined only for values of unsigned char and EOF, so a plain char that may
    // be negative is converted first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8Length(const std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t point = 0;
    // The lead byte gives the length and the top bits of the code point. 0xc0 and 0xc1 are left
    // out because they could only begin overlong two-byte forms, which is why the overlong test
    // below looks at lengths 3 and 4 alone.
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        point = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        point = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        point = c & 0x07;
    }
    // This must come before the loop, which reads text[i + k] without a check of its own. A
    // sequence cut off by the end of the text gives 0 here.
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. For e2 82 ac the point goes from 0x02 to 0x82 to
        // 0x20ac, the euro sign.
        point = (point << 6) | (next & 0x3f);
    }
    // A point that would fit a shorter form is overlong: e0 80 80 gives 0, below 0x800. The upper
    // bound on the next line is needed although the lead byte stops at 0xf4, since f4 90 80 80
    // gives 0x110000.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    return overlong || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff ? 0 : length;
}

// Appends text with every byte outside well-formed UTF-8 as \xHH (and the
// backslash too when asked, which makes the spelling reversible).
void appendSummaryText(std::string& out, const std::string_view text, bool spellBackslash)
{
    static const char* const hex = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 0 || (spellBackslash && c == '\\')) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            // Only one byte is passed over after a spelled byte, so the bytes behind it are judged
            // afresh. A cut sequence e2 82 becomes \xe2\x82, while e2 followed by the letter a
            // becomes \xe2a with the letter kept.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

// Shortest text that reads back to the same double.
std::string shortestNumber(double value)
{
    // to_chars writes no terminating zero, so the string is built from the start and the returned
    // end. The shortest form of a double takes at most 24 characters, well within the buffer.
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// ---------------------------------------------------------------- CSV

bool needsQuotes(const std::string& cell)
{
    if (cell.empty())
        return false;
    // Edge spaces and tabs would survive this file's own parser unquoted; the quotes keep them for
    // programs that trim cells.
    if (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t' || cell.back() == '\t')
        return true;
    return cell.find_first_of(",\"\r\n") != std::string::npos;
}

// A quote inside a quoted cell is doubled, which parseCsv reads back as one: a"b is written as
// "a""b". A quote alone makes quoting necessary, so an unquoted cell never holds one.
void appendCsvCell(std::string& out, const std::string& cell)
{
    if (!needsQuotes(cell)) {
        out += cell;
        return;
    }
    out += '"';
    for (char c : cell) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Gives the cell's plain content, before any CSV quoting, which appendCsvCell adds later. A text
// comes back unchanged; the merge relies on this, because it holds all CSV cells as texts and a
// list already joined must not have its ';' spelled again.
std::string csvCell(const SummaryValue& value)
{
    switch (value.kind()) {
    case SummaryValue::Kind::text:
        return value.textValue();
    case SummaryValue::Kind::list: {
        std::string joined;
        // A ';' inside a name is spelled \x3b, so that the field splits
        // back into the names exactly.
        for (std::size_t i = 0; i < value.listValue().size(); ++i) {
            if (i)
                joined += ';';
            // The names x;y and z give x\x3by;z: the only bare ';' is the one between the names.
            for (const char c : value.listValue()[i])
                joined += c == ';' ? std::string("\\x3b") : std::string(1, c);
        }
        return joined;
    }
    case SummaryValue::Kind::count:
        return std::to_string(value.countValue());
    case SummaryValue::Kind::number:
        return shortestNumber(value.numberValue());
    }
    return {};
}

// Every record, the last one included, ends with a line feed. parseCsv takes a missing one as the
// sign of a file cut short.
void appendCsvRecord(std::string& out, const std::vector<std::string>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        appendCsvCell(out, cells[i]);
    }
    out += '\n';
}

// Records of a CSV text as the writer above makes them (quoted cells may
// hold commas, quotes and line breaks). Throws DataError naming the file.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, const std::string& name)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string cell;
    std::size_t i = 0;
    std::size_t line = 1;
    while (i < text.size()) {
        // A quote opens a quoted cell only as the first character of the cell; further on it is
        // ordinary text.
        if (text[i] == '"' && cell.empty()) {
            ++i;
            for (;;) {
                if (i >= text.size())
                    throw DataError(fileMessage(name, "a quoted cell opened on line " + std::to_string(line) +
                                                          " is never closed; is the file complete?"));
                if (text[i] == '"') {
                    // Two quotes in a row stand for one and the cell goes on; a single quote
                    // closes it. The bounds test lets a closing quote be the last character of the
                    // text.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Line breaks inside quotes are counted too, so the messages give the line of the
                // file and not the number of the record.
                if (text[i] == '\n')
                    ++line;
                cell += text[i++];
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\n')
                throw DataError(fileMessage(name, "line " + std::to_string(line) +
                                                      ": text after a quoted cell; was it written by railmeas?"));
            // The finished content stays in cell, and the next pass takes the comma or line feed
            // behind it as it does for an unquoted cell. For that reason anything else after the
            // closing quote was refused above.
            continue;
        }
        const char c = text[i++];
        if (c == ',') {
            record.push_back(std::move(cell));
            // A string that was moved from holds an unspecified value, so it is cleared before the
            // next cell is gathered; the record below is treated likewise.
            cell.clear();
        } else if (c == '\n') {
            record.push_back(std::move(cell));
            cell.clear();
            records.push_back(std::move(record));
            record.clear();
            ++line;
        } else {
            cell += c;
        }
    }
    // A complete text leaves both empty. With "a,b\n1,2" the record still holds 1 and the cell 2,
    // so the cut row is refused instead of being dropped.
    if (!cell.empty() || !record.empty())
        throw DataError(fileMessage(name, "the last row has no line end; is the file complete?"));
    return records;
}

// ---------------------------------------------------------------- JSON

using Json = nlohmann::ordered_json;

// A JSON string holds UTF-8 only: any other byte is spelled \xHH, as the
// messages spell it (text from the tool's own rows has none left).
std::string validUtf8(const std::string& text)
{
    std::string out;
    appendSummaryText(out, text, false);
    return out;
}

// Backslashes are left alone here: names that came through summaryName carry their \xHH already,
// and spelling the backslash once more would change them. The JSON writer adds its own escapes in
// jsonLine.
Json jsonValue(const SummaryValue& value)
{
    switch (value.kind()) {
    case SummaryValue::Kind::text:
        return validUtf8(value.textValue());
    case SummaryValue::Kind::list: {
        Json list = Json::array();
        for (const std::string& item : value.listValue())
            list.push_back(validUtf8(item));
        return list;
    }
    case SummaryValue::Kind::count:
        return value.countValue();
    case SummaryValue::Kind::number:
        // JSON has no spelling for NaN or the infinities, so they become null; the CSV cell keeps
        // them as text.
        return std::isfinite(value.numberValue()) ? Json(value.numberValue()) : Json(nullptr);
    }
    return nullptr;
}

// One row object on one line.
std::string jsonLine(const Json& object)
{
    // The indent of -1 puts the whole object on one line, and false keeps non-ASCII characters as
    // they are. The strict handler throws on malformed UTF-8, so strings must have passed
    // validUtf8 or come from the JSON parser, which refuses such bytes itself.
    return object.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// ---------------------------------------------------------------- merge

std::string readWholeFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. Line ends inside quoted cells and the byte
    // positions in the messages depend on that.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DataError(fileMessage(path, "cannot open this summary; did every share of the run finish?"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw DataError(fileMessage(path, "cannot read this summary"));
    return text;
}

// Accepts a plain decimal number from 0 that fills the whole text. Empty text, a leading space or
// plus sign, "12x", "-1" and a value beyond 64 bits all end in DataError. It serves the index
// columns and, through addToTotal, the count columns.
std::int64_t parseIndexNumber(const std::string& text, const std::string& name, const char* what)
{
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        throw DataError(fileMessage(name, std::string("'") + text + "' is not a valid " + what +
                                              "; was this summary written by railmeas?"));
    return value;
}

// One row of a share's summary: where it belongs, and its cells (CSV) or
// its object (JSON).
struct ShareRow
{
    std::int64_t index = 0;
    std::int64_t count = 0;
    SummaryRow cells; // CSV
    Json object;      // JSON
    std::string source;

    // The text of a column that names the run, "" where the row has none.
    std::string runValue(const std::string& column) const
    {
        // Only rows read from JSON have an object here; in a CSV row it keeps its default null,
        // and the cells are searched instead.
        if (object.is_object()) {
            const auto found = object.find(column);
            if (found == object.end())
                return {};
            return found->is_string() ? found->get<std::string>()
                                      : found->dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        for (const auto& [name, value] : cells)
            if (name == column)
                return value.textValue();
        return {};
    }
};

// The rows of a CSV summary; an empty cell is a value the row does not have.
std::vector<ShareRow> csvShareRows(const std::string& path, const std::vector<std::string>& fixedColumns)
{
    std::vector<std::vector<std::string>> records = parseCsv(readWholeFile(path), path);
    // The fixed columns must be the first ones, in order; more may follow. The size is tested
    // first because std::equal would otherwise read past a shorter header. An empty file has no
    // record and is refused here too.
    if (records.empty() || records.front().size() < fixedColumns.size() ||
        !std::equal(fixedColumns.begin(), fixedColumns.end(), records.front().begin()))
        throw DataError(fileMessage(path, "does not start with the columns of a railmeas summary (" +
                                              fixedColumns[0] + "," + fixedColumns[1] + ",...); "
                                              "was it written by railmeas --summary?"));
    const std::vector<std::string>& header = records.front();
    for (std::size_t c = 0; c < header.size(); ++c)
        if (std::find(header.begin(), header.begin() + std::ptrdiff_t(c), header[c]) != header.begin() + std::ptrdiff_t(c))
            throw DataError(fileMessage(path, "its header names the column '" + printableText(header[c]) +
                                                  "' twice; which value counts is not known: keep one"));
    std::vector<ShareRow> rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        if (records[r].size() != header.size())
            throw DataError(fileMessage(path, "row " + std::to_string(r + 1) + " has " +
                                                  std::to_string(records[r].size()) + " cells, the header " +
                                                  std::to_string(header.size())));
        ShareRow row;
        // Both numbers are read from the record before the loop below moves its cells away. An
        // empty index or count cell is refused here, so the two are sure to lead row.cells, as
        // summaryText requires.
        row.index = parseIndexNumber(records[r][0], path, "input index");
        row.count = parseIndexNumber(records[r][1], path, "input count");
        for (std::size_t c = 0; c < header.size(); ++c)
            if (!records[r][c].empty())
                row.cells.emplace_back(header[c], SummaryValue::text(std::move(records[r][c])));
        row.source = path;
        rows.push_back(std::move(row));
    }
    return rows;
}

// A row's index number: a whole number from 0.
std::int64_t jsonIndexNumber(const Json& object, const char* key, const std::string& name, std::size_t row)
{
    const auto found = object.find(key);
    // The parser stores a whole number from 0 as unsigned, so -1, 3.0 and "3" in quotes are all
    // refused.
    if (found == object.end() || !found->is_number_unsigned())
        throw DataError(fileMessage(name, "row " + std::to_string(row + 1) + " has no " + key +
                                              " (a whole number from 0); was this summary written by railmeas?"));
    return static_cast<std::int64_t>(found->get<std::uint64_t>());
}

// The rows of a JSON summary: any valid JSON array of row objects (as the
// tool writes it, or pretty-printed, or rewritten by another program).
std::vector<ShareRow> jsonShareRows(const std::string& path)
{
    // The parser takes a key given twice with its last value, and stops at
    // a number beyond the range of double with a text of its own: the
    // callback follows the rows and their keys, so that both are refused
    // naming the row (rows are the objects at depth 1 of the array).
    std::size_t row = 0;
    std::string key;
    std::set<std::string> keys;
    std::string twice;
    std::size_t twiceRow = 0;
    // Runs while the parser works and only takes notes: the duplicate is reported after the parse,
    // since a syntax error further on takes precedence. Keys of objects nested inside a row arrive
    // at a greater depth and are ignored, so key stays on the row's own column and names the right
    // place when a number is out of range.
    const auto follow = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::object_start) {
            ++row;
            keys.clear();
            key.clear();
        } else if (depth == 2 && event == Json::parse_event_t::key && parsed.is_string()) {
            key = parsed.get<std::string>();
            if (!keys.insert(key).second && twice.empty()) {
                twice = key;
                twiceRow = row;
            }
        } else if (depth <= 1) {
            key.clear();
        }
        // Returning true keeps the value; false would make the parser drop it from the result.
        return true;
    };
    const auto shownKey = [](const std::string& k) { return printableText(k); };
    const std::string text = readWholeFile(path);
    Json summary;
    try {
        summary = Json::parse(text, follow);
    } catch (const Json::parse_error& e) {
        // A position beyond the last byte means the parser ran into the end of the text, which
        // points to a file cut short and not to a wrong character.
        const std::string where = e.byte > text.size() ? "it ends before the array is closed"
                                                        : "it stops making sense at byte " + std::to_string(e.byte);
        throw DataError(fileMessage(path, "is not valid JSON: " + where +
                                              (row ? " (in row " + std::to_string(row) + ")" : std::string()) +
                                              "; is the file complete?"));
    } catch (const Json::out_of_range&) {
        throw DataError(fileMessage(path, "row " + std::to_string(row) +
                                              (key.empty() ? std::string(" holds") : " holds under '" + shownKey(key) + "'") +
                                              " a number beyond the range of double; was this summary written by "
                                              "railmeas?"));
    } catch (const Json::exception&) {
        throw DataError(fileMessage(path, "row " + std::to_string(row) +
                                              " cannot be read as JSON; was this summary written by railmeas?"));
    }
    if (!twice.empty())
        throw DataError(fileMessage(path, "row " + std::to_string(twiceRow) + " holds '" + shownKey(twice) +
                                              "' twice; which value counts is not known: keep one"));
    if (!summary.is_array())
        throw DataError(fileMessage(path, "is not a JSON array of summary rows; was it written by railmeas --summary?"));
    std::vector<ShareRow> rows;
    for (std::size_t k = 0; k < summary.size(); ++k) {
        Json& object = summary[k];
        if (!object.is_object())
            throw DataError(fileMessage(path, "row " + std::to_string(k + 1) + " is not an object"));
        ShareRow row;
        row.index = jsonIndexNumber(object, INDEX_COLUMN, path, k);
        row.count = jsonIndexNumber(object, COUNT_COLUMN, path, k);
        // The object is moved only after its index and count were read from it.
        row.object = std::move(object);
        row.source = path;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Shows the first ten at most: the twelve indices 0 to 11 give "0, 1, 2, 3, 4, 5, 6, 7, 8, 9 and 2
// more".
std::string joinedIndices(const std::vector<std::int64_t>& indices)
{
    std::string text;
    const std::size_t shown = std::min<std::size_t>(indices.size(), 10);
    for (std::size_t i = 0; i < shown; ++i)
        text += (i ? ", " : "") + std::to_string(indices[i]);
    if (indices.size() > shown)
        text += " and " + std::to_string(indices.size() - shown) + " more";
    return text;
}

// The text goes to the temporary path and commit() is reached only when it was written in full; a
// failure throws before it. The inner block closes the stream, so the file is no longer open when
// it is committed.
void writeTextAtomically(const std::string& path, const std::string& text)
{
    OutputFile output(path);
    {
        std::ofstream out(output.temporaryPath(), std::ios::binary | std::ios::trunc);
        out << text;
        // Text still in the stream's buffer has not met a full disk yet; flushing first lets the
        // test below see that failure.
        out.flush();
        if (!out)
            throw DataError(fileMessage(path, "the summary could not be written completely; is the disk full?"));
    }
    output.commit();
}

} // namespace

std::string summaryName(std::string_view bytes)
{
    std::string spelt;
    appendSummaryText(spelt, bytes, true);
    return spelt;
}

SummaryFormat summaryFormatOf(const std::string& path)
{
    const std::string lower = lowerCase(path);
    const auto endsWith = [&lower](const std::string& end) {
        // The name must be longer than the extension: "run.CSV" is accepted, a bare ".csv" is not.
        return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith(".csv"))
        return SummaryFormat::csv;
    if (endsWith(".json"))
        return SummaryFormat::json;
    throw UsageError(fileMessage(path, "a summary's name must end in .csv or .json (its format)"));
}

// Each of these four makers sets the kind and the one field that belongs to it; the others keep
// their defaults. Reading a value through the accessor of another kind therefore gives an empty
// text or list, or 0, and no error, so callers look at kind() first unless they made the value
// themselves.
SummaryValue SummaryValue::text(std::string value)
{
    SummaryValue v;
    v.m_kind = Kind::text;
    v.m_text = std::move(value);
    return v;
}

SummaryValue SummaryValue::list(std::vector<std::string> values)
{
    SummaryValue v;
    v.m_kind = Kind::list;
    v.m_list = std::move(values);
    return v;
}

SummaryValue SummaryValue::count(std::int64_t value)
{
    SummaryValue v;
    v.m_kind = Kind::count;
    v.m_count = value;
    return v;
}

SummaryValue SummaryValue::number(double value)
{
    SummaryValue v;
    v.m_kind = Kind::number;
    v.m_number = value;
    return v;
}

std::vector<std::string> summaryIndexColumns()
{
    return {INDEX_COLUMN, COUNT_COLUMN};
}

// With the fixed columns input_index and input_count, a first row that adds b and a second that
// adds a and b, the header is input_index, input_count, b, a. Without rows it is the fixed columns
// alone.
std::vector<std::string> summaryColumns(const SummaryTable& table)
{
    std::vector<std::string> columns = table.fixedColumns;
    for (const SummaryRow& row : table.rows)
        for (const auto& cell : row)
            if (std::find(columns.begin(), columns.end(), cell.first) == columns.end())
                columns.push_back(cell.first);
    return columns;
}

std::string summaryText(SummaryFormat format, const SummaryTable& table)
{
    const std::vector<std::string>& fixed = table.fixedColumns;
    RAILMEAS_REQUIRE(fixed.size() >= 2 && fixed[0] == INDEX_COLUMN && fixed[1] == COUNT_COLUMN);
    std::string out;
    if (format == SummaryFormat::json) {
        // Each object holds the row's own cells in its own order, one per line.
        out += "[\n";
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const SummaryRow& row = table.rows[r];
            RAILMEAS_REQUIRE(row.size() >= 2 && row[0].first == INDEX_COLUMN && row[1].first == COUNT_COLUMN);
            Json object = Json::object();
            // The ordered JSON type keeps keys in the order they are inserted, so the cells appear
            // as the row lists them.
            for (const auto& [name, value] : row)
                object[validUtf8(name)] = jsonValue(value);
            out += jsonLine(object);
            out += r + 1 < table.rows.size() ? ",\n" : "\n";
        }
        out += "]\n";
        return out;
    }

    const std::vector<std::string> columns = summaryColumns(table);
    std::map<std::string, std::size_t> position;
    for (std::size_t c = 0; c < columns.size(); ++c)
        position[columns[c]] = c;
    appendCsvRecord(out, columns);
    for (const SummaryRow& row : table.rows) {
        RAILMEAS_REQUIRE(row.size() >= 2 && row[0].first == INDEX_COLUMN && row[1].first == COUNT_COLUMN);
        // All cells start empty, so a column the row does not have is written as an empty cell.
        // position.at() finds each name because summaryColumns gathered the names from these same
        // rows.
        std::vector<std::string> cells(columns.size());
        for (const auto& [name, value] : row)
            cells[position.at(name)] = csvCell(value);
        appendCsvRecord(out, cells);
    }
    return out;
}

void writeSummary(const std::string& path, const SummaryTable& table)
{
    writeTextAtomically(path, summaryText(summaryFormatOf(path), table));
}

namespace {

// Adds to the entry of the column or appends a new one. The linear search over a vector keeps the
// columns in the order they first appear, which a sorted map would lose.
void addToTotal(ColumnTotals& totals, const std::string& column, const std::string& count, const std::string& source)
{
    const std::int64_t value = parseIndexNumber(count, source, (column + " count").c_str());
    for (auto& [name, total] : totals)
        if (name == column) {
            total += value;
            return;
        }
    totals.emplace_back(column, value);
}

// The counts under keys starting with prefix in a JSON row.
void addJsonTotals(ColumnTotals& totals, const Json& object, const std::string& prefix, const std::string& source)
{
    for (const auto& [key, value] : object.items()) {
        if (key.rfind(prefix, 0) != 0)
            continue;
        if (!value.is_number_unsigned())
            throw DataError(fileMessage(source, "'" + value.dump(-1, ' ', false, Json::error_handler_t::replace) +
                                                    "' is not a valid " + key + " count; was this summary written "
                                                    "by railmeas?"));
        // The number takes the way through text so that CSV and JSON share one check: an unsigned
        // value above the range of int64_t, which the JSON type can hold, is refused by
        // parseIndexNumber.
        addToTotal(totals, key, std::to_string(value.get<std::uint64_t>()), source);
    }
}

} // namespace

// All inputs are read and checked before the output is opened, so a refused merge leaves an
// existing output as it was. The checks build on one another: the sort gives the order the sweep
// over the indices needs, and the common count gives its bounds.
ColumnTotals mergeSummaries(const std::string& output, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& fixedColumns,
                            const std::vector<std::string>& totalPrefixes)
{
    RAILMEAS_REQUIRE(fixedColumns.size() >= 2 && fixedColumns[0] == INDEX_COLUMN && fixedColumns[1] == COUNT_COLUMN);
    const SummaryFormat format = summaryFormatOf(output);
    for (const std::string& input : inputs)
        if (summaryFormatOf(input) != format)
            throw UsageError(fileMessage(input, "is in another format than " + output +
                                                    "; merge CSV summaries into a .csv, JSON into a .json"));
    std::vector<ShareRow> rows;
    for (const std::string& input : inputs) {
        std::vector<ShareRow> share =
            format == SummaryFormat::csv ? csvShareRows(input, fixedColumns) : jsonShareRows(input);
        std::move(share.begin(), share.end(), std::back_inserter(rows));
    }

    std::stable_sort(rows.begin(), rows.end(), [](const ShareRow& a, const ShareRow& b) { return a.index < b.index; });
    // Without any rows the count is 0, the checks below have nothing to refuse, and the result is
    // a summary with no rows. rows.front() is used further down only inside loops over the rows.
    const std::int64_t count = rows.empty() ? 0 : rows.front().count;
    for (const ShareRow& row : rows)
        if (row.count != count)
            throw DataError(fileMessage(row.source, "belongs to a list of " + std::to_string(row.count) +
                                                        " inputs, " + rows.front().source + " to one of " +
                                                        std::to_string(count) + "; are they from the same run?"));
    // Shares of one run: the same command over the same list.
    for (const char* column : RUN_COLUMNS)
        for (const ShareRow& row : rows)
            if (row.runValue(column) != rows.front().runValue(column))
                throw DataError(fileMessage(row.source, std::string("was written by another run than ") +
                                                            rows.front().source + " (its " + column + " is '" +
                                                            row.runValue(column) + "', not '" +
                                                            rows.front().runValue(column) +
                                                            "'); merge the shares of one call only"));
    std::vector<std::int64_t> missing;
    std::vector<std::int64_t> twice;
    // The sweep walks the sorted rows once beside the expected indices. For a count of 4 and the
    // rows 0, 1, 1, 3 it finds 1 twice and 2 missing, and next ends at 4, past the last row.
    std::size_t next = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        std::size_t seen = 0;
        while (next < rows.size() && rows[next].index == index) {
            ++seen;
            ++next;
        }
        if (seen == 0)
            missing.push_back(index);
        if (seen > 1)
            twice.push_back(index);
    }
    // Rows left over have an index outside 0 to count - 1, such as index 3 in a list of 3. This is
    // tested first, because the sweep stops at a negative index and would then report the others
    // as missing.
    if (next < rows.size())
        throw DataError(fileMessage(rows[next].source, "holds input_index " + std::to_string(rows[next].index) +
                                                           " of a list of " + std::to_string(count) + " inputs"));
    if (!twice.empty())
        throw DataError(fileMessage(output, "input_index " + joinedIndices(twice) +
                                                " appear in more than one summary; was a share given twice?"));
    if (!missing.empty())
        throw DataError(fileMessage(output, std::to_string(missing.size()) + " of " + std::to_string(count) +
                                                " inputs have no row (input_index " + joinedIndices(missing) +
                                                "); did every share of the run finish?"));

    ColumnTotals totals;
    for (const std::string& totalPrefix : totalPrefixes)
        for (const ShareRow& row : rows) {
            // A JSON row keeps its values in the object and a CSV row in its cells, so each format
            // has its own way to the totals. Columns a row does not have add nothing.
            if (format == SummaryFormat::json) {
                addJsonTotals(totals, row.object, totalPrefix, row.source);
                continue;
            }
            for (const auto& [name, value] : row.cells)
                if (name.rfind(totalPrefix, 0) == 0)
                    addToTotal(totals, name, value.textValue(), row.source);
        }

    if (format == SummaryFormat::csv) {
        SummaryTable table;
        table.fixedColumns = fixedColumns;
        // The cells go back as the texts they were read as, so numbers keep their spelling and are
        // not converted again. The row's source is no longer needed, as all messages that name it
        // come earlier.
        for (ShareRow& row : rows)
            table.rows.push_back(std::move(row.cells));
        writeTextAtomically(output, summaryText(format, table));
        return totals;
    }
    // The objects are written directly and not through a SummaryTable, so that values keep their
    // JSON types. The brackets and line ends must match those in summaryText for the merged file
    // to equal that of a single call.
    std::string text = "[\n";
    for (std::size_t r = 0; r < rows.size(); ++r)
        text += jsonLine(rows[r].object) + (r + 1 < rows.size() ? ",\n" : "\n");
    text += "]\n";
    writeTextAtomically(output, text);
    return totals;
}

} // namespace railmeas

/*
 * Reads a table into one row per recording, in the table's order, and stops at the first problem.
 * The header line fixes which field index belongs to which column name; each later line is split
 * by csvFields and its cells are then looked up by name. Splitting and number checks work on one
 * line at a time, while the map of names already seen spans the whole table and catches repeats.
 */
#include "positionstable.h"

#include "clierrors.h"
#include "rowcheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace railmeas {

namespace {

// The fields of one CSV line; a quoted field may hold commas and doubled quotes.
std::vector<std::string> csvFields(const std::string& line, bool& ok)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    ok = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && trimmedField(fields.back()).empty()) {
            // A quote opens a quoted field only when nothing but blanks came before it, and those
            // blanks are dropped; in 5"x the quote is an ordinary character.
            fields.back().clear();
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // A quote still open at the end of the line is an error, as a field cannot run on into the
    // next line.
    ok = !quoted;
    for (std::string& f : fields)
        f = trimmedField(f);
    return fields;
}

} // namespace

std::vector<PositionsRow> readPositionsTable(const std::string& path)
{
    namespace fs = std::filesystem;
    const auto refuse = [&](std::size_t line, const std::string& what) {
        return UsageError("--positions-table " + path + (line ? " line " + std::to_string(line) : std::string()) +
                          ": " + what);
    };
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw refuse(0, "not a file that can be read");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw refuse(0, "cannot be opened");
    std::string text;
    std::getline(in, text);
    // A byte order mark left in place would become part of the first column name and hide that
    // column.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    bool ok = true;
    const std::vector<std::string> header = csvFields(text, ok);
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < header.size(); ++i)
        column.emplace(header[i], i);
    for (const char* needed : {"recording", "sample_spacing", "start_km", "decreasing"})
        if (!column.count(needed))
            throw refuse(1, std::string("the header has no column '") + needed +
                                "'; it names recording,sample_spacing,start_km,decreasing (and positions, optionally)");
    const fs::path folder = fs::path(path).parent_path();
    std::vector<PositionsRow> rows;
    std::map<std::string, std::size_t> seen;
    // The count also advances over blank lines, so that messages give the line's true place in the
    // table.
    for (std::size_t line = 2; std::getline(in, text); ++line) {
        if (trimmedField(text).empty())
            continue;
        const std::vector<std::string> fields = csvFields(text, ok);
        if (!ok)
            throw refuse(line, "a quoted field is not closed");
        // A column absent from the header and a row that ends early both give an empty text: under
        // recording,sample_spacing,start_km,decreasing the row A,0.25 has no start_km, and
        // decreasing stays false.
        const auto field = [&](const char* name) -> std::string {
            const auto c = column.find(name);
            return c != column.end() && c->second < fields.size() ? fields[c->second] : std::string();
        };
        const auto number = [&](const char* name) -> std::optional<double> {
            const std::string f = field(name);
            if (f.empty())
                return std::nullopt;
            double v = 0;
            if (!parseNumberField(f, v) || !std::isfinite(v))
                throw refuse(line, std::string(name) + " '" + f + "' is not a finite number");
            return v;
        };
        PositionsRow row;
        row.line = line;
        row.recording = field("recording");
        if (row.recording.empty())
            throw refuse(line, "the recording is not named");
        // emplace leaves an existing entry alone, so at->second is the line that named the
        // recording first.
        if (const auto [at, fresh] = seen.emplace(row.recording, line); !fresh)
            throw refuse(line, row.recording + " is named twice (also on line " + std::to_string(at->second) + ")");
        row.sampleSpacing = number("sample_spacing");
        row.startKm = number("start_km");
        std::string decreasing = field("decreasing");
        std::transform(decreasing.begin(), decreasing.end(), decreasing.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (decreasing == "yes" || decreasing == "true" || decreasing == "1")
            row.decreasing = true;
        else if (!(decreasing.empty() || decreasing == "no" || decreasing == "false" || decreasing == "0"))
            throw refuse(line, "decreasing '" + field("decreasing") + "' is neither yes nor no");
        // A relative name is joined to the table's folder, not to the working directory; whether
        // the file exists is not checked here.
        if (const std::string file = field("positions"); !file.empty())
            row.positionsFile = fs::path(file).is_absolute() ? file : (folder / file).string();
        if (!row.sampleSpacing && row.positionsFile.empty())
            throw refuse(line, row.recording + " has neither a sample_spacing nor a positions file");
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace railmeas

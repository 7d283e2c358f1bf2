/*
 * Reads two kinds of text input: rows of two numbers, judged and stored in one pass by a RowCheck
 * subclass, and a free list of numbers parted by commas or white space. Both readers open their
 * file through openInput, which turns a missing or unreadable file into a DataError.
 */
#include "pointinput.h"

#include "clierrors.h"
#include "rowcheck.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// Judging a row also stores it, so a second isDataRow call for the same row would add it twice.
// The target is held by reference and must outlive the check.
class PointRowCheck final : public RowCheck
{
public:
    PointRowCheck(const std::string& path, const std::string& columns, PointInput& target)
        : RowCheck(path, "two numbers " + columns)
        , m_target(target)
    {
    }

private:
    bool isDataRow(const CsvTokens& tokens) override
    {
        double a = 0, b = 0;
        // Both fields are parsed before either is stored, so a rejected row leaves the two columns
        // equally long.
        if (tokens.size() != 2 || !parseNumberField(tokens[0], a) || !parseNumberField(tokens[1], b))
            return false;
        m_target.first.push_back(a);
        m_target.second.push_back(b);
        return true;
    }

    PointInput& m_target;
};

std::ifstream openInput(const std::string& path)
{
    std::error_code error;
    // This overload returns false instead of throwing, so a path that cannot be examined is
    // reported as missing too.
    if (!std::filesystem::exists(path, error))
        throw DataError(fileMessage(path, "no such file; check the name and the folder"));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DataError(fileMessage(path, "cannot open the file; check its permissions"));
    return in;
}

} // namespace

PointInput readPointInput(const std::string& path, const std::string& columns)
{
    std::ifstream in = openInput(path);
    PointInput input;
    PointRowCheck check(path, columns, input);
    check.run(in);
    if (check.dataRows() == 0)
        throw DataError(fileMessage(path, "no row of two numbers " + columns + " found; is this a point file?"));
    input.skippedHeaderRows = check.headerRows();
    return input;
}

// Separators may repeat, and a file with nothing else in it gives an empty list, not an error.
std::vector<double> readNumberList(const std::string& path)
{
    std::ifstream in = openInput(path);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<double> numbers;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Adds 1 for a line feed and 0 otherwise, so a CR LF pair counts as one line.
            line += c == '\n';
            ++i;
            continue;
        }
        std::size_t stop = i;
        while (stop < text.size() && std::string_view(", \t\r\n").find(text[stop]) == std::string_view::npos)
            ++stop;
        double value = 0;
        const std::string field = text.substr(i, stop - i);
        if (!parseNumberField(field, value))
            throw DataError(fileMessage(path, "line " + std::to_string(line) + ": \"" + field.substr(0, 40) +
                                                  "\" is not a number; the file must hold numbers only"));
        numbers.push_back(value);
        i = stop;
    }
    return numbers;
}

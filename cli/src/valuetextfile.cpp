/*
 * Reads a text file of one number per line into doubles. readValueTextFile loads the whole file
 * and hands it to parseValueText, which walks it line by line and throws DataError with the line
 * number at the first fault. An empty file gives an empty list.
 */
#include "valuetextfile.h"

#include "clierrors.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

bool isBlank(char c)
{
    // The carriage return counts as blank so that lines ending in \r\n parse as well.
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

std::vector<double> parseValueText(const std::string& text, const std::string& name)
{
    std::vector<double> values;
    // An estimate of eight characters a line; longer or shorter lines change the speed, not the
    // result.
    values.reserve(text.size() / 8);
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t lineNumber = 0;
    std::size_t firstEmptyLine = 0; // 0: none pending
    while (p < end) {
        ++lineNumber;
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        const char* b = p;
        const char* e = lineEnd;
        while (b < e && isBlank(*b))
            ++b;
        while (e > b && isBlank(e[-1]))
            --e;
        p = lineEnd < end ? lineEnd + 1 : end;
        if (b == e) {
            if (firstEmptyLine == 0)
                firstEmptyLine = lineNumber;
            continue;
        }
        if (firstEmptyLine != 0)
            throw DataError(fileMessage(name, "line " + std::to_string(firstEmptyLine) +
                                                  " is empty; a channel file holds one number on every line"));
        // from_chars does not accept a leading plus sign.
        if (*b == '+')
            ++b;
        double value = 0;
        // Parsing must stop exactly at the trimmed end, so "1.5x" is refused instead of read as
        // 1.5.
        const auto [stop, error] = std::from_chars(b, e, value);
        // Out-of-range numbers are rejected as well: they cannot be a sample.
        if (error != std::errc() || stop != e)
            throw DataError(fileMessage(name, "line " + std::to_string(lineNumber) + ": \"" +
                                                  std::string(b, std::min<std::size_t>(e - b, 40)) +
                                                  "\" is not a number; a channel file holds one number on every line"));
        values.push_back(value);
    }
    return values;
}

std::vector<double> readValueTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DataError(fileMessage(path, "cannot open the file; check the name"));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw DataError(fileMessage(path, "the file could not be read completely"));
    // Moved out of the stream: a copy of the whole file would be wasted.
    return parseValueText(std::move(text).str(), path);
}

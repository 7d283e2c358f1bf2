#include "valuetextfile.h"

#include "clierrors.h"
#include "rowcheck.h"
#include "textinput.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace railmeas {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A mistyped number ("1e999", "-x") is reported, not taken for a header.
bool startsLikeANumber(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

} // namespace

ValueText parseValueTextInput(std::string_view text, const std::string& name)
{
    text = withoutByteOrderMark(text);
    ValueText result;
    std::vector<double>& values = result.values;
    values.reserve(estimatedLines(text));
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t lineNumber = 0;
    std::size_t firstEmptyLine = 0; // 0: none pending
    while (p < end) {
        ++lineNumber;
        // Most lines are a number and its line end: taken at once.
        if (firstEmptyLine == 0 && !isBlank(*p)) {
            double value = 0;
            const char* stop = leadingNumber(p, end, value);
            if (stop && (stop == end || *stop == '\n')) {
                values.push_back(value);
                p = stop == end ? end : stop + 1;
                continue;
            }
        }
        const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* lineEnd = newline ? static_cast<const char*>(newline) : end;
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
        double value = 0;
        // Out-of-range numbers are rejected as well: they cannot be a sample.
        if (wholeNumber(std::string_view(b, static_cast<std::size_t>(e - b)), value)) {
            values.push_back(value);
            continue;
        }
        if (lineNumber == 1 && !startsLikeANumber(*b)) {
            result.skippedHeaderRows = 1;
            continue;
        }
        throw DataError(fileMessage(name, "line " + std::to_string(lineNumber) + ": \"" +
                                              std::string(b, std::min<std::size_t>(e - b, 40)) +
                                              "\" is not a number; a channel file holds one number on every line"));
    }
    // A header alone is no channel (a file of another kind, most likely).
    if (result.skippedHeaderRows && values.empty())
        throw DataError(fileMessage(name, "only a header row and no number; a channel file holds one number on "
                                          "every line after an optional header row"));
    return result;
}

std::vector<double> parseValueText(std::string_view text, const std::string& name)
{
    return parseValueTextInput(text, name).values;
}

ValueText readValueTextInput(const std::string& path)
{
    // Moved out of the reading: a copy of the whole file would be wasted.
    return parseValueTextInput(readInputText(path), path);
}

std::vector<double> readValueTextFile(const std::string& path)
{
    return readValueTextInput(path).values;
}

} // namespace railmeas

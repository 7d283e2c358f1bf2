#pragma once
// Reading a channel stored as text, one value per line: the format the
// library writes its converted and filtered channels in, so that the output
// of one call can be the input of the next.
//
// Each line holds one number (blanks and a carriage return around it are
// allowed; "nan" and "inf" as the library writes them are accepted). A
// leading UTF-8 byte-order mark is skipped, and so is one header row: a
// first line that does not start like a number (a digit, a sign or a
// point), such as "height" or "value (mm)"; a header with no number after it
// is refused. Empty lines are accepted only at
// the end of the file. Anything else is a DataError naming the file and the
// line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

struct ValueText
{
    std::vector<double> values;
    std::size_t skippedHeaderRows = 0;
};

ValueText readValueTextInput(const std::string& path);
// The same over text in memory; `name` is used in messages.
ValueText parseValueTextInput(std::string_view text, const std::string& name);

// The values alone.
std::vector<double> readValueTextFile(const std::string& path);
std::vector<double> parseValueText(std::string_view text, const std::string& name);

} // namespace railmeas

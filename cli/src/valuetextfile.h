#pragma once
// Reading a channel stored as text, one value per line: the format the
// library writes its converted and filtered channels in, so that the output
// of one call can be the input of the next.
//
// Each line holds one number (blanks and a carriage return around it are
// allowed; "nan" and "inf" as the library writes them are accepted). Empty
// lines are accepted only at the end of the file. Anything else is a
// DataError naming the file and the line.

#include <string>
#include <vector>

std::vector<double> readValueTextFile(const std::string& path);
// The same over text in memory; `name` is used in messages.
std::vector<double> parseValueText(const std::string& text, const std::string& name);

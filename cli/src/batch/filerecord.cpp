/*
 * Turns numbers, counts and records into text for people. withUnit builds on valueText, so a
 * number reads the same with or without its unit, apart from the sign of a zero.
 */
#include "filerecord.h"

#include "valuetext.h"

namespace railmeas {

std::string valueText(double value)
{
    char text[MAX_VALUE_TEXT_LENGTH];
    return std::string(text, formatValue(text, value));
}

const char* statusName(FileStatus status)
{
    return status == FileStatus::done ? "done" : "failed";
}

const NamedValue* FileRecord::find(const std::string& name) const
{
    for (const NamedValue& v : values)
        if (v.name == name)
            return &v;
    return nullptr;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string joinedOutputs(const FileRecord& record)
{
    return joined(record.outputs);
}

std::string counted(std::size_t n, const std::string& singular, const std::string& plural)
{
    // Only 1 takes the singular, so a count of 0 gives "0 samples"; a plural is needed just where
    // adding "s" would be wrong.
    return std::to_string(n) + " " + (n == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

std::string headerRowsNote(const FileRecord& record)
{
    const std::size_t rows = record.skippedHeaderRows.value_or(0);
    return rows ? " (header rows skipped: " + std::to_string(rows) + ")" : "";
}

std::string withUnit(double value, const std::string& unit)
{
    // A negative zero compares equal to 0 and is replaced by plain 0.0, which drops its sign.
    const std::string text = valueText(value == 0 ? 0.0 : value);
    return unit.empty() ? text : text + " " + unit;
}

} // namespace railmeas

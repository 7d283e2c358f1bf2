/*
 * Gives the status names, the lookup of a value by name and the joined output list of a file's
 * record.
 */
#include "filerecord.h"

const char* statusName(FileStatus status)
{
    return status == FileStatus::done ? "done" : "failed";
}

// The first match wins; nullptr means there is none. The pointer goes into values and ends with a
// change of that vector.
const NamedValue* FileRecord::find(const std::string& name) const
{
    for (const NamedValue& v : values)
        if (v.name == name)
            return &v;
    return nullptr;
}

std::string joinedOutputs(const FileRecord& record)
{
    std::string text;
    for (const std::string& output : record.outputs)
        text += (text.empty() ? "" : ", ") + output;
    return text;
}

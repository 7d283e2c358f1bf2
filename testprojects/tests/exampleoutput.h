#pragma once
// Example outputs of the program replace the file of their name only when
// complete, and replace a symlink of that name rather than writing through it.

#include "fileutils.h"

#include <iostream>
#include <string>

namespace railmeas {

// Writes through write(temporaryPath) beside path and renames the result
// over path. When the file cannot be put in place (no temporary file in the
// folder, or the rename fails), prints openFailureLine (when not empty): the
// line the writer gives for a file it cannot open, which is what writing
// there directly would have said.
template <typename Write>
bool writeExampleOutput(const std::string& path, Write&& write, const char* openFailureLine = "")
{
    bool called = false;
    bool written = false;
    const bool done = writeFileReplacing(path, [&](const std::string& temporary) {
        called = true;
        written = write(temporary);
        return written;
    });
    if (!done && (!called || written) && *openFailureLine)
        std::cout << openFailureLine << std::endl;
    return done;
}

} // namespace railmeas

#pragma once
// Runs the railmeas program as a real process in a given folder and captures
// what it writes and how it ends.

#include "childprocess.h"

#include <cstddef>
#include <string>
#include <vector>

namespace railmeas {

struct RunOptions
{
    // Run as an unprivileged user (when the tests run as root), so that
    // folder permissions are enforced.
    bool unprivileged = false;
    // Replaces PATH when not empty (to hide gnuplot, for example).
    std::string path;
    // Signals the caller ignores, as nohup (SIGHUP) or a background job of
    // a script (SIGINT) does.
    std::vector<int> ignoredSignals;
    // Another program of the project to run instead of railmeas (the
    // self-test program, say).
    std::string program;
    // What the program reads on standard input, given as a regular file
    // (as "< file" in a shell); without it standard input is empty.
    std::string input;
    // Standard output opened on this file (as "> file"; /dev/full, say)
    // instead of being captured.
    std::string output;
    // The largest file the program may write, in bytes (as "ulimit -f"
    // sets it); 0: no limit of its own.
    std::size_t fileSizeLimit = 0;
};

ChildResult runRailmeas(const std::vector<std::string>& args, const std::string& folder,
                        const RunOptions& options = {});

} // namespace railmeas

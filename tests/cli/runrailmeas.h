#pragma once
// Runs the railmeas program as a real process in a given folder and captures
// what it writes and how it ends.

#include "childprocess.h"

#include <string>
#include <vector>

struct RunOptions
{
    // Run as an unprivileged user (when the tests run as root), so that
    // folder permissions are enforced.
    bool unprivileged = false;
    // Replaces PATH when not empty (to hide gnuplot, for example).
    std::string path;
};

ChildResult runRailmeas(const std::vector<std::string>& args, const std::string& folder,
                        const RunOptions& options = {});

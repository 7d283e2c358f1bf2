#pragma once
// Runs a piece of code in a forked child and captures what it really writes
// to standard output and standard error, and how it ends. Used for code that
// ends the process (failed checks, error banners with exit).

#include <functional>
#include <string>

namespace railmeas {

struct ChildResult
{
    int exitCode = -1;  // exit status when the child exited normally, else -1
    int signal = 0;     // terminating signal, 0 when it exited normally
    std::string out;
    std::string err;
};

// The child runs body and then exits with code 0.
ChildResult runInChild(const std::function<void()>& body);

} // namespace railmeas

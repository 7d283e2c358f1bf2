#pragma once
// How railmeas ends and how it reports what went wrong.
//
// Two kinds of failure, two exit codes: a usage error (the arguments cannot
// work: unknown option, rejected parameter value, outputs that would clash)
// stops before any file is touched; a data error (a file is missing, too
// short, malformed, or an output cannot be written) ends the processing of
// that file only, and the tool goes on with the next one.

#include <stdexcept>
#include <string>

namespace railmeas {

namespace exitcode {
constexpr int ok = 0;
constexpr int data = 1;
constexpr int usage = 2;
} // namespace exitcode

// The arguments cannot work; exit code 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file cannot be read, is malformed, or an output cannot be written;
// exit code 1. The message names the file.
class DataError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "railmeas: error: " and the message, one line on standard error; bytes
// outside printable text are shown escaped (see printabletext.h).
void reportError(const std::string& message);

// "FILE: what" - the form of every message about one file, with bytes outside
// printable text escaped.
std::string fileMessage(const std::string& path, const std::string& what);

} // namespace railmeas

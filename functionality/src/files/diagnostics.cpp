/*
 * Prints bannered errors to standard error, and bannered warnings and plain messages to standard
 * output, flushing each at once. A failed check becomes a returned false, an abort or an
 * exception, with the source path cut to its file name in the text.
 */
#include "diagnostics.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace railmeas {

const char* const ERROR_BANNER =
    "**** ERROR *******************************************************************\n";
const char* const WARNING_BANNER =
    "**** WARNING *****************************************************************\n";
const char* const CLOSING_BANNER =
    "******************************************************************************\n";

std::string fileNameOf(const std::string& path)
{
    // Both separators count, so "src\a/b.cpp" gives "b.cpp"; a path ending in a separator gives an
    // empty name.
    const auto pos = path.find_last_of("\\/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

void logError(const std::string& message, bool exitAfter)
{
    std::cerr << ERROR_BANNER << "  " << message << std::endl << CLOSING_BANNER << std::flush;
    // exit runs the static destructors but does not unwind the stack, so the callers' local
    // objects are not destroyed.
    if (exitAfter)
        std::exit(1);
}

void logWarning(const std::string& message)
{
    std::cout << WARNING_BANNER << "  " << message << std::endl << CLOSING_BANNER << std::flush;
}

void logMessage(const std::string& message)
{
    std::cout << message << std::endl;
}

bool reportAssertion(const char* expression, int line, const char* file)
{
    logError("expression \"" + std::string(expression) + "\" failed on line " + std::to_string(line)
                 + " in file " + fileNameOf(file),
             false);
    return false;
}

std::string assertionMessage(const char* expression, int line, const char* file)
{
    return "Expression \"" + std::string(expression) + "\" failed in file " + fileNameOf(file)
           + " on line " + std::to_string(line) + ".";
}

void failAssertion(const char* expression, int line, const char* file)
{
    // The report goes out first, already flushed, because abort runs no destructors and need not
    // flush streams.
    reportAssertion(expression, line, file);
    // Give an attached debugger the chance to stop here; without one SIGTRAP
    // is ignored, and abort ends the process.
    std::signal(SIGTRAP, SIG_IGN);
    std::raise(SIGTRAP);
    std::abort();
}

void throwPrecondition(const char* expression, int line, const char* file)
{
    throw PreconditionError(assertionMessage(expression, line, file));
}

} // namespace railmeas

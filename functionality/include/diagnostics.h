#pragma once
// Reporting of broken preconditions and framed log banners.
//
// The processing library reports a violated precondition by throwing
// PreconditionError (REQUIRE); the file utilities use the framed error banner
// on standard error (ASSERT, logError). The banner functions write to the
// shared standard streams without locking: call them from one thread.

#include <stdexcept>
#include <string>

namespace railmeas {

// The error type thrown by REQUIRE.
class PreconditionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

extern const char* const ERROR_BANNER;   // "**** ERROR ****...\n", 78 characters and a newline
extern const char* const WARNING_BANNER; // "**** WARNING ****...\n"
extern const char* const CLOSING_BANNER; // 78 asterisks and a newline

// The part of path after its last backslash or forward slash; the whole path
// when it holds neither.
std::string fileNameOf(const std::string& path);

// Error banner, two blanks, the message, closing banner; all on standard error.
// Ends the process with exit code 1 when exitAfter is true.
void logError(const std::string& message, bool exitAfter);
// The same frame with the warning header, on standard output.
void logWarning(const std::string& message);
// The message and end of line on standard output.
void logMessage(const std::string& message);

// Writes the error banner for a failed assertion and returns false.
bool reportAssertion(const char* expression, int line, const char* file);

// "Expression \"<expr>\" failed in file <name> on line <line>."
std::string assertionMessage(const char* expression, int line, const char* file);

[[noreturn]] void failAssertion(const char* expression, int line, const char* file);
[[noreturn]] void throwPrecondition(const char* expression, int line, const char* file);

// Guard against programming errors in the file utilities: reports and aborts.
#define RAILMEAS_ASSERT(condition) \
    do { if (!(condition)) ::railmeas::failAssertion(#condition, __LINE__, __FILE__); } while (false)

// Precondition of the processing library: throws PreconditionError.
#define RAILMEAS_REQUIRE(condition) \
    do { if (!(condition)) ::railmeas::throwPrecondition(#condition, __LINE__, __FILE__); } while (false)

} // namespace railmeas

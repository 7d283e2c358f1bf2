/*
 * Runs a statement and turns what it throws, or that it throws nothing, into a gtest result whose
 * message says what happened instead of the expected failure.
 */
#include "preconditioncheck.h"

#include "diagnostics.h"

#include <string>

namespace railmeas {

::testing::AssertionResult failsPrecondition(const std::function<void()>& statement, const char* expression)
{
    const std::string expected = std::string("Expression \"") + expression + "\" failed";
    try {
        statement();
    } catch (const PreconditionError& e) {
        // rfind from position 0 accepts a match at the very start alone. The closing quote in the
        // expected text keeps "n > 0" from matching "n > 0 && m > 0".
        if (std::string(e.what()).rfind(expected, 0) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the precondition that failed: " << e.what();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "threw something else: " << e.what();
    }
    return ::testing::AssertionFailure() << "no precondition failed";
}

} // namespace railmeas

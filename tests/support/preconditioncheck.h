#pragma once
// EXPECT_PRECONDITION(statement, "expression"): the statement must fail the
// library's REQUIRE on exactly that expression text, so a test tells apart
// which of a function's preconditions refused the call.

#include <gtest/gtest.h>

#include <functional>

namespace railmeas {

::testing::AssertionResult failsPrecondition(const std::function<void()>& statement, const char* expression);

#define EXPECT_PRECONDITION(statement, expression) \
    EXPECT_TRUE(failsPrecondition([&] { statement; }, expression)) << #statement

} // namespace railmeas

/*
 * Splits each check into a decision and a report. The small templates decide and return a bool;
 * the macros evaluate the operands, print the mismatch without a line end and call fail, which
 * completes the line with the place and ends the process. Code after a check can therefore rely on
 * what it checked.
 */
#pragma once
// Check macros of the self-test program. A check that holds prints nothing;
// the first one that fails writes a one-line report to standard output and
// ends the process with exit code 6. Each check is a macro so that it can
// quote its operands and record where it is written.

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <type_traits>
#include <utility>

namespace railmeas {

namespace checks {

constexpr int FAILURE_EXIT_CODE = 6;

// Compares with the operands' own types; mixed signed/unsigned integers are
// compared by value, as a reader of the check means them.
template <typename A, typename B>
bool equal(const A& a, const B& b)
{
    // With a plain ==, -1 and the largest unsigned value would compare equal after conversion;
    // cmp_equal tells them apart. It does not accept bool, hence the exclusions, and if constexpr
    // keeps it from being instantiated for floating-point operands.
    if constexpr (std::is_integral_v<A> && std::is_integral_v<B> && !std::is_same_v<A, bool>
                  && !std::is_same_v<B, bool>)
        return std::cmp_equal(a, b);
    else
        return a == b;
}

// The tolerance is an absolute difference, not a relative one, and the order of a and b does not
// affect the result.
template <typename A, typename B, typename T>
bool close(const A& a, const B& b, const T& tolerance)
{
    // A NaN on either side always passes: only CHECK_NAN demands a NaN.
    if (std::isnan(static_cast<double>(a)) || std::isnan(static_cast<double>(b)))
        return true;
    // Negating the greater-than lets a difference equal to the tolerance pass, and also a
    // difference that is NaN, such as that of two equal infinities.
    return !(std::fabs(static_cast<double>(a) - static_cast<double>(b)) > tolerance);
}

template <typename T>
bool isNaN(const T& x)
{
    // NaN is the floating-point value that differs from itself. Compiling with options that assume
    // there are no NaNs, such as -ffast-math, would break this test.
    return !(x == x);
}

// The place is passed in because __FILE__ and __LINE__ written here would name this function.
// std::exit does not unwind the stack, so destructors of the running test's locals are not called.
[[noreturn]] inline void fail(const char* file, int line)
{
    std::cout << " at " << file << ":" << line << std::endl;
    std::exit(FAILURE_EXIT_CODE);
}

} // namespace checks

// The do-while wrapper makes the macro a single statement that takes a semicolon and fits an if
// without braces. A condition with a comma outside parentheses would be split into two macro
// arguments.
#define CHECK(condition)                                                                        \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::cout << "Condition failed: " << #condition;                                    \
            ::railmeas::checks::fail(__FILE__, __LINE__);                                                 \
        }                                                                                       \
    } while (false)

// Binding the operands to references evaluates them once and keeps temporaries alive for the
// message. This matters for calls such as filter.filterPoint(x), where a second evaluation would
// feed the filter another sample. Both operands must be printable with <<.
#define CHECK_EQUAL(a, b)                                                                       \
    do {                                                                                        \
        const auto& checkA_ = (a);                                                              \
        const auto& checkB_ = (b);                                                              \
        if (!::railmeas::checks::equal(checkA_, checkB_)) {                                               \
            std::cout << "Not equal: " << #a << " = " << #b << " (" << checkA_ << " != "        \
                      << checkB_ << ")";                                                        \
            ::railmeas::checks::fail(__FILE__, __LINE__);                                                 \
        }                                                                                       \
    } while (false)

#define CHECK_CLOSE(a, b, tolerance)                                                            \
    do {                                                                                        \
        const auto& checkA_ = (a);                                                              \
        const auto& checkB_ = (b);                                                              \
        const auto& checkT_ = (tolerance);                                                      \
        if (!::railmeas::checks::close(checkA_, checkB_, checkT_)) {                                      \
            std::cout << "Numbers are not close, expected " << checkA_ << " != " << checkB_    \
                      << " within " << checkT_;                                                 \
            ::railmeas::checks::fail(__FILE__, __LINE__);                                                 \
        }                                                                                       \
    } while (false)

// Unlike CHECK_CLOSE, this one fails for an ordinary number, so it is the check to use where a NaN
// is required.
#define CHECK_NAN(x)                                                                            \
    do {                                                                                        \
        const auto& checkX_ = (x);                                                              \
        if (!::railmeas::checks::isNaN(checkX_)) {                                                        \
            std::cout << "Number is not a NaN: " << checkX_;                                    \
            ::railmeas::checks::fail(__FILE__, __LINE__);                                                 \
        }                                                                                       \
    } while (false)

// The message expression is evaluated just on failure, so building it costs nothing when the
// condition holds.
#define CHECK_MESSAGE(condition, message)                                                       \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::cout << (message);                                                             \
            ::railmeas::checks::fail(__FILE__, __LINE__);                                                 \
        }                                                                                       \
    } while (false)

} // namespace railmeas

#include "classicnumber.h"

#include "textinput.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

namespace railmeas {

namespace {

bool isClassicSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the digits of a decimal number (up to its exponent mark) hold one
// that is not zero: a zero result of such a number is an underflow.
bool hasNonZeroDigit(const char* p, const char* end)
{
    for (; p != end && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9')
            return true;
    return false;
}

} // namespace

bool streamToDouble(std::string_view text, double& value)
{
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    in >> value;
    return !in.fail();
}

__attribute__((flatten)) const char* classicNumberAt(const char* p, const char* end, double& value)
{
    // Most often the converter's own longest number is the prefix: it reads
    // the same form, without a leading plus; it also reads the words inf and
    // nan, which give a value that is not finite, and it leaves an exponent
    // mark without digits unread where the stream fails. Those, and a number
    // beyond the range, are decided below.
    if (p != end && *p != '+') {
        double parsed = 0;
        const auto [stop, error] = fast_float::from_chars(p, end, parsed);
        if (error == std::errc() && std::isfinite(parsed) && (stop == end || (*stop != 'e' && *stop != 'E'))) {
            value = parsed;
            return stop;
        }
    }
    // The longest prefix [sign] digits [. digits] [e [sign] digits].
    const char* number = p;
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    const char* const integerDigits = p;
    while (p != end && isDigit(*p))
        ++p;
    std::ptrdiff_t digitCount = p - integerDigits;
    if (p != end && *p == '.') {
        const char* const fractionDigits = ++p;
        while (p != end && isDigit(*p))
            ++p;
        digitCount += p - fractionDigits;
    }
    if (digitCount == 0)
        return nullptr;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        const char* const exponentDigits = p;
        while (p != end && isDigit(*p))
            ++p;
        if (p == exponentDigits)
            return nullptr; // the stream takes the mark and then cannot convert
    }
    // The prefix is exactly what the converter reads (it takes no leading
    // plus); its result is correctly rounded, as the stream's. Beyond the
    // range of double the stream fails; below it, it yields the rounded tiny
    // value or zero, as the converter does.
    if (*number == '+')
        ++number;
    double parsed = 0;
    const auto [stop, error] = fast_float::from_chars(number, p, parsed);
    if (error != std::errc() || stop != p || std::isinf(parsed))
        return nullptr;
    value = parsed;
    return p;
}

bool classicToDouble(std::string_view text, double& value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && isClassicSpace(*p))
        ++p;
    return classicNumberAt(p, end, value) != nullptr;
}

// Flattened: the converter inlined here reads a short number in about half
// the time of a call to it (measured).
__attribute__((flatten)) const char* leadingNumber(const char* begin, const char* end, double& value)
{
    // One sign at most: a plus, or the minus the converter reads itself
    // ("+-1" is no number).
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '-' || *begin == '+'))
            return nullptr;
    }
    if (begin == end)
        return nullptr;
    double parsed = 0;
    const auto [stop, error] = fast_float::from_chars(begin, end, parsed);
    if (error != std::errc())
        return nullptr;
    // Out of range: an infinity that is not spelt as one, or zero from digits
    // that are not all zero.
    if (std::isinf(parsed)) {
        const char first = begin[*begin == '-' ? 1 : 0];
        if (first != 'i' && first != 'I')
            return nullptr;
    } else if (parsed == 0 && hasNonZeroDigit(begin, stop)) {
        return nullptr;
    }
    value = parsed;
    return stop;
}

bool wholeNumber(std::string_view text, double& value)
{
    const char* const end = text.data() + text.size();
    double parsed = 0;
    if (leadingNumber(text.data(), end, parsed) != end)
        return false;
    value = parsed;
    return true;
}

} // namespace railmeas

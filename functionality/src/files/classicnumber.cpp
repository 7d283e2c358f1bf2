#include "classicnumber.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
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

// Powers of ten that are exact doubles.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t EXACT_INTEGER_LIMIT = std::uint64_t(1) << 53;

} // namespace

bool streamToDouble(std::string_view text, double& value)
{
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    in >> value;
    return !in.fail();
}

bool classicToDouble(std::string_view text, double& value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && isClassicSpace(*p))
        ++p;
    const char* number = p;
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    // The digits as one integer (exact while there are at most 19 of them)
    // and the power of ten that scales it, for the short form below.
    std::uint64_t mantissa = 0;
    const char* const integerDigits = p;
    while (p != end && isDigit(*p))
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    std::ptrdiff_t digitCount = p - integerDigits;
    int scale = 0;
    if (p != end && *p == '.') {
        const char* const fractionDigits = ++p;
        while (p != end && isDigit(*p))
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        digitCount += p - fractionDigits;
        scale = -static_cast<int>(std::min<std::ptrdiff_t>(p - fractionDigits, 100000));
    }
    if (digitCount == 0)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        const char* exponentDigits = p;
        int exponent = 0;
        while (p != end && isDigit(*p)) {
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (p == exponentDigits)
            return false; // the stream takes the mark and then cannot convert
        scale += negativeExponent ? -exponent : exponent;
    }
    // An integer below 2^53 and an exact power of ten: one correctly rounded
    // multiplication or division gives the correctly rounded result.
    if (digitCount <= 19 && mantissa <= EXACT_INTEGER_LIMIT && scale >= -22 && scale <= 22) {
        const double m = static_cast<double>(mantissa);
        const double v = scale < 0 ? m / EXACT_POWERS_OF_TEN[-scale] : m * EXACT_POWERS_OF_TEN[scale];
        value = negative ? -v : v;
        return true;
    }
    // from_chars takes no leading plus.
    if (*number == '+')
        ++number;
    const auto [stop, error] = std::from_chars(number, p, value);
    if (error == std::errc() && stop == p)
        return true;
    // Out of range: beyond double the stream fails too; below the normal
    // range it gives the rounded tiny value, which the stream itself yields.
    return streamToDouble(std::string_view(text.data(), static_cast<std::size_t>(p - text.data())), value);
}

} // namespace railmeas

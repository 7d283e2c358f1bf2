#include "valuetext.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace railmeas {

namespace {

char* formatWithLibrary(char* out, double value)
{
    // General notation with six significant digits is what printf's "%g"
    // writes, and so what a default-formatted stream writes; to_chars gives the
    // same text (the C library's texts for non-finite values included).
    return std::to_chars(out, out + MAX_VALUE_TEXT_LENGTH, value, std::chars_format::general, 6).ptr;
}

// "00" to "99", two characters each.
constexpr char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Decimal exponents the fast path handles, and for each e the factor
// 10^(5 - e) that brings a value of that decade to six integer digits. The
// factors 10^0 .. 10^11 are exact; the others are the nearest doubles, so that
// a scaling takes at most two roundings (relative error below 2^-51).
constexpr int LOWEST_EXPONENT = -6;
constexpr int HIGHEST_EXPONENT = 15;
constexpr double SIX_DIGIT_SCALES[] = {
    1e11, 1e10, 1e9,  1e8,  1e7,  1e6,  1e5,  1e4,  1e3,  1e2,   1e1,
    1e0,  1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10,
};
static_assert(std::size(SIX_DIGIT_SCALES) == HIGHEST_EXPONENT - LOWEST_EXPONENT + 1);

double scaleToSixDigits(double magnitude, int exponent)
{
    return magnitude * SIX_DIGIT_SCALES[exponent - LOWEST_EXPONENT];
}

// The same by biased binary exponent (binade) of the magnitudes the fast path
// takes, 1e-5 to 1e15: the first guess at the decimal exponent,
// floor(binaryExponent * log10(2)), and its scale factor.
constexpr std::uint32_t LOWEST_BINADE = 1023 - 17;
constexpr std::uint32_t HIGHEST_BINADE = 1023 + 49;
constexpr auto BINADE_EXPONENTS = [] {
    std::array<std::int8_t, HIGHEST_BINADE - LOWEST_BINADE + 1> exponents{};
    for (std::uint32_t binade = LOWEST_BINADE; binade <= HIGHEST_BINADE; ++binade)
        exponents[binade - LOWEST_BINADE] =
            static_cast<std::int8_t>((static_cast<int>(binade) - 1023) * 78913 >> 18);
    return exponents;
}();
constexpr auto BINADE_SCALES = [] {
    std::array<double, HIGHEST_BINADE - LOWEST_BINADE + 1> scales{};
    for (std::size_t i = 0; i < scales.size(); ++i)
        scales[i] = SIX_DIGIT_SCALES[BINADE_EXPONENTS[i] - LOWEST_EXPONENT];
    return scales;
}();
static_assert(BINADE_EXPONENTS.front() == LOWEST_EXPONENT
              && BINADE_EXPONENTS.back() + 1 == HIGHEST_EXPONENT);

// For every number below 1000: its three digits as characters (leading zeros
// included) in bytes 0 to 2, and the number of its trailing zero digits in
// byte 3.
constexpr auto DIGIT_TRIPLES = [] {
    std::array<std::uint32_t, 1000> triples{};
    for (std::uint32_t n = 0; n < 1000; ++n) {
        std::uint32_t trailingZeros = 0;
        for (std::uint32_t rest = n; trailingZeros < 3 && rest % 10 == 0; rest /= 10)
            ++trailingZeros;
        triples[n] = ('0' + n / 100) | ('0' + n / 10 % 10) << 8 | ('0' + n % 10) << 16
                     | trailingZeros << 24;
    }
    return triples;
}();

// A scaled value below 2^52 rounded to the nearest integer, and how far the
// value lies from it.
struct RoundedScaled
{
    std::uint32_t digits;
    double offset; // scaled - digits, exact, within [-0.5, 0.5]

    // Within 1e-7 of a point halfway between two integers, where the scaling's
    // rounding error could tip the decision.
    bool nearTie() const { return std::fabs(offset) > 0.5 - 1e-7; }
};

RoundedScaled roundScaled(double scaled)
{
    // Adding 2^52 leaves no fraction bits: the sum is 2^52 plus scaled rounded
    // to an integer, which its low mantissa bits hold. The subtractions are
    // exact.
    constexpr double TWO_TO_52 = 4503599627370496.0;
    const double sum = scaled + TWO_TO_52;
    const auto digits = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(sum));
    return {digits, scaled - (sum - TWO_TO_52)};
}

// The six significant digits of a magnitude of 1e-5 up to 1e15, and its
// decimal exponent (the value is digits * 10^(exponent - 5)); false where the
// scaled value lies so near a rounding decision that the library conversion
// must decide instead.
//
// The six digits come from one scaling step with a relative error below
// 2^-51, so below 5e-9 on the scaled value (which stays below 10^7). Every
// digit decision is a comparison with a point halfway between two integers (a
// rounding tie, or the decade edge 999999.5); whenever the scaled value lies
// within 1e-7 of such a point the library conversion, which works on the
// exact binary value, decides instead. Elsewhere the rounded scaled value has
// the very digits of the exact value, and the decade decision is the exact
// one.
bool sixDigitsOf(double magnitude, std::uint32_t& digits, int& exponent)
{
    // The guess floor(binaryExponent * log10(2)) is the decimal exponent of the value or
    // one less (a binade spans less than a decade), so the scaled value is at
    // least 10^5 and below 10^7; when it rounds to seven digits, the value
    // belongs to the next decade (a value just below a power of ten rounds up
    // to it).
    const auto binade = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(magnitude) >> 52);
    exponent = BINADE_EXPONENTS[binade - LOWEST_BINADE];
    RoundedScaled rounded = roundScaled(magnitude * BINADE_SCALES[binade - LOWEST_BINADE]);
    if (rounded.nearTie())
        return false;
    if (rounded.digits >= 1000000) {
        rounded = roundScaled(scaleToSixDigits(magnitude, ++exponent));
        if (rounded.nearTie())
            return false;
    }
    digits = rounded.digits;
    return true;
}

// Six digits as characters in one word, the first in the lowest byte (the
// memory order of a little-endian word), bytes 6 and 7 zero; and the number
// of significant digits, without the trailing zeros.
struct DigitText
{
    std::uint64_t text;
    int significant;
};

DigitText digitTextOf(std::uint32_t digits)
{
    const std::uint32_t high = DIGIT_TRIPLES[digits / 1000];
    const std::uint32_t low = DIGIT_TRIPLES[digits % 1000];
    return {(high & 0xFFFFFFu) | std::uint64_t{low & 0xFFFFFFu} << 24,
            digits % 1000 != 0 ? 6 - static_cast<int>(low >> 24) : 3 - static_cast<int>(high >> 24)};
}

// The writers of the three layouts; out has room for MAX_VALUE_TEXT_LENGTH
// characters, so their fixed-size copies may write past the text. Each
// returns the end of the text.

// ddd.ddd for exponents 0 to 5: the point after exponent + 1 integer digits,
// dropped when no fraction digit is significant.
char* writePointed(char* out, DigitText digits, int exponent)
{
    const int integerDigits = exponent + 1;
    const int shift = 8 * integerDigits;
    const std::uint64_t integerMask = (std::uint64_t{1} << shift) - 1;
    const std::uint64_t withPoint = (digits.text & integerMask) | std::uint64_t{'.'} << shift
                                    | (digits.text >> shift) << (shift + 8);
    std::memcpy(out, &withPoint, 8);
    return out + (digits.significant <= integerDigits ? integerDigits : digits.significant + 1);
}

// 0.000ddd for exponents -1 to -4.
char* writeLeadingZeros(char* out, DigitText digits, int exponent)
{
    std::memcpy(out, "0.000000", 8);
    std::memcpy(out + 1 - exponent, &digits.text, 8);
    return out + 1 - exponent + digits.significant;
}

// d.ddddde+XX; the fast path keeps the exponent to two digits.
char* writeScientific(char* out, DigitText digits, int exponent)
{
    out[0] = static_cast<char>(digits.text);
    if (digits.significant > 1) {
        out[1] = '.';
        const std::uint64_t fractionDigits = digits.text >> 8;
        std::memcpy(out + 2, &fractionDigits, 8);
        out += digits.significant + 1;
    } else {
        out += 1;
    }
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    const int exponentMagnitude = exponent < 0 ? -exponent : exponent;
    std::memcpy(out + 2, DIGIT_PAIRS + 2 * exponentMagnitude, 2);
    return out + 4;
}

} // namespace

char* formatValue(char* out, double value)
{
    // A fast path for the magnitudes measurement data has; the library
    // conversion for the others, and wherever the fast path cannot be sure.
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-5 && magnitude < 1e15)) {
        // Dropouts are common in measured channels: their text, "nan" or
        // "-nan" whatever the payload, without the library's detour.
        if (value != value) {
            const bool negative = std::signbit(value);
            std::memcpy(out, negative ? "-nan" : "nan", 4);
            return out + (negative ? 4 : 3);
        }
        return formatWithLibrary(out, value);
    }
    std::uint32_t digits;
    int exponent;
    if (!sixDigitsOf(magnitude, digits, exponent))
        return formatWithLibrary(out, value);
    const DigitText text = digitTextOf(digits);

    // The minus sign without a branch.
    out[0] = '-';
    out += std::signbit(value) ? 1 : 0;
    if (exponent >= 0 && exponent < 6)
        return writePointed(out, text, exponent);
    if (exponent < 0 && exponent >= -4)
        return writeLeadingZeros(out, text, exponent);
    return writeScientific(out, text, exponent);
}

char* formatShortestValue(char* out, double value)
{
    return std::to_chars(out, out + MAX_SHORTEST_VALUE_TEXT_LENGTH, value).ptr;
}

char* formatShortestValue(char* out, float value)
{
    return std::to_chars(out, out + MAX_SHORTEST_VALUE_TEXT_LENGTH, value).ptr;
}

char* formatValue(char* out, double value, ValueDigits digits)
{
    if (digits.isExact())
        return formatShortestValue(out, value);
    if (digits.significant == 6)
        return formatValue(out, value);
    return std::to_chars(out, out + MAX_SHORTEST_VALUE_TEXT_LENGTH, value, std::chars_format::general,
                         digits.significant)
        .ptr;
}

char* formatValue(char* out, float value, ValueDigits digits)
{
    if (digits.isExact())
        return formatShortestValue(out, value);
    return formatValue(out, static_cast<double>(value), digits);
}

} // namespace railmeas

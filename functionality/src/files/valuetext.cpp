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

namespace {

// The shortest text of a float, fast for the magnitudes measured samples
// have (about 1e-12 up to 2^24), the library conversion elsewhere.
//
// The text to_chars writes has the fewest significant digits of any
// decimal that reads back to the float, the one nearest the float among
// those (ties to even), in fixed notation unless scientific is shorter.
// Reading back to the float means lying within half a unit in the last
// place (ulp) of it. Below 2^24 a float's rounding interval is less than
// one wide, so the fixed notation never needs zeros in place of
// significant digits, and the text follows from the digits alone.
//
// The digits: for a step of 10^k, the multiple of the step nearest the
// float is the nearest decimal with digits down to 10^k; it reads back
// when it lies within half an ulp (the interval is symmetric when the
// mantissa bits are not all zero; at a power of two the library decides).
// A step no wider than the ulp always has a multiple within; 10^k0, the
// widest such step, is the first guess, and wider steps are tried while
// their nearest multiple still reads back. Each test scales the float by
// 10^-k in double: the scaled value stays below 2^28 and carries a relative
// error below 2^-52 (one rounding of the power of ten, one of the product),
// so its error stays below 2^-24; wherever a decision lies within 1e-6 of
// its edge (a tie between two multiples, or a multiple at the interval's
// edge) the library conversion decides instead.

constexpr int FLOAT_LOWEST_BINARY_EXPONENT = -40;
constexpr int FLOAT_HIGHEST_BINARY_EXPONENT = 23;

// 10^-k for k in -22 .. 22: exact for k <= 0, the nearest double otherwise.
constexpr int POWER_RANGE = 22;
constexpr auto INVERSE_POWERS_OF_TEN = [] {
    std::array<double, 2 * POWER_RANGE + 1> powers{};
    double power = 1;
    for (int k = 0; k <= POWER_RANGE; ++k) {
        powers[POWER_RANGE - k] = power; // 10^k, exact up to 10^22
        power *= 10;
    }
    for (int k = 1; k <= POWER_RANGE; ++k)
        powers[POWER_RANGE + k] = 1.0 / powers[POWER_RANGE - k];
    return powers;
}();

double inversePowerOfTen(int k)
{
    return INVERSE_POWERS_OF_TEN[POWER_RANGE + k];
}

// For every binade of the fast path, floor(log10(ulp)): the widest power of
// ten no wider than the ulp 2^(e - 23).
constexpr auto FLOAT_FIRST_STEPS = [] {
    std::array<std::int8_t, FLOAT_HIGHEST_BINARY_EXPONENT - FLOAT_LOWEST_BINARY_EXPONENT + 1> steps{};
    for (int e = FLOAT_LOWEST_BINARY_EXPONENT; e <= FLOAT_HIGHEST_BINARY_EXPONENT; ++e) {
        // floor((e - 23) * log10(2)), as in the double fast path.
        steps[e - FLOAT_LOWEST_BINARY_EXPONENT] = static_cast<std::int8_t>((e - 23) * 78913 >> 18);
    }
    return steps;
}();
static_assert(FLOAT_FIRST_STEPS.front() >= -POWER_RANGE && FLOAT_FIRST_STEPS.back() + 10 <= POWER_RANGE);

enum class StepTest
{
    outside,
    inside,
    unsure,
};

// Whether the multiple of 10^k nearest magnitude lies within halfUlp of it;
// the multiple's count of steps goes to digits.
StepTest testStep(double magnitude, double halfUlp, int k, std::uint32_t& digits)
{
    const double scale = inversePowerOfTen(k);
    const RoundedScaled rounded = roundScaled(magnitude * scale);
    constexpr double MARGIN = 1e-6;
    const double distance = std::fabs(rounded.offset);
    const double beyond = distance - halfUlp * scale;
    digits = rounded.digits;
    if (distance > 0.5 - MARGIN || std::fabs(beyond) < MARGIN)
        return StepTest::unsure;
    return beyond < 0 ? StepTest::inside : StepTest::outside;
}

// The shortest digits of a float's magnitude and the decimal exponent of
// the last one; false where the library conversion must decide.
bool shortestFloatDigits(float magnitude, std::uint32_t& digits, int& lastExponent)
{
    const auto bits = std::bit_cast<std::uint32_t>(magnitude);
    const int binaryExponent = static_cast<int>(bits >> 23) - 127;
    if (binaryExponent < FLOAT_LOWEST_BINARY_EXPONENT || binaryExponent > FLOAT_HIGHEST_BINARY_EXPONENT ||
        (bits & 0x7FFFFFu) == 0)
        return false;
    const double value = magnitude;
    // Half an ulp, 2^(e - 24), exact.
    const double halfUlp = std::bit_cast<double>(static_cast<std::uint64_t>(binaryExponent - 24 + 1023) << 52);
    int k = FLOAT_FIRST_STEPS[binaryExponent - FLOAT_LOWEST_BINARY_EXPONENT];
    // The first two tests at once: the step of the ulp's decade always has
    // a multiple within, and the next wider one often not.
    std::uint32_t wider;
    const StepTest first = testStep(value, halfUlp, k, digits);
    StepTest test = testStep(value, halfUlp, k + 1, wider);
    if (first != StepTest::inside)
        return false;
    while (test == StepTest::inside) {
        digits = wider;
        ++k;
        test = testStep(value, halfUlp, k + 1, wider);
    }
    // The next wider step found no multiple within, so the last digit is
    // not zero; a zero would mean a reasoning fault, which the library
    // conversion covers.
    if (test == StepTest::unsure || digits % 10 == 0)
        return false;
    lastExponent = k;
    return true;
}

// The count of decimal digits of a number below 10^9 other than 0.
int decimalLength(std::uint32_t digits)
{
    return 1 + (digits >= 10) + (digits >= 100) + (digits >= 1000) + (digits >= 10000) + (digits >= 100000) +
           (digits >= 1000000) + (digits >= 10000000) + (digits >= 100000000);
}

} // namespace

char* formatShortestValue(char* out, float value)
{
    std::uint32_t digits;
    int lastExponent;
    if (!shortestFloatDigits(std::fabs(value), digits, lastExponent))
        return std::to_chars(out, out + MAX_SHORTEST_VALUE_TEXT_LENGTH, value).ptr;

    // The digits as characters, nine of them with leading zeros, followed
    // by zeros; text points at the first significant one. All copies below
    // are of fixed size and stay within the room out has.
    char padded[32];
    {
        const std::uint32_t high = DIGIT_TRIPLES[digits / 1000000];
        const std::uint32_t middle = DIGIT_TRIPLES[digits / 1000 % 1000];
        const std::uint32_t low = DIGIT_TRIPLES[digits % 1000];
        std::memcpy(padded, &high, 4);
        std::memcpy(padded + 3, &middle, 4);
        std::memcpy(padded + 6, &low, 4);
        std::memset(padded + 9, '0', sizeof padded - 9);
    }
    const int length = decimalLength(digits);
    const char* const text = padded + 9 - length;
    const int exponent = lastExponent + length - 1; // of the first digit

    out[0] = '-';
    out += std::signbit(value) ? 1 : 0;
    // Fixed notation wherever it is no longer than the scientific one.
    const int fixedLength =
        exponent >= 0 ? (length <= exponent + 1 ? exponent + 1 : length + 1) : length + 1 - exponent;
    const int scientificLength = length + (length > 1 ? 1 : 0) + 4;
    if (fixedLength <= scientificLength) {
        if (exponent < 0) {
            // 0.000ddd: fixed notation takes at most three zeros after the point.
            std::memcpy(out, "0.000000", 8);
            std::memcpy(out + 1 - exponent, text, 16);
        } else {
            // ddd.ddd, or ddd000 (below 2^24 at most eight digits); the
            // zeros after the digits fill in the latter.
            std::memcpy(out, text, 16);
            if (length > exponent + 1) {
                out[exponent + 1] = '.';
                std::memcpy(out + exponent + 2, text + exponent + 1, 16);
            }
        }
        return out + fixedLength;
    }
    // d.ddde+XX; the exponents of the fast path have two digits.
    out[0] = text[0];
    out[1] = '.';
    std::memcpy(out + 2, text + 1, 16);
    char* at = out + (length > 1 ? length + 1 : 1);
    at[0] = 'e';
    at[1] = exponent < 0 ? '-' : '+';
    std::memcpy(at + 2, DIGIT_PAIRS + 2 * (exponent < 0 ? -exponent : exponent), 2);
    return at + 4;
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

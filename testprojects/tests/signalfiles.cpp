#include "signalfiles.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>

std::vector<char> readFileBytes(const std::string& path, std::string& error)
{
    error.clear();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        error = "Could not open the file " + path;
        return {};
    }
    // A directory opens as well but reports a nonsense size: only a regular
    // file's size is worth a buffer.
    std::error_code typeError;
    const std::streamoff size = file.tellg();
    if (size < 0 || !std::filesystem::is_regular_file(path, typeError))
        return {};
    file.seekg(0);
    // A file larger than the memory can hold cannot be read whole either.
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    if (!file.read(bytes.data(), size))
        return {};
    return bytes;
}

std::vector<float> readSignalFile(const std::string& path, std::string& error)
{
    const std::vector<char> bytes = readFileBytes(path, error);
    if (!error.empty())
        return {};
    if (bytes.size() < SIGNAL_FILE_HEADER_SIZE) {
        // No bytes at all is either an empty file or a read that broke off.
        std::error_code sizeError;
        const bool emptyFile = bytes.empty() && std::filesystem::is_regular_file(path, sizeError)
                               && std::filesystem::file_size(path, sizeError) == 0 && !sizeError;
        if (bytes.empty() && !emptyFile)
            error = "Could not read the file " + path + " completely";
        else
            error = "The file " + path + " is too short for a signal file ("
                    + std::to_string(bytes.size()) + " bytes, the header alone takes "
                    + std::to_string(SIGNAL_FILE_HEADER_SIZE) + ")";
        return {};
    }

    static_assert(sizeof(float) == 4, "samples are 32-bit floats");
    const std::size_t count = (bytes.size() - SIGNAL_FILE_HEADER_SIZE) / sizeof(float);
    std::vector<float> samples(count);
    // The file's byte order is the in-memory order of a little-endian machine.
    static_assert(std::endian::native == std::endian::little,
                  "signal files are little-endian; swap the sample bytes on this platform");
    if (count > 0)
        std::memcpy(samples.data(), bytes.data() + SIGNAL_FILE_HEADER_SIZE, count * sizeof(float));
    return samples;
}

namespace {

char* formatWithLibrary(char* out, double value)
{
    // General notation with six significant digits is what printf's "%g"
    // writes, and so what a default-formatted stream writes; to_chars gives the
    // same text (the C library's texts for non-finite values included).
    return std::to_chars(out, out + MAX_VALUE_TEXT_LENGTH, value, std::chars_format::general, 6).ptr;
}

constexpr char DIGIT_PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Powers of ten that doubles hold exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// |value| scaled by 10^(5 - exponent) with one correctly rounded operation, so
// that the result is within 2^-33 of the exact product for every magnitude
// handled here.
double scaleToSixDigits(double magnitude, int exponent)
{
    const int shift = 5 - exponent;
    return shift >= 0 ? magnitude * EXACT_POWERS_OF_TEN[shift]
                      : magnitude / EXACT_POWERS_OF_TEN[-shift];
}

} // namespace

char* formatValue(char* out, double value)
{
    // Fast path for the magnitudes measurement data has. The six digits come
    // from one scaling step; whenever its rounding error could matter (a
    // digit decision within 1e-7 of a tie or of a decade boundary) the library
    // conversion, which works on the exact binary value, decides instead.
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-5 && magnitude < 1e15))
        return formatWithLibrary(out, value);

    constexpr double MARGIN = 1e-7;
    // Decimal exponent from the binary one; it may be one too small, which
    // the decade check below corrects.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int binaryExponent = static_cast<int>(bits >> 52) - 1023;
    int exponent = (binaryExponent * 78913) >> 18; // floor(binaryExponent * log10(2))
    exponent = std::clamp(exponent, -5, 15);
    double scaled = scaleToSixDigits(magnitude, exponent);
    // The decade decision itself must be safe from the scaling's rounding.
    if (std::fabs(scaled - 999999.5) < MARGIN)
        return formatWithLibrary(out, value);
    if (scaled < 99999.5) {
        if (exponent == -5)
            return formatWithLibrary(out, value);
        scaled = scaleToSixDigits(magnitude, --exponent);
    } else if (scaled >= 999999.5) {
        if (exponent == 15)
            return formatWithLibrary(out, value);
        scaled = scaleToSixDigits(magnitude, ++exponent);
    }
    if (std::fabs(scaled - 99999.5) < MARGIN || std::fabs(scaled - 999999.5) < MARGIN
        || scaled < 99999.5 || scaled >= 999999.5)
        return formatWithLibrary(out, value);
    const double whole = std::floor(scaled);
    if (std::fabs(scaled - whole - 0.5) < MARGIN)
        return formatWithLibrary(out, value);
    auto digits = static_cast<std::uint32_t>(whole) + (scaled - whole > 0.5 ? 1u : 0u);
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }

    char text[6];
    std::memcpy(text, DIGIT_PAIRS + 2 * (digits / 10000), 2);
    std::memcpy(text + 2, DIGIT_PAIRS + 2 * (digits / 100 % 100), 2);
    std::memcpy(text + 4, DIGIT_PAIRS + 2 * (digits % 100), 2);
    int significant = 6;
    while (significant > 1 && text[significant - 1] == '0')
        --significant;

    if (std::signbit(value))
        *out++ = '-';
    if (exponent >= -4 && exponent < 6) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i)
                *out++ = text[i];
            if (significant > exponent + 1) {
                *out++ = '.';
                for (int i = exponent + 1; i < significant; ++i)
                    *out++ = text[i];
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i)
                *out++ = '0';
            for (int i = 0; i < significant; ++i)
                *out++ = text[i];
        }
        return out;
    }
    *out++ = text[0];
    if (significant > 1) {
        *out++ = '.';
        for (int i = 1; i < significant; ++i)
            *out++ = text[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int exponentMagnitude = exponent < 0 ? -exponent : exponent;
    *out++ = static_cast<char>('0' + exponentMagnitude / 10);
    *out++ = static_cast<char>('0' + exponentMagnitude % 10);
    return out;
}

namespace {

template <typename Value>
bool writeValueText(const std::string& path, const Value* values, std::size_t count)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        std::cout << "Error opening output file " << std::endl;
        return false;
    }
    // Text is built in a block and handed to the stream in large pieces.
    constexpr std::size_t BLOCK_SIZE = 1 << 16;
    char block[BLOCK_SIZE];
    char* end = block;
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(block + BLOCK_SIZE - end) < MAX_VALUE_TEXT_LENGTH + 1) {
            file.write(block, end - block);
            end = block;
        }
        end = formatValue(end, static_cast<double>(values[i]));
        *end++ = '\n';
    }
    file.write(block, end - block);
    file.close();
    return !file.fail();
}

} // namespace

bool writeValues(const std::string& path, const double* values, std::size_t count)
{
    return writeValueText(path, values, count);
}

bool writeValues(const std::string& path, const float* values, std::size_t count)
{
    return writeValueText(path, values, count);
}

bool writeValues(const std::string& path, const std::vector<double>& values)
{
    return writeValues(path, values.data(), values.size());
}

bool writeValues(const std::string& path, const std::vector<float>& values)
{
    return writeValues(path, values.data(), values.size());
}

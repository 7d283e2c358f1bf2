#include "signalfiles.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>

std::vector<char> readFileBytes(const std::string& path, std::string& error)
{
    error.clear();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        error = "Could not open the file " + path;
        return {};
    }
    const std::streamoff size = file.tellg();
    if (size < 0)
        return {};
    file.seekg(0);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!file.read(bytes.data(), size))
        return {};
    return bytes;
}

std::vector<float> readSignalFile(const std::string& path, std::string& error)
{
    const std::vector<char> bytes = readFileBytes(path, error);
    if (!error.empty())
        return {};
    // An empty list without an error text means the read broke off; an empty
    // file cannot be a signal file either, so both end up as "too short" or
    // "could not read" below.
    if (bytes.size() < SIGNAL_FILE_HEADER_SIZE) {
        std::ifstream probe(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = probe.is_open() ? std::streamoff(probe.tellg()) : -1;
        if (size >= 0 && static_cast<std::size_t>(size) < SIGNAL_FILE_HEADER_SIZE)
            error = "The file " + path + " is too short for a signal file (" + std::to_string(size)
                    + " bytes, the header alone takes " + std::to_string(SIGNAL_FILE_HEADER_SIZE)
                    + ")";
        else
            error = "Could not read the file " + path + " completely";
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
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    exponent = std::clamp(exponent, -5, 15);
    double scaled = scaleToSixDigits(magnitude, exponent);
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
    for (int i = 5; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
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

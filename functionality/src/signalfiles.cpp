#include "signalfiles.h"
#include "valuetext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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
    std::size_t i = 0;
    while (i < count) {
        // As many values as surely fit, without a check for each.
        const std::size_t room =
            static_cast<std::size_t>(block + BLOCK_SIZE - end) / (MAX_VALUE_TEXT_LENGTH + 1);
        if (room == 0) {
            file.write(block, end - block);
            end = block;
            continue;
        }
        for (const std::size_t stop = std::min(count, i + room); i < stop; ++i) {
            end = formatValue(end, static_cast<double>(values[i]));
            *end++ = '\n';
        }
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

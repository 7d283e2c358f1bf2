#include "signalfiles.h"
#include "blocktext.h"
#include "processorcount.h"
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
#include <optional>
#include <stdexcept>
#include <system_error>

namespace railmeas {

namespace {

// The file at path opened for reading at its end, and its size when it is a
// regular file: a directory opens as well but reports a nonsense size.
struct FileAtEnd
{
    std::ifstream file;
    std::optional<std::size_t> size;
};

// Clears error, and sets it to the reason when the file cannot be opened.
FileAtEnd openAtEnd(const std::string& path, std::string& error)
{
    error.clear();
    FileAtEnd opened{std::ifstream(path, std::ios::binary | std::ios::ate), std::nullopt};
    if (!opened.file.is_open()) {
        error = "Could not open the file " + path;
        return opened;
    }
    std::error_code typeError;
    const std::streamoff size = opened.file.tellg();
    if (size >= 0 && std::filesystem::is_regular_file(path, typeError))
        opened.size = static_cast<std::size_t>(size);
    return opened;
}

} // namespace

std::vector<char> readFileBytes(const std::string& path, std::string& error)
{
    FileAtEnd opened = openAtEnd(path, error);
    std::ifstream& file = opened.file;
    if (!file.is_open())
        return {};
    // Only a regular file's size is worth a buffer.
    if (!opened.size)
        return {};
    const std::size_t size = *opened.size;
    file.seekg(0);
    // A file larger than the memory can hold cannot be read whole either.
    std::vector<char> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    if (!file.read(bytes.data(), static_cast<std::streamsize>(size)))
        return {};
    return bytes;
}

namespace {

// Why a file that yields no whole header cannot be a signal file; size is
// what could be read of it.
std::string shortFileReason(const std::string& path, std::size_t size)
{
    // No bytes at all is either an empty file or a read that broke off.
    std::error_code sizeError;
    const bool emptyFile = size == 0 && std::filesystem::is_regular_file(path, sizeError)
                           && std::filesystem::file_size(path, sizeError) == 0 && !sizeError;
    if (size == 0 && !emptyFile)
        return "Could not read the file " + path + " completely";
    return "The file " + path + " is too short for a signal file (" + std::to_string(size)
           + " bytes, the header alone takes " + std::to_string(SIGNAL_FILE_HEADER_SIZE) + ")";
}

} // namespace

std::vector<float> readSignalFile(const std::string& path, std::string& error)
{
    // The samples are read straight into their list, past the header, which
    // is never read; the recording's bytes are taken once.
    FileAtEnd opened = openAtEnd(path, error);
    std::ifstream& file = opened.file;
    if (!file.is_open())
        return {};
    if (!opened.size) {
        error = shortFileReason(path, 0);
        return {};
    }
    const std::size_t fileSize = *opened.size;
    if (fileSize < SIGNAL_FILE_HEADER_SIZE) {
        error = shortFileReason(path, fileSize);
        return {};
    }

    static_assert(sizeof(float) == 4, "samples are 32-bit floats");
    // The file's byte order is the in-memory order of a little-endian machine.
    static_assert(std::endian::native == std::endian::little,
                  "signal files are little-endian; swap the sample bytes on this platform");
    const std::size_t count = (fileSize - SIGNAL_FILE_HEADER_SIZE) / sizeof(float);
    std::vector<float> samples;
    try {
        resizePrefaulted(samples, count);
    } catch (const std::bad_alloc&) {
        error = "Could not read the file " + path + " completely";
        return {};
    } catch (const std::length_error&) {
        error = "Could not read the file " + path + " completely";
        return {};
    }
    file.seekg(static_cast<std::streamoff>(SIGNAL_FILE_HEADER_SIZE));
    const auto sampleBytes = static_cast<std::streamsize>(count * sizeof(float));
    if (count > 0 && !file.read(reinterpret_cast<char*>(samples.data()), sampleBytes)) {
        error = "Could not read the file " + path + " completely";
        return {};
    }
    return samples;
}

namespace {

// Values formatted per block (about 300 kB of text).
constexpr std::size_t VALUES_PER_BLOCK = 1 << 14;
// Formatting is several times quicker than writing: a few threads keep the
// writer busy, and more would only contend for the processors.
constexpr unsigned MOST_THREADS = 6;

// Room for one line of a value in those digits.
std::size_t lineRoom(ValueDigits digits)
{
    return (digits == ValueDigits{} ? MAX_VALUE_TEXT_LENGTH : MAX_SHORTEST_VALUE_TEXT_LENGTH) + 1;
}

// The value text of values[0 .. count - 1], one value per line, placed at
// out, which has room for count * lineRoom(digits) characters; returns the
// end of the text.
template <typename Value>
char* formatLines(char* out, const Value* values, std::size_t count, ValueDigits digits)
{
    if (digits == ValueDigits{}) {
        for (std::size_t i = 0; i < count; ++i) {
            out = formatValue(out, static_cast<double>(values[i]));
            *out++ = '\n';
        }
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out = formatValue(out, values[i], digits);
        *out++ = '\n';
    }
    return out;
}

template <typename Value>
bool writeValueText(const std::string& path, const Value* values, std::size_t count, ValueDigits digits)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        std::cout << "Error opening output file " << std::endl;
        return false;
    }
    const std::size_t blocks = (count + VALUES_PER_BLOCK - 1) / VALUES_PER_BLOCK;
    const BlockFormat format = [&](std::size_t block, char* out) {
        const std::size_t first = block * VALUES_PER_BLOCK;
        return formatLines(out, values + first, std::min(VALUES_PER_BLOCK, count - first), digits);
    };
    if (!writeBlockText(file, blocks, std::min(count, VALUES_PER_BLOCK) * lineRoom(digits), format, MOST_THREADS))
        return false;
    file.close();
    return !file.fail();
}

} // namespace

bool writeValues(const std::string& path, const double* values, std::size_t count)
{
    return writeValueText(path, values, count, ValueDigits{});
}

bool writeValues(const std::string& path, const float* values, std::size_t count)
{
    return writeValueText(path, values, count, ValueDigits{});
}

bool writeValues(const std::string& path, const double* values, std::size_t count, ValueDigits digits)
{
    return writeValueText(path, values, count, digits);
}

bool writeValues(const std::string& path, const float* values, std::size_t count, ValueDigits digits)
{
    return writeValueText(path, values, count, digits);
}

bool writeValues(const std::string& path, const std::vector<double>& values, ValueDigits digits)
{
    return writeValues(path, values.data(), values.size(), digits);
}

bool writeValues(const std::string& path, const std::vector<float>& values, ValueDigits digits)
{
    return writeValues(path, values.data(), values.size(), digits);
}

bool writeValues(const std::string& path, const std::vector<double>& values)
{
    return writeValues(path, values.data(), values.size());
}

bool writeValues(const std::string& path, const std::vector<float>& values)
{
    return writeValues(path, values.data(), values.size());
}

} // namespace railmeas

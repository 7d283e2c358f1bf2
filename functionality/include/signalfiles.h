#pragma once
// Binary signal data files (".dat") and one-value-per-line text files.
//
// A signal file holds an 8192-byte header, which is skipped unread, and then
// the samples of one channel as little-endian 32-bit floats. Value text files
// hold one number per line, written exactly as a default-formatted standard
// stream writes it (general notation, six significant digits, "nan", "-nan",
// "inf", "-inf"), or in other digits when asked.

#include "valuetext.h"

#include <cstddef>
#include <string>
#include <vector>

namespace railmeas {

constexpr std::size_t SIGNAL_FILE_HEADER_SIZE = 8192;

// The whole content of the file at path. Clears error first; when the file
// cannot be opened, sets error to "Could not open the file <path>" and returns
// an empty list. When it opens but cannot be read whole, error stays empty and
// the list comes back empty.
std::vector<char> readFileBytes(const std::string& path, std::string& error);

// The samples of the signal file at path; bytes after the last whole sample
// are ignored. On failure returns an empty list and a one-line reason in error
// (never empty on failure): the file cannot be opened, cannot be read whole, or
// is shorter than its header.
std::vector<float> readSignalFile(const std::string& path, std::string& error);

// Writes the first count values, one per line, to the text file at path
// (truncated). When the file cannot be opened, writes "Error opening output
// file " and end of line to standard output and returns false. Returns false
// as well when the data cannot be written completely.
bool writeValues(const std::string& path, const double* values, std::size_t count);
bool writeValues(const std::string& path, const float* values, std::size_t count);
bool writeValues(const std::string& path, const std::vector<double>& values);
bool writeValues(const std::string& path, const std::vector<float>& values);
// The same in the given digits (ValueDigits::exact() for samples passed
// through, which then read back to the very same floats).
bool writeValues(const std::string& path, const double* values, std::size_t count, ValueDigits digits);
bool writeValues(const std::string& path, const float* values, std::size_t count, ValueDigits digits);
bool writeValues(const std::string& path, const std::vector<double>& values, ValueDigits digits);
bool writeValues(const std::string& path, const std::vector<float>& values, ValueDigits digits);

} // namespace railmeas

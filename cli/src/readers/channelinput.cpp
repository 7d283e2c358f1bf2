/*
 * Loads one channel from a binary recording or a text file, chosen by the name's extension alone.
 * A text file goes through readValueTextInput; a .dat file is first checked against its header's
 * length, then read by readSignalFile, then checked for leftover bytes. Failures end in a
 * DataError, while an incomplete last sample only gives a note on standard error.
 */
#include "channelinput.h"

#include "clierrors.h"
#include "signalfiles.h"
#include "valuetextfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace railmeas {

bool isSignalFileName(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // The unsigned char parameter matters: a negative char passed to tolower is undefined
    // behaviour.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".dat";
}

std::size_t ChannelInput::size() const
{
    return visitSamples(*this, [](const auto& values) { return values.size(); });
}

void checkSignalFileSize(const std::string& path, std::uintmax_t size)
{
    // A file of exactly the header's size passes this test.
    if (size < SIGNAL_FILE_HEADER_SIZE)
        throw DataError(fileMessage(path, "only " + std::to_string(size) + " bytes, shorter than the " +
                                              std::to_string(SIGNAL_FILE_HEADER_SIZE) +
                                              "-byte header of a .dat signal file; is the recording complete?"));
}

ChannelInput readChannelInput(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw DataError(fileMessage(path, "no such file; check the name and the folder"));
    if (std::filesystem::is_directory(path, error))
        throw DataError(fileMessage(path, "is a folder, not a channel file"));

    ChannelInput input;
    if (!isSignalFileName(path)) {
        ValueText text = readValueTextInput(path);
        input.samples = std::move(text.values);
        input.skippedHeaderRows = text.skippedHeaderRows;
        return input;
    }
    // Taken before reading, so that a file shorter than its header gets the specific message. If
    // the size cannot be had, both size checks are skipped and readSignalFile alone decides.
    const auto size = std::filesystem::file_size(path, error);
    if (!error)
        checkSignalFileSize(path, size);
    std::string reason;
    input.samples = readSignalFile(path, reason);
    // Failure is told by the reason text; an empty sample list alone is not an error here.
    if (!reason.empty())
        throw DataError(fileMessage(path, reason));
    // A recording cut off in the middle of a sample: its whole samples are
    // used, and the bytes left over are named rather than dropped unsaid.
    if (!error && size > SIGNAL_FILE_HEADER_SIZE && (size - SIGNAL_FILE_HEADER_SIZE) % sizeof(float) != 0) {
        // With 4-byte floats, 10 bytes after the header are two whole samples and a remainder of 2
        // bytes.
        const std::string note = "railmeas: note: " +
                                 fileMessage(path, "ends in " +
                                                       std::to_string((size - SIGNAL_FILE_HEADER_SIZE) % sizeof(float)) +
                                                       " bytes that are not a whole sample (was the recording cut "
                                                       "off?); they are left out, the " +
                                                       std::to_string(input.size()) + " whole samples before them "
                                                       "are used") +
                                 "\n";
        std::fwrite(note.data(), 1, note.size(), stderr);
    }
    return input;
}

} // namespace railmeas

#pragma once
// One recorded channel as the tool reads it: a binary signal file (".dat",
// any case) or a text file with one value per line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace railmeas {

// A long recording is held once, in the file's own precision: a signal
// file's floats, a text file's doubles; the filters and the outputs take
// either as it is.
using ChannelSamples = std::variant<std::vector<float>, std::vector<double>>;

struct ChannelInput
{
    ChannelSamples samples;
    std::size_t skippedHeaderRows = 0; // of a text file

    bool isSignalFile() const { return std::holds_alternative<std::vector<float>>(samples); }
    std::size_t size() const;
};

// Calls f with the input's samples as the vector they are held in (float
// or double) and returns what it returns: the one way to reach them.
template <typename F>
decltype(auto) visitSamples(const ChannelInput& input, F&& f)
{
    return std::visit(std::forward<F>(f), input.samples);
}

// Throws DataError with a message naming the file and what to do.
ChannelInput readChannelInput(const std::string& path);
// DataError naming a .dat recording of size bytes shorter than its header
// (nothing when it is not).
void checkSignalFileSize(const std::string& path, std::uintmax_t size);

bool isSignalFileName(const std::string& path);

} // namespace railmeas

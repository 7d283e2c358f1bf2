/*
 * Turns the text K/N into a checked share and lists the positions in the input list that belong to
 * it.
 */
#include "shard.h"

#include "clierrors.h"

#include <charconv>

namespace railmeas {

namespace {

bool parseWhole(const std::string& text, std::size_t& value)
{
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "4x" stops before the end, and a value too large for
    // size_t sets error.
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

Shard parseShard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    Shard shard;
    // In "1/2/3" the count part is "2/3", which parseWhole refuses. A count of 0 must not pass, as
    // shardPositions steps by it.
    if (slash == std::string::npos || !parseWhole(text.substr(0, slash), shard.index) ||
        !parseWhole(text.substr(slash + 1), shard.count) || shard.count == 0 || shard.index >= shard.count)
        throw UsageError("--shard " + text +
                         ": give the share as K/N, K counted from 0 and below N (e.g. 0/4 ... 3/4; in a Slurm "
                         "job array: $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT with the array starting at 0)");
    return shard;
}

std::vector<std::size_t> shardPositions(const Shard& shard, std::size_t size)
{
    std::vector<std::size_t> positions;
    // Share 1/4 of 10 inputs takes positions 1, 5 and 9; share 3/4 of 2 inputs takes none.
    for (std::size_t i = shard.index; i < size; i += shard.count)
        positions.push_back(i);
    return positions;
}

} // namespace railmeas

#include "signalparts.h"
#include "processorcount.h"

#include <algorithm>

namespace railmeas {

namespace {

// The shortest part a pass on one thread per processor cuts: a few
// milliseconds of work, against some tens of microseconds for a thread.
constexpr std::size_t MINIMUM_PART = std::size_t{1} << 16;

} // namespace

std::size_t signalParts(unsigned allowed, std::size_t n, std::size_t reach)
{
    if (allowed != 0)
        return std::clamp<std::size_t>(n, 1, allowed);
    const std::size_t shortest = std::max(MINIMUM_PART, 4 * reach);
    return std::clamp<std::size_t>(n / shortest, 1, usableProcessors());
}

void filterInParts(std::size_t n, std::size_t parts, std::size_t block,
                   const std::function<void(std::size_t part, std::size_t from, std::size_t to)>& filterBlock)
{
    inRuns(parts, n, [&](std::size_t part, std::size_t first, std::size_t end) {
        for (std::size_t from = first; from < end; from += block)
            filterBlock(part, from, std::min(end, from + block));
    });
}

} // namespace railmeas

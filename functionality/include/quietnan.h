#pragma once
// The quiet NaN that marks a missing value throughout the library: a dropout
// of a channel, a gap of a profile, a result that could not be computed.

#include <limits>

namespace railmeas {

constexpr double quietNaN() noexcept
{
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace railmeas

#include "channelfilter.h"

#include "catenaryfilter.h"
#include "clierrors.h"

#include <cmath>
#include <string>

namespace railmeas {

ChannelParameters defaultChannelParameters(ChannelKind kind)
{
    ChannelParameters p;
    if (kind == ChannelKind::stagger) {
        p.maximumDistance = CatenaryStaggerDefaults::maximumDistance;
        p.insensitivityRange = CatenaryStaggerDefaults::insensitivityRange;
        p.medianWindowLength = CatenaryStaggerDefaults::medianWindowLength;
        p.averageWindowLength = CatenaryStaggerDefaults::averageWindowLength;
    } else {
        p.minimumDistance = CatenaryOverHeadWireDefaults::minimumDistance;
        p.maximumDistance = CatenaryOverHeadWireDefaults::maximumDistance;
        p.medianWindowLength = CatenaryOverHeadWireDefaults::medianWindowLength;
        p.averageWindowLength = CatenaryOverHeadWireDefaults::averageWindowLength;
    }
    return p;
}

void checkChannelParameters(ChannelKind kind, const ChannelParameters& p)
{
    if (p.medianWindowLength < 1 || p.medianWindowLength > MAX_WINDOW_LENGTH || p.medianWindowLength % 2 == 0)
        throw UsageError("--median-window " + std::to_string(p.medianWindowLength) +
                         ": the median window must be an odd number of samples (1, 3, 5, ... up to " +
                         std::to_string(MAX_WINDOW_LENGTH) + ")");
    if (p.averageWindowLength < 1 || p.averageWindowLength > MAX_WINDOW_LENGTH)
        throw UsageError("--average-window " + std::to_string(p.averageWindowLength) +
                         ": the average window must be 1 to " + std::to_string(MAX_WINDOW_LENGTH) + " samples");
    if (kind == ChannelKind::stagger) {
        if (!std::isfinite(p.maximumDistance) || p.maximumDistance <= 0)
            throw UsageError("--maximum-distance must be a number greater than 0");
        if (!std::isfinite(p.insensitivityRange) || p.insensitivityRange < 0)
            throw UsageError("--insensitivity-range must be a number of 0 or more");
    } else {
        if (!std::isfinite(p.minimumDistance) || !std::isfinite(p.maximumDistance) ||
            !(p.minimumDistance < p.maximumDistance))
            throw UsageError("--minimum-distance must be a number below --maximum-distance");
    }
}

namespace {

// The whole channel at once: the filters give the same values as sample by
// sample followed by flush, computed block by block.
template <typename Sample>
std::vector<double> filterWhole(ChannelKind kind, const ChannelParameters& p, const Sample* samples, std::size_t n,
                                std::vector<TurningPoint>* turningPoints)
{
    checkChannelParameters(kind, p);
    // A long recording on every processor the tool may use.
    std::vector<double> output;
    output.reserve(n);
    if (kind == ChannelKind::stagger) {
        CatenaryStaggerFilter filter(p.maximumDistance, p.insensitivityRange, p.medianWindowLength,
                                     p.averageWindowLength);
        filter.filterSignal(samples, n, output, 0);
        if (turningPoints)
            *turningPoints = filter.turningPoints();
    } else {
        CatenaryOverHeadWireFilter filter(p.minimumDistance, p.maximumDistance, p.medianWindowLength,
                                          p.averageWindowLength);
        filter.filterSignal(samples, n, output, 0);
    }
    return output;
}

} // namespace

std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& p, const std::vector<double>& samples,
                                  std::vector<TurningPoint>* turningPoints)
{
    return filterWhole(kind, p, samples.data(), samples.size(), turningPoints);
}

std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& p, const std::vector<float>& samples,
                                  std::vector<TurningPoint>* turningPoints)
{
    return filterWhole(kind, p, samples.data(), samples.size(), turningPoints);
}

} // namespace railmeas

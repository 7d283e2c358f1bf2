/*
 * Supplies the default parameters of each channel kind, checks the user's values, and sends a
 * whole channel through the matching filter. filterChannel checks first, then builds a new filter
 * for each call and feeds it through run, so no filter state carries over from one channel to the
 * next.
 */
#include "channelfilter.h"

#include "catenaryfilter.h"
#include "clierrors.h"

#include <cmath>
#include <string>

// The self-test program's defaults for its example channels (a test holds
// the two in step).
ChannelParameters defaultChannelParameters(ChannelKind kind)
{
    ChannelParameters p;
    // A parameter the kind does not use, insensitivityRange for height or minimumDistance for
    // stagger, keeps the value the struct gives it.
    if (kind == ChannelKind::Stagger) {
        p.maximumDistance = 500.0;
        p.insensitivityRange = 100.0;
    } else {
        p.minimumDistance = 4000.0;
        p.maximumDistance = 8000.0;
    }
    p.medianWindowLength = 3;
    p.averageWindowLength = 10;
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
    if (kind == ChannelKind::Stagger) {
        // isfinite is needed beside the comparison: NaN <= 0 is false, so NaN would otherwise
        // pass.
        if (!std::isfinite(p.maximumDistance) || p.maximumDistance <= 0)
            throw UsageError("--maximum-distance must be a number greater than 0");
        if (!std::isfinite(p.insensitivityRange) || p.insensitivityRange < 0)
            throw UsageError("--insensitivity-range must be a number of 0 or more");
    } else {
        // Equal limits are refused too: 4000 and 4000 leave no range between them.
        if (!std::isfinite(p.minimumDistance) || !std::isfinite(p.maximumDistance) ||
            !(p.minimumDistance < p.maximumDistance))
            throw UsageError("--minimum-distance must be a number below --maximum-distance");
    }
}

namespace {

template <typename Filter>
std::vector<double> run(Filter& filter, const std::vector<double>& samples,
                        const std::function<void(std::size_t)>& progress)
{
    std::vector<double> output;
    output.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The mask keeps the low 16 bits, so progress is called at samples 0, 65536, 131072 and so
        // on, and not at all when no function was given.
        if (progress && (i & 0xFFFF) == 0)
            progress(i);
        // One sample may yield no value or several, so the results are looped over instead of
        // being stored at index i.
        for (double value : filter.filterPoint(samples[i]))
            output.push_back(value);
    }
    // Collects what the filter still holds after the last sample; without it the end of the
    // channel could be missing.
    for (double value : filter.flush())
        output.push_back(value);
    return output;
}

} // namespace

std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& p, const std::vector<double>& samples,
                                  const std::function<void(std::size_t)>& progress)
{
    checkChannelParameters(kind, p);
    if (kind == ChannelKind::Stagger) {
        CatenaryStaggerFilter filter(p.maximumDistance, p.insensitivityRange, p.medianWindowLength,
                                     p.averageWindowLength);
        return run(filter, samples, progress);
    }
    CatenaryOverHeadWireFilter filter(p.minimumDistance, p.maximumDistance, p.medianWindowLength,
                                      p.averageWindowLength);
    return run(filter, samples, progress);
}

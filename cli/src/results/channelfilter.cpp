/*
 * Runs the stagger or the height filter over a complete channel and supplies and checks the
 * parameters for it. The filterChannel overloads differ only in how the samples are held; they all
 * pass a pointer and a length to filterWhole, which checks the parameters, builds the filter for
 * the kind and returns its output as doubles. Nothing is kept between calls, since each one has a
 * filter of its own.
 */
#include "channelfilter.h"

#include "catenaryfilter.h"
#include "clierrors.h"
#include "filterparameters.h"

#include <string>

namespace railmeas {

// The field that the chosen kind does not use stays 0: minimumDistance for the stagger,
// insensitivityRange for the height.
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

namespace {

// The tool's names of the filters' parameters: its options.
constexpr ParameterName OPTION_NAMES[] = {
    {"minimumDistance", "--minimum-distance"},
    {"maximumDistance", "--maximum-distance"},
    {"insensitivityRange", "--insensitivity-range"},
    {"medianWindowLength", "--median-window"},
    {"averageWindowLength", "--average-window"},
};

} // namespace

// Only the fields the kind uses are checked. OPTION_NAMES lets the message speak of
// "--median-window" instead of medianWindowLength, and a ParameterError becomes a UsageError with
// the same text; other exceptions pass through unchanged.
void checkChannelParameters(ChannelKind kind, const ChannelParameters& p)
{
    try {
        if (kind == ChannelKind::stagger)
            checkStaggerParameters(p.maximumDistance, p.insensitivityRange, p.medianWindowLength,
                                   p.averageWindowLength, OPTION_NAMES);
        else
            checkOverHeadWireParameters(p.minimumDistance, p.maximumDistance, p.medianWindowLength,
                                        p.averageWindowLength, OPTION_NAMES);
    } catch (const ParameterError& error) {
        throw UsageError(error.what());
    }
}

namespace {

// The whole channel at once: the filters give the same values as sample by
// sample followed by flush, computed block by block.
template <typename Sample>
std::vector<double> filterWhole(ChannelKind kind, const ChannelParameters& p, const Sample* samples, std::size_t n,
                                std::vector<TurningPoint>* turningPoints)
{
    // Checked before a filter is built, so a bad value is reported under its option name and no
    // sample is touched.
    checkChannelParameters(kind, p);
    // A long recording on every processor the tool may use.
    std::vector<double> output;
    output.reserve(n);
    if (kind == ChannelKind::stagger) {
        CatenaryStaggerFilter filter(p.maximumDistance, p.insensitivityRange, p.medianWindowLength,
                                     p.averageWindowLength);
        filter.filterSignal(samples, n, output, 0);
        // Copied out because the filter ends with this block. For the height the caller's vector
        // is left as it was, not cleared.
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

// The samples are only read during the call and the result is a new vector, so the memory behind
// the span may be released afterwards.
std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& p, std::span<const float> samples,
                                  std::vector<TurningPoint>* turningPoints)
{
    return filterWhole(kind, p, samples.data(), samples.size(), turningPoints);
}

std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& p, std::span<const double> samples,
                                  std::vector<TurningPoint>* turningPoints)
{
    return filterWhole(kind, p, samples.data(), samples.size(), turningPoints);
}

} // namespace railmeas

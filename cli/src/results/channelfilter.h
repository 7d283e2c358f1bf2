#pragma once
// The catenary filters applied to a whole channel, with the parameters a user
// chooses for `railmeas stagger` and `railmeas height`.

#include "catenaryfilter.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace railmeas {

enum class ChannelKind
{
    stagger, // lateral position of the contact wire
    height,  // height of the contact wire
};

struct ChannelParameters
{
    double minimumDistance = 0;  // height only
    double maximumDistance = 0;
    double insensitivityRange = 0; // stagger only
    int medianWindowLength = 0;
    int averageWindowLength = 0;
};

// The catenary filters' defaults.
ChannelParameters defaultChannelParameters(ChannelKind kind);

// Throws UsageError with the library's message, naming the option, when a
// value breaks the filter's rule.
void checkChannelParameters(ChannelKind kind, const ChannelParameters& parameters);

// The filtered channel: one value per sample, in sample order; a recording's
// float samples are taken as they are, without a copy as doubles first. For
// the stagger, the turning points the filter cut at go to turningPoints when
// it is given.
std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& parameters,
                                  const std::vector<double>& samples,
                                  std::vector<TurningPoint>* turningPoints = nullptr);
std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& parameters,
                                  const std::vector<float>& samples,
                                  std::vector<TurningPoint>* turningPoints = nullptr);
// The same on samples held elsewhere (a memory-mapped recording), unchanged
// and uncopied.
std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& parameters,
                                  std::span<const float> samples, std::vector<TurningPoint>* turningPoints = nullptr);
std::vector<double> filterChannel(ChannelKind kind, const ChannelParameters& parameters,
                                  std::span<const double> samples, std::vector<TurningPoint>* turningPoints = nullptr);

} // namespace railmeas

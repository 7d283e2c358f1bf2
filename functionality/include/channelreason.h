#pragma once
// Why a filtered channel cannot be trusted as it is: it holds no valid value,
// or its range check refused more than a quarter of the samples (a recording
// read wrongly rather than measured badly). The tool and the Python package
// say the same with these.
//
// Thread safety: works only on its arguments.

#include "catenaryfilter.h"

#include <cstddef>
#include <span>
#include <string>

namespace railmeas {

// The raw samples of a channel as its range check sees them.
struct ChannelCounts
{
    std::size_t samples = 0;
    std::size_t refused = 0; // present but outside the range (an infinity too)
    std::size_t missing = 0; // NaN
};
ChannelCounts countChannelSamples(std::span<const float> raw, const ValueRangeSpecs& range);
ChannelCounts countChannelSamples(std::span<const double> raw, const ValueRangeSpecs& range);

// Why the filtered channel holds no valid value, with the likely cause, in
// one line ("all 5 samples lie outside 4000..8000; is this a stagger
// recording?"). otherRecording names what the channel may be instead ("a
// stagger recording").
std::string noValidValueReason(const ChannelCounts& counts, const ValueRangeSpecs& range,
                               const std::string& otherRecording);

// Empty unless the range check refused more than a quarter of the samples
// (mostlyOutOfRange); else why, with the likely causes. otherUnit names the
// cause of another unit ("another unit than mm (--unit)"), allowChoice the
// caller's way to take the channel as it is ("--allow-out-of-range").
std::string outOfRangeReason(const ChannelCounts& counts, const ValueRangeSpecs& range, const std::string& otherRecording,
                             const std::string& otherUnit, const std::string& allowChoice);

} // namespace railmeas

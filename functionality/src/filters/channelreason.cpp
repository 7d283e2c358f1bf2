/*
 * Explains in one sentence why a channel gave no valid value, or why too much of it lies outside
 * its value range. The samples are first sorted into missing, refused and the rest; both reasons
 * work from those counts alone, so the range passed for the text must be the one the samples were
 * counted with.
 */
#include "channelreason.h"

#include "findings.h"
#include "parameterrules.h"
#include "valuetext.h"

#include <cmath>
#include <cstdio>

namespace railmeas {

namespace {

template <typename Sample>
ChannelCounts countOf(std::span<const Sample> raw, const ValueRangeSpecs& range)
{
    const RemoveDistantValuesFilter check(range);
    ChannelCounts counts;
    counts.samples = raw.size();
    for (const Sample s : raw) {
        // Missing is tested first, so that a NaN from the range check can only mean a refused
        // value. No sample is counted twice.
        if (std::isnan(s))
            ++counts.missing;
        else if (std::isnan(check.filterPoint(static_cast<double>(s))))
            ++counts.refused;
    }
    return counts;
}

std::string boundsText(const ValueRangeSpecs& range)
{
    return messageValue(range.lowExtreme) + ".." + messageValue(range.highExtreme);
}

} // namespace

ChannelCounts countChannelSamples(std::span<const float> raw, const ValueRangeSpecs& range)
{
    return countOf(raw, range);
}

ChannelCounts countChannelSamples(std::span<const double> raw, const ValueRangeSpecs& range)
{
    return countOf(raw, range);
}

std::string noValidValueReason(const ChannelCounts& counts, const ValueRangeSpecs& range,
                               const std::string& otherRecording)
{
    const std::size_t n = counts.samples;
    const std::string bounds = boundsText(range);
    // An empty channel has to go first: with n at 0, refused == n would hold as well and blame the
    // range.
    if (n == 0)
        return "holds no samples; is the recording complete?";
    if (counts.refused == n)
        return (n == 1 ? std::string("the one sample lies") : "all " + std::to_string(n) + " samples lie") +
               " outside " + bounds + "; is this " + otherRecording + "?";
    if (counts.missing == n)
        return (n == 1 ? std::string("the one sample is") : "all " + std::to_string(n) + " samples are") +
               " missing (nan); is the recording complete?";
    // Neither group holds every sample here, so both have at least one and n is at least 2: no
    // singular wording is needed.
    if (counts.refused + counts.missing == n)
        return "none of the " + std::to_string(n) + " samples is valid: " + std::to_string(counts.refused) +
               " lie outside " + bounds + ", " + std::to_string(counts.missing) + " are missing; is this " +
               otherRecording + "?";
    // At least 1 at this point: 10 samples with 4 refused and 3 missing leave 3.
    const std::size_t within = n - counts.refused - counts.missing;
    return "the filters gave no valid value from " + std::to_string(n) + (n == 1 ? " sample" : " samples") + " (" +
           std::to_string(within) + " within " + bounds + "); are the windows longer than the recording?";
}

std::string outOfRangeReason(const ChannelCounts& counts, const ValueRangeSpecs& range, const std::string& otherRecording,
                             const std::string& otherUnit, const std::string& allowChoice)
{
    // An empty result means nothing to report. An empty channel ends here too, since 0 > 0 is
    // false, which keeps the division below from a zero count.
    if (!mostlyOutOfRange(counts.refused, counts.samples))
        return {};
    const double share = 100.0 * static_cast<double>(counts.refused) / static_cast<double>(counts.samples);
    char percent[16];
    // Rounded down, so that 999 refused of 1000 reads 99% and not 100%.
    std::snprintf(percent, sizeof percent, "%.0f%%", std::floor(share));
    return std::to_string(counts.refused) + " of its " + std::to_string(counts.samples) + " samples (" + percent +
           ") lie outside " + boundsText(range) +
           ", more than a quarter: was it read right? Likely causes: a header of another size (every sample "
           "shifted), " + otherRecording + ", " + otherUnit + ". " + allowChoice + " takes it as it is";
}

} // namespace railmeas

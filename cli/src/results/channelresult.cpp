#include "channelresult.h"

#include "channelreason.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>
#include <span>
#include <string>
#include <cmath>

namespace railmeas {

std::string channelName(ChannelKind kind)
{
    return kind == ChannelKind::height ? "height" : "stagger";
}

std::optional<ChannelKind> channelKindByName(const std::string& path)
{
    const std::string stem = std::filesystem::path(path).stem().string();
    const auto endsIn = [&](const char* suffix) {
        const std::size_t n = std::char_traits<char>::length(suffix);
        return stem.size() >= n && stem.compare(stem.size() - n, n, suffix) == 0;
    };
    if (endsIn("YCat"))
        return ChannelKind::stagger;
    if (endsIn("ZCat"))
        return ChannelKind::height;
    return std::nullopt;
}

ValueRangeSpecs channelRange(ChannelKind kind, const ChannelParameters& p)
{
    return kind == ChannelKind::height ? ValueRangeSpecs{p.minimumDistance, p.maximumDistance}
                                       : ValueRangeSpecs{-p.maximumDistance, p.maximumDistance};
}

namespace {

// Recordings from this many samples on are counted on two threads.
constexpr std::size_t COUNT_BESIDE = 1 << 18;

template <typename Sample>
void countSamples(const ValueRangeSpecs& range, const std::vector<Sample>& samples, ChannelResult& result)
{
    const ChannelCounts counts = countChannelSamples(std::span<const Sample>(samples), range);
    result.nanIn = counts.missing;
    result.rejected = counts.refused;
}

} // namespace

void countChannel(ChannelResult& result)
{
    // The raw samples are counted on a thread of their own beside the
    // filtered values' pass (on a long recording both take milliseconds on
    // the path to the output); each writes only its own fields.
    const ValueRangeSpecs range = channelRange(result.kind, result.parameters);
    const bool beside = result.raw.size() >= COUNT_BESIDE;
    std::future<void> raw;
    if (beside)
        raw = std::async(std::launch::async,
                         [&] { visitSamples(result.raw, [&](const auto& samples) { countSamples(range, samples, result); }); });
    else
        visitSamples(result.raw, [&](const auto& samples) { countSamples(range, samples, result); });
    // Waits for the raw count on every way out, so it never outlives result.
    struct Join
    {
        std::future<void>& raw;
        ~Join()
        {
            if (raw.valid())
                raw.wait();
        }
    } join{raw};
    // Two passes without branches: the extremes and the count (from the
    // infinities, which the first value replaces as it would start them),
    // then the sum in order, so the mean is the same to the last bit. A
    // missing value adds +0 there, which changes no sum (one starting at +0
    // is never -0).
    std::size_t valid = 0;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -minimum;
    for (const double v : result.filtered) {
        const bool measured = v == v;
        minimum = measured ? std::min(minimum, v) : minimum;
        maximum = measured ? std::max(maximum, v) : maximum;
        valid += measured;
    }
    double sum = 0;
    for (const double v : result.filtered)
        sum += v == v ? v : 0.0;
    result.nanOut = result.filtered.size() - valid;
    result.minimum.reset();
    result.maximum.reset();
    result.mean.reset();
    if (valid) {
        result.minimum = minimum;
        result.maximum = maximum;
        result.mean = sum / double(valid);
    }
    if (raw.valid())
        raw.get();
}

FileRecord channelRecord(const ChannelResult& result)
{
    FileRecord record;
    record.unit = result.unit;
    record.samplesIn = result.raw.size();
    record.nanIn = result.nanIn;
    record.rejected = result.rejected;
    record.nanOut = result.nanOut;
    record.minimum = result.minimum;
    record.maximum = result.maximum;
    record.mean = result.mean;
    if (!result.raw.isSignalFile())
        record.skippedHeaderRows = result.raw.skippedHeaderRows;
    if (result.kind == ChannelKind::stagger)
        record.turningPoints = result.turningPoints.size();
    if (result.findings)
        record.findings = findingCounts(*result.findings);
    if (result.findings && result.findings->line) {
        const LineFindings& line = *result.findings->line;
        record.linePlan = result.findings->linePlan->fingerprint();
        record.linePlanFits = line.placed;
        record.linePlanBestMatched = line.match.matched;
        record.linePlanTurningPoints = line.match.rows.size() - (line.placed ? line.match.unseen + line.match.missing : 0);
        record.supports = supportCounts(line);
        if (line.placed)
            record.largestKmCorrectionM = metresRounded(line.match.largestCorrectionM);
    }
    return record;
}

} // namespace railmeas

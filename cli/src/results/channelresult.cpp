#include "channelresult.h"

#include "channelreason.h"

#include <algorithm>
#include <filesystem>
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
    const ValueRangeSpecs range = channelRange(result.kind, result.parameters);
    visitSamples(result.raw, [&](const auto& samples) { countSamples(range, samples, result); });
    std::size_t valid = 0;
    double minimum = 0, maximum = 0, sum = 0;
    for (const double v : result.filtered) {
        if (std::isnan(v))
            continue;
        minimum = valid ? std::min(minimum, v) : v;
        maximum = valid ? std::max(maximum, v) : v;
        sum += v;
        ++valid;
    }
    result.nanOut = result.filtered.size() - valid;
    result.minimum.reset();
    result.maximum.reset();
    result.mean.reset();
    if (valid) {
        result.minimum = minimum;
        result.maximum = maximum;
        result.mean = sum / double(valid);
    }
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

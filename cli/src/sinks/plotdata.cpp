#include "plotdata.h"

#include "quietnan.h"

#include <algorithm>
#include <cmath>

namespace railmeas {

namespace {

template <typename Value>
std::vector<std::pair<double, double>> envelopeOf(const std::vector<Value>& values, std::size_t first,
                                                  std::size_t stop, std::size_t buckets)
{
    std::vector<std::pair<double, double>> points;
    stop = std::min(stop, values.size());
    first = std::min(first, stop);
    const std::size_t n = stop - first;
    if (buckets == 0 || n <= 2 * buckets) {
        points.reserve(n);
        for (std::size_t i = first; i < stop; ++i)
            points.emplace_back(double(i), values[i]);
        return points;
    }
    points.reserve(2 * buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t begin = first + n * b / buckets;
        const std::size_t end = first + n * (b + 1) / buckets;
        std::size_t low = end, high = end;
        for (std::size_t i = begin; i < end; ++i) {
            if (std::isnan(values[i]))
                continue;
            if (low == end || values[i] < values[low])
                low = i;
            if (high == end || values[i] > values[high])
                high = i;
        }
        if (low == end) {
            points.emplace_back(double(begin), quietNaN());
            continue;
        }
        const std::size_t first = low < high ? low : high;
        const std::size_t second = low < high ? high : low;
        points.emplace_back(double(first), values[first]);
        if (second != first)
            points.emplace_back(double(second), values[second]);
    }
    return points;
}

template <typename Value>
std::optional<AxisRange> finiteRangeOf(const std::vector<Value>& values, std::size_t first, std::size_t end)
{
    std::optional<AxisRange> range;
    end = std::min(end, values.size());
    for (std::size_t i = first; i < end; ++i) {
        const double v = values[i];
        if (!std::isfinite(v))
            continue;
        if (!range)
            range = AxisRange{v, v};
        range->low = std::min(range->low, v);
        range->high = std::max(range->high, v);
    }
    return range;
}

} // namespace

std::vector<std::pair<double, double>> envelope(const std::vector<double>& values, std::size_t buckets)
{
    return envelopeOf(values, 0, values.size(), buckets);
}

std::vector<std::pair<double, double>> envelope(const std::vector<float>& values, std::size_t buckets)
{
    return envelopeOf(values, 0, values.size(), buckets);
}

std::vector<std::pair<double, double>> envelope(const std::vector<double>& values, std::size_t first,
                                                std::size_t end, std::size_t buckets)
{
    return envelopeOf(values, first, end, buckets);
}

std::vector<std::pair<double, double>> envelope(const std::vector<float>& values, std::size_t first,
                                                std::size_t end, std::size_t buckets)
{
    return envelopeOf(values, first, end, buckets);
}

std::optional<AxisRange> finiteRange(const std::vector<double>& values, std::size_t first, std::size_t end)
{
    return finiteRangeOf(values, first, end);
}

std::optional<AxisRange> finiteRange(const std::vector<float>& values, std::size_t first, std::size_t end)
{
    return finiteRangeOf(values, first, end);
}

AxisRange withMargins(AxisRange range, double below, double above)
{
    double span = range.high - range.low;
    if (!(span > 0)) {
        span = range.low == 0 ? 2.0 : std::abs(range.low) * 0.2;
        range.low -= span / 2;
        range.high += span / 2;
    }
    return {range.low - below * span, range.high + above * span};
}

std::size_t thinningStep(std::size_t count, std::size_t maxCount)
{
    if (maxCount == 0 || count <= maxCount)
        return 1;
    return (count + maxCount - 1) / maxCount;
}

double tickStep(AxisRange range)
{
    const double span = range.high - range.low;
    const double magnitude = std::max(std::abs(range.low), std::abs(range.high));
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double rough = span / 6;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (double factor : {1.0, 2.0, 5.0})
        if (rough <= factor * power * 1.5) {
            step = factor * power;
            break;
        }
    const double finest = std::pow(10.0, std::floor(std::log10(magnitude)) - 3);
    return std::max(step, finest);
}

} // namespace railmeas

/*
 * Cuts a sample series down to a bounded number of points for drawing, and gives the stride that
 * thins a list. Both envelope overloads forward to one template, so float and double series are
 * cut alike.
 */
#include "plotdata.h"

#include <cmath>
#include <limits>

namespace {

template <typename Value>
std::vector<std::pair<double, double>> envelopeOf(const std::vector<Value>& values, std::size_t buckets)
{
    std::vector<std::pair<double, double>> points;
    const std::size_t n = values.size();
    // Past this test each bucket holds at least two samples, so no run is empty.
    if (buckets == 0 || n <= 2 * buckets) {
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            points.emplace_back(double(i), values[i]);
        return points;
    }
    points.reserve(2 * buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        // Neighbouring runs share a bound: 10 samples in 4 buckets start at 0, 2, 5 and 7.
        const std::size_t begin = n * b / buckets;
        const std::size_t end = n * (b + 1) / buckets;
        // The value end means "no number seen yet", as no index in the run equals it.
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
            points.emplace_back(double(begin), std::numeric_limits<double>::quiet_NaN());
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

} // namespace

std::vector<std::pair<double, double>> envelope(const std::vector<double>& values, std::size_t buckets)
{
    return envelopeOf(values, buckets);
}

std::vector<std::pair<double, double>> envelope(const std::vector<float>& values, std::size_t buckets)
{
    return envelopeOf(values, buckets);
}

std::size_t thinningStep(std::size_t count, std::size_t maxCount)
{
    if (maxCount == 0 || count <= maxCount)
        return 1;
    // Rounded up: 10 entries with maxCount 4 give 13 / 4 = 3, so 4 remain; a step of 2 would leave
    // 5.
    return (count + maxCount - 1) / maxCount;
}

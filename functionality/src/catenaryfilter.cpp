#include "catenaryfilter.h"

#include <cassert>

// ---------------------------------------------------------------- window filters

const std::vector<double>& WindowFilterBase::flush()
{
    const std::uint32_t c = count;
    const std::uint32_t n = std::min(c / 2, filterLength / 2);
    flushValues.clear();
    for (std::uint32_t i = n; i-- > 0;)
        flushValues.push_back(filterWindow(c - 2 * i - 1, c));
    return flushValues;
}

MedianFilter::MedianFilter(std::uint32_t filterLength) : WindowFilterBase(filterLength)
{
    validSamples.resize(filterLength);
}

double MedianFilter::filterWindow(std::uint32_t first, std::uint32_t last)
{
    if (last - first == 1)
        return sampleAt(first, last);
    // validSamples holds room for a whole window; filling it through a pointer
    // keeps the per-sample work free of size bookkeeping.
    double* s = validSamples.data();
    std::size_t n = 0;
    forEachSample(first, last, [s, &n](double sample) {
        s[n] = sample;
        n += sample == sample ? 1 : 0;
    });
    switch (n) {
    case 0:
        return quietNaN();
    case 1:
        return s[0];
    case 2:
        return (s[0] + s[1]) / 2;
    case 3:
        return std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2]));
    default:
        break;
    }
    // Linear-time selection; after it, every value in front of the middle
    // position is not greater than the value there.
    const std::size_t middle = n / 2;
    std::nth_element(s, s + middle, s + n);
    if (n % 2 == 1)
        return s[middle];
    const double lower = *std::max_element(s, s + middle);
    return (lower + s[middle]) / 2;
}

double AverageFilter::filterWindow(std::uint32_t first, std::uint32_t last)
{
    // Most windows hold no NaN. Their plain sum is the very sum of the valid
    // samples; a NaN (or infinities of both signs) in the window makes the
    // plain sum NaN, and only then are the samples looked at one by one.
    double sum = 0.0;
    forEachSample(first, last, [&sum](double sample) { sum += sample; });
    if (sum == sum)
        return sum / (last - first);

    sum = 0.0;
    std::uint32_t valid = 0;
    forEachSample(first, last, [&sum, &valid](double sample) {
        if (sample == sample) {
            sum += sample;
            ++valid;
        }
    });
    return valid != 0 ? sum / valid : quietNaN();
}

// ---------------------------------------------------------------- range filter, extrema

RemoveDistantValuesFilter::RemoveDistantValuesFilter(const ValueRangeSpecs& specs) : specs(specs)
{
    REQUIRE(specs.lowExtreme < specs.highExtreme);
}

const MaybeExtreme& ExtremaFinder::findExtreme(double x)
{
    result.isExtreme = false;
    if (x != x) {
        // a missing sample: counted, nothing else
    } else if (reference != reference) {
        reference = x;
    } else if (x > reference) {
        if (x > reference + halfRange) {
            if (direction == -1) {
                result.isExtreme = true;
                result.type = Minimum;
                result.index = candidateIndex;
                result.value = candidateValue;
            }
            direction = 1;
            reference = x - halfRange;
            candidateIndex = count;
            candidateValue = x;
        }
    } else if (x < reference) {
        if (x < reference - halfRange) {
            if (direction == 1) {
                result.isExtreme = true;
                result.type = Maximum;
                result.index = candidateIndex;
                result.value = candidateValue;
            }
            direction = -1;
            reference = x + halfRange;
            candidateIndex = count;
            candidateValue = x;
        }
    }
    ++count;
    return result;
}

// ---------------------------------------------------------------- catenary filters

namespace {

// A signed length below 1 would turn into a huge unsigned window.
std::uint32_t checkedMedianLength(std::int32_t medianWindowLength)
{
    REQUIRE(medianWindowLength >= 1);
    return static_cast<std::uint32_t>(medianWindowLength);
}

std::uint32_t checkedAverageLength(std::int32_t averageWindowLength)
{
    REQUIRE(averageWindowLength >= 1);
    return static_cast<std::uint32_t>(averageWindowLength);
}

} // namespace

CatenaryStaggerFilter::CatenaryStaggerFilter(double maximumDistance, double insensitivityRange,
                                             std::int32_t medianWindowLength,
                                             std::int32_t averageWindowLength)
    : rangeFilter(ValueRangeSpecs{-maximumDistance, maximumDistance}),
      medianFilter(checkedMedianLength(medianWindowLength)),
      extremaFinder(insensitivityRange),
      firstAverage(checkedAverageLength(averageWindowLength)),
      secondAverage(checkedAverageLength(averageWindowLength))
{
}

const std::vector<double>& CatenaryStaggerFilter::filterPoint(double x)
{
    output.clear();
    const double y = rangeFilter.filterPoint(x);
    for (const double m : medianFilter.filterPoint(y))
        takeMedianValue(m);
    return output;
}

const std::vector<double>& CatenaryStaggerFilter::flush()
{
    output.clear();
    for (const double m : medianFilter.flush())
        takeMedianValue(m);
    smoothStretch(pending.size());
    return output;
}

void CatenaryStaggerFilter::takeMedianValue(double m)
{
    pending.push_back(m);
    const MaybeExtreme& r = extremaFinder.findExtreme(m);
    if (!r.isExtreme)
        return;
    // The extreme opens the next stretch; everything in front of it is done.
    assert(r.index >= consumed);
    const auto n = static_cast<std::size_t>(r.index - consumed);
    assert(n <= pending.size());
    smoothStretch(n);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    consumed += static_cast<std::int32_t>(n);
}

void CatenaryStaggerFilter::smoothStretch(std::size_t n)
{
    firstAverage.reset();
    secondAverage.reset();
    for (std::size_t i = 0; i < n; ++i)
        for (const double a : firstAverage.filterPoint(pending[i]))
            for (const double b : secondAverage.filterPoint(a))
                output.push_back(b);
    for (const double a : firstAverage.flush())
        for (const double b : secondAverage.filterPoint(a))
            output.push_back(b);
    for (const double b : secondAverage.flush())
        output.push_back(b);
}

CatenaryOverHeadWireFilter::CatenaryOverHeadWireFilter(double minimumDistance,
                                                       double maximumDistance,
                                                       std::int32_t medianWindowLength,
                                                       std::int32_t averageWindowLength)
    : rangeFilter(ValueRangeSpecs{minimumDistance, maximumDistance}),
      medianFilter(checkedMedianLength(medianWindowLength)),
      firstAverage(checkedAverageLength(averageWindowLength)),
      secondAverage(checkedAverageLength(averageWindowLength))
{
}

void CatenaryOverHeadWireFilter::takeMedianValue(double m)
{
    for (const double a : firstAverage.filterPoint(m))
        for (const double b : secondAverage.filterPoint(a))
            output.push_back(b);
}

const std::vector<double>& CatenaryOverHeadWireFilter::filterPoint(double x)
{
    output.clear();
    const double y = rangeFilter.filterPoint(x);
    for (const double m : medianFilter.filterPoint(y))
        takeMedianValue(m);
    return output;
}

const std::vector<double>& CatenaryOverHeadWireFilter::flush()
{
    output.clear();
    for (const double m : medianFilter.flush())
        takeMedianValue(m);
    for (const double a : firstAverage.flush())
        for (const double b : secondAverage.filterPoint(a))
            output.push_back(b);
    for (const double b : secondAverage.flush())
        output.push_back(b);
    return output;
}

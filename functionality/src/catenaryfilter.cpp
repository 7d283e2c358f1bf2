#include "catenaryfilter.h"

#include <cassert>
#include <cstring>
#include <memory>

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
    return medianOf(windowSamples(first, last), last - first);
}

double MedianFilter::medianOf(const double* window, std::uint32_t length)
{
    if (length == 1)
        return window[0];
    if (length == 3) {
        // The usual spike suppressor: three samples, most often all valid.
        const double* s = window;
        if (s[0] == s[0] && s[1] == s[1] && s[2] == s[2])
            return std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2]));
    }
    // validSamples holds room for a whole window; filling it through a pointer
    // keeps the per-sample work free of size bookkeeping.
    double* s = validSamples.data();
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        s[n] = window[i];
        n += window[i] == window[i] ? 1 : 0;
    }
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

void MedianFilter::filterStream(const double* samples, std::size_t n, double* out)
{
    // Output k is the median over the samples k - h .. k + h with
    // h = min(k, L / 2, n - 1 - k), as for the average.
    const std::size_t halfLength = filterLength / 2;
    const auto windowOf = [this, samples, n, halfLength](std::size_t k) {
        const std::size_t h = std::min({k, halfLength, n - 1 - k});
        return medianOf(samples + (k - h), static_cast<std::uint32_t>(2 * h + 1));
    };
    if (filterLength != 3 || n < 3) {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = windowOf(k);
        return;
    }
    // The spike suppressor's whole windows, most often of three valid samples.
    out[0] = samples[0];
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double* s = samples + (k - 1);
        out[k] = s[0] == s[0] && s[1] == s[1] && s[2] == s[2]
                     ? std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2]))
                     : medianOf(s, 3);
    }
    out[n - 1] = samples[n - 1];
}

double AverageFilter::filterWindow(std::uint32_t first, std::uint32_t last)
{
    return averageOf(windowSamples(first, last), last - first);
}

double AverageFilter::averageOfValid(const double* s, std::uint32_t length)
{
    double sum = 0.0;
    std::uint32_t valid = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (s[i] == s[i]) {
            sum += s[i];
            ++valid;
        }
    }
    return valid != 0 ? sum / valid : quietNaN();
}

namespace {

// Two doubles side by side; arithmetic on them is lane by lane, each lane
// rounded as the scalar operation would round it.
using DoublePair = double __attribute__((vector_size(16)));

DoublePair loadPair(const double* s)
{
    DoublePair pair;
    std::memcpy(&pair, s, sizeof pair);
    return pair;
}

} // namespace

void AverageFilter::filterStream(const double* samples, std::size_t n, double* out) const
{
    // Output k is the mean over the samples k - h .. k + h with
    // h = min(k, L / 2, n - 1 - k): the windows shrink symmetrically at both
    // ends of the stream.
    const std::size_t halfLength = filterLength / 2;
    const auto windowOf = [samples, n, halfLength](std::size_t k) {
        const std::size_t h = std::min({k, halfLength, n - 1 - k});
        return averageOf(samples + (k - h), static_cast<std::uint32_t>(2 * h + 1));
    };
    if (n <= 2 * halfLength) {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = windowOf(k);
        return;
    }
    for (std::size_t k = 0; k < halfLength; ++k)
        out[k] = windowOf(k);
    // The whole windows, eight at a time: each lane adds up its own window in
    // sample order, and the eight independent sums keep the adder busy.
    const std::size_t wholeEnd = n - halfLength;
    const double length = filterLength;
    const DoublePair lengths = {length, length};
    std::size_t k = halfLength;
    for (; k + 8 <= wholeEnd; k += 8) {
        const double* s = samples + (k - halfLength);
        DoublePair sum0 = {0.0, 0.0}, sum1 = sum0, sum2 = sum0, sum3 = sum0;
        for (std::uint32_t i = 0; i < filterLength; ++i) {
            sum0 += loadPair(s + i);
            sum1 += loadPair(s + i + 2);
            sum2 += loadPair(s + i + 4);
            sum3 += loadPair(s + i + 6);
        }
        const auto invalid = (sum0 != sum0) | (sum1 != sum1) | (sum2 != sum2) | (sum3 != sum3);
        if ((invalid[0] | invalid[1]) != 0) {
            // A NaN among the samples: these windows the slow way.
            for (std::size_t j = k; j < k + 8; ++j)
                out[j] = averageOf(samples + (j - halfLength), filterLength);
            continue;
        }
        const DoublePair means[] = {sum0 / lengths, sum1 / lengths, sum2 / lengths, sum3 / lengths};
        std::memcpy(out + k, means, sizeof means);
    }
    for (; k < n; ++k)
        out[k] = windowOf(k);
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
        // only after a NaN half range has made the reference NaN
        reference = x;
    } else if (x != reference) {
        // Stays within the half range, or moves on; the comparisons are the
        // "within" tests, so a NaN half range always moves on.
        const bool above = x > reference;
        const bool stays = above ? x <= reference + halfRange : x >= reference - halfRange;
        if (!stays) {
            if (direction == (above ? -1 : 1)) {
                result.isExtreme = true;
                result.type = above ? Minimum : Maximum;
                result.index = candidateIndex;
                result.value = candidateValue;
            }
            direction = above ? 1 : -1;
            reference = above ? x - halfRange : x + halfRange;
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
    if (medianFilter.yieldsEverySample()) {
        takeMedianValue(medianFilter.filterPointInWholeWindow(y));
        return output;
    }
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
    // Each stretch is a stream of its own for the two averages (reset, a
    // value for every sample, flush); it is at hand whole, so both averages
    // take it in one go.
    firstAverage.reset();
    secondAverage.reset();
    if (firstAverageValues.size() < n)
        firstAverageValues.resize(std::max(n, 2 * firstAverageValues.size()));
    firstAverage.filterStream(pending.data(), n, firstAverageValues.data());
    const std::size_t start = output.size();
    output.resize(start + n);
    secondAverage.filterStream(firstAverageValues.data(), n, output.data() + start);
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
    if (medianFilter.yieldsEverySample() && firstAverage.yieldsEverySample()
        && secondAverage.yieldsEverySample()) {
        // Past the start every stage yields one value per sample.
        const double m = medianFilter.filterPointInWholeWindow(y);
        const double a = firstAverage.filterPointInWholeWindow(m);
        output.push_back(secondAverage.filterPointInWholeWindow(a));
        return output;
    }
    for (const double m : medianFilter.filterPoint(y))
        takeMedianValue(m);
    return output;
}

void CatenaryOverHeadWireFilter::filterWholeSignal(double* values, std::size_t n,
                                                   std::vector<double>& out)
{
    // The range check is done; each stage takes the whole stream at once.
    const std::unique_ptr<double[]> medians(new double[n]);
    medianFilter.filterStream(values, n, medians.get());
    firstAverage.filterStream(medians.get(), n, values);
    const std::size_t start = out.size();
    out.resize(start + n);
    secondAverage.filterStream(values, n, out.data() + start);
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

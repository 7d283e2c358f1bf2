#include "catenaryfilter.h"

#include <cassert>
#include <cstring>

#include <emmintrin.h>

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
            return medianOfThree(s[0], s[1], s[2]);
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
        return medianOfThree(s[0], s[1], s[2]);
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
    filterStreamPart(samples, 0, n, 0, n, out);
}

void MedianFilter::filterStreamPart(const double* in, std::size_t inStart, std::size_t n,
                                    std::size_t from, std::size_t to, double* out)
{
    // Output k is the median over the samples k - h .. k + h with
    // h = min(k, L / 2, n - 1 - k), as for the average.
    const std::size_t halfLength = filterLength / 2;
    const auto windowOf = [this, in, inStart, n, halfLength](std::size_t k) {
        const std::size_t h = std::min({k, halfLength, n - 1 - k});
        return medianOf(in + (k - h - inStart), static_cast<std::uint32_t>(2 * h + 1));
    };
    std::size_t k = from;
    if (filterLength == 3) {
        // The spike suppressor's whole windows, most often of three valid
        // samples.
        for (; k < to && k < 1; ++k)
            out[k - from] = windowOf(k);
        for (; k < to && k + 1 < n; ++k) {
            const double* s = in + (k - 1 - inStart);
            out[k - from] = s[0] == s[0] && s[1] == s[1] && s[2] == s[2]
                                ? medianOfThree(s[0], s[1], s[2])
                                : medianOf(s, 3);
        }
    }
    for (; k < to; ++k)
        out[k - from] = windowOf(k);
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

void AverageFilter::filterStream(const double* samples, std::size_t n, double* out) const
{
    filterStreamPart(samples, 0, n, 0, n, out);
}

void AverageFilter::filterStreamPart(const double* in, std::size_t inStart, std::size_t n,
                                     std::size_t from, std::size_t to, double* out) const
{
    // Output k is the mean over the samples k - h .. k + h with
    // h = min(k, L / 2, n - 1 - k): the windows shrink symmetrically at both
    // ends of the stream.
    const std::size_t halfLength = filterLength / 2;
    const auto windowOf = [in, inStart, n, halfLength](std::size_t k) {
        const std::size_t h = std::min({k, halfLength, n - 1 - k});
        return averageOf(in + (k - h - inStart), static_cast<std::uint32_t>(2 * h + 1));
    };
    std::size_t k = from;
    for (; k < to && k < halfLength; ++k)
        out[k - from] = windowOf(k);
    // The whole windows, eight at a time: each SSE2 lane adds up its own
    // window in sample order (lane by lane, each rounded as the scalar
    // addition), and the eight independent sums keep the adder busy.
    const std::size_t wholeEnd = std::min(to, n > 2 * halfLength ? n - halfLength : 0);
    const __m128d lengths = _mm_set1_pd(static_cast<double>(filterLength));
    for (; k + 8 <= wholeEnd; k += 8) {
        const double* s = in + (k - halfLength - inStart);
        __m128d sum0 = _mm_setzero_pd(), sum1 = sum0, sum2 = sum0, sum3 = sum0;
        for (std::uint32_t i = 0; i < filterLength; ++i) {
            sum0 = _mm_add_pd(sum0, _mm_loadu_pd(s + i));
            sum1 = _mm_add_pd(sum1, _mm_loadu_pd(s + i + 2));
            sum2 = _mm_add_pd(sum2, _mm_loadu_pd(s + i + 4));
            sum3 = _mm_add_pd(sum3, _mm_loadu_pd(s + i + 6));
        }
        const __m128d invalid = _mm_or_pd(_mm_or_pd(_mm_cmpunord_pd(sum0, sum0), _mm_cmpunord_pd(sum1, sum1)),
                                          _mm_or_pd(_mm_cmpunord_pd(sum2, sum2), _mm_cmpunord_pd(sum3, sum3)));
        if (_mm_movemask_pd(invalid) != 0) {
            // A NaN among the samples: these windows the slow way.
            for (std::size_t j = 0; j < 8; ++j)
                out[k + j - from] = averageOf(s + j, filterLength);
            continue;
        }
        double* o = out + (k - from);
        _mm_storeu_pd(o, _mm_div_pd(sum0, lengths));
        _mm_storeu_pd(o + 2, _mm_div_pd(sum1, lengths));
        _mm_storeu_pd(o + 4, _mm_div_pd(sum2, lengths));
        _mm_storeu_pd(o + 6, _mm_div_pd(sum3, lengths));
    }
    for (; k < to; ++k)
        out[k - from] = windowOf(k);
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

// Whole signals are taken block by block, so that every stage's values stay
// in the cache.
constexpr std::size_t SIGNAL_BLOCK = 4096;

// The first sample that a window reaching margin samples back from k needs.
std::size_t before(std::size_t k, std::size_t margin)
{
    return k > margin ? k - margin : 0;
}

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
    m_TurningPoints.push_back({static_cast<std::size_t>(r.index), r.value});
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

void CatenaryStaggerFilter::filterRangedSignal(
    const std::function<void(std::size_t, std::size_t, double*)>& rangedSamples, std::size_t n,
    std::vector<double>& out)
{
    // The median block by block; its values then go on one by one, as they
    // would from filterPoint and flush. The output list takes what out holds,
    // so that the values are appended to it.
    constexpr std::size_t BLOCK = SIGNAL_BLOCK;
    const std::size_t medianHalf = medianFilter.windowLength() / 2;
    std::vector<double> ranged(BLOCK + 2 * medianHalf);
    std::vector<double> medians(BLOCK);
    std::swap(output, out);
    for (std::size_t from = 0; from < n; from += BLOCK) {
        const std::size_t to = std::min(n, from + BLOCK);
        const std::size_t rangedFrom = before(from, medianHalf);
        const std::size_t rangedTo = std::min(n, to + medianHalf);
        rangedSamples(rangedFrom, rangedTo, ranged.data());
        medianFilter.filterStreamPart(ranged.data(), rangedFrom, n, from, to, medians.data());
        for (std::size_t k = 0; k < to - from; ++k)
            takeMedianValue(medians[k]);
    }
    smoothStretch(pending.size());
    std::swap(output, out);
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

void CatenaryOverHeadWireFilter::filterRangedSignal(
    const std::function<void(std::size_t, std::size_t, double*)>& rangedSamples, std::size_t n,
    std::vector<double>& out)
{
    // Block by block, each stage over the block and the margin the next
    // stage's windows reach into; the blocks stay in the cache, and each
    // value is computed from its whole window as over the whole stream.
    constexpr std::size_t BLOCK = SIGNAL_BLOCK;
    const std::size_t medianHalf = medianFilter.windowLength() / 2;
    const std::size_t averageHalf = firstAverage.windowLength() / 2;
    std::vector<double> ranged(BLOCK + 2 * (medianHalf + 2 * averageHalf));
    std::vector<double> medians(BLOCK + 4 * averageHalf);
    std::vector<double> firstMeans(BLOCK + 2 * averageHalf);
    // Appended block by block: out's new room is written once, not zeroed first.
    std::vector<double> secondMeans(BLOCK);
    for (std::size_t from = 0; from < n; from += BLOCK) {
        const std::size_t to = std::min(n, from + BLOCK);
        const std::size_t firstFrom = before(from, averageHalf);
        const std::size_t firstTo = std::min(n, to + averageHalf);
        const std::size_t medianFrom = before(firstFrom, averageHalf);
        const std::size_t medianTo = std::min(n, firstTo + averageHalf);
        const std::size_t rangedFrom = before(medianFrom, medianHalf);
        const std::size_t rangedTo = std::min(n, medianTo + medianHalf);
        rangedSamples(rangedFrom, rangedTo, ranged.data());
        medianFilter.filterStreamPart(ranged.data(), rangedFrom, n, medianFrom, medianTo,
                                      medians.data());
        firstAverage.filterStreamPart(medians.data(), medianFrom, n, firstFrom, firstTo,
                                      firstMeans.data());
        secondAverage.filterStreamPart(firstMeans.data(), firstFrom, n, from, to,
                                       secondMeans.data());
        out.insert(out.end(), secondMeans.begin(),
                   secondMeans.begin() + static_cast<std::ptrdiff_t>(to - from));
    }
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

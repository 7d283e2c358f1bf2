#pragma once
// Streaming filters for overhead contact wire channels: the window filters
// (median, average), the range filter, the extrema finder, and the two
// catenary filters built from them (stagger and wire height).
//
// Every filter takes one sample at a time. The window and catenary filters
// return their results as a reference to a list they own, valid until the next
// call on the same filter. NaN marks a missing sample and is left out of every
// window. A filter object serves one thread at a time.

#include "diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// The quiet NaN that marks a missing value throughout the library.
inline double quietNaN()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// Window filters: output k is computed over the samples k - h .. k + h with
// h = min(k, (L - 1) / 2, N - 1 - k), so the window stays centred and shrinks
// at both ends of the stream; there are exactly as many outputs as samples.
// The values of the last samples are delivered by flush.
class WindowFilterBase
{
public:
    explicit WindowFilterBase(std::uint32_t filterLength)
        : filterLength(filterLength), singleValue(1)
    {
        REQUIRE(filterLength % 2 == 1);
        ring.resize(filterLength);
        flushValues.reserve(filterLength / 2);
    }
    virtual ~WindowFilterBase() = default;

    // Takes sample x; returns the value that became ready, if any. Inline, so
    // that a filter held by value gets its window computation without a
    // virtual call.
    const std::vector<double>& filterPoint(double x)
    {
        ring[nextPosition] = x;
        nextPosition = nextPosition + 1 == filterLength ? 0 : nextPosition + 1;
        const std::uint32_t c = ++count;
        double value;
        if (c < filterLength) {
            // While the stream fills, every second sample completes a centred window.
            if (c % 2 == 0)
                return noValue;
            value = filterWindow(0, c);
        } else {
            value = filterWindow(c - filterLength, c);
        }
        singleValue[0] = value;
        return singleValue;
    }
    // The values of the samples whose windows are still open. Leaves the state
    // as it is: more samples may follow, and a second flush repeats the values.
    const std::vector<double>& flush();
    // Starts a new stream of the same length.
    void reset()
    {
        count = 0;
        nextPosition = 0;
    }

protected:
    // The filtered value over the samples first .. last - 1 (1 <= last - first
    // <= L); sample i is held at ring position i mod L.
    virtual double filterWindow(std::uint32_t first, std::uint32_t last) = 0;

    // Calls visit(sample) for the samples first .. last - 1 in sample order.
    template <typename Visit>
    void forEachSample(std::uint32_t first, std::uint32_t last, Visit&& visit) const
    {
        const std::uint32_t length = last - first;
        const std::uint32_t start = ringPosition(first, last);
        const std::uint32_t beforeWrap = std::min(length, filterLength - start);
        const double* samples = ring.data();
        for (std::uint32_t i = 0; i < beforeWrap; ++i)
            visit(samples[start + i]);
        for (std::uint32_t i = 0; i < length - beforeWrap; ++i)
            visit(samples[i]);
    }

    double sampleAt(std::uint32_t first, std::uint32_t last) const
    {
        return ring[ringPosition(first, last)];
    }

    std::uint32_t count = 0;
    std::uint32_t filterLength;

private:
    // Ring position of sample first. Windows end at the newest sample, where
    // the position follows from nextPosition without a division.
    std::uint32_t ringPosition(std::uint32_t first, std::uint32_t last) const
    {
        if (last != count)
            return first % filterLength;
        const std::uint32_t length = last - first;
        return nextPosition >= length ? nextPosition - length
                                      : nextPosition + filterLength - length;
    }

    // count mod filterLength: where the next sample goes.
    std::uint32_t nextPosition = 0;
    std::vector<double> noValue;
    std::vector<double> singleValue;
    std::vector<double> flushValues;
    std::vector<double> ring;
};

// Median of the window's valid samples; the mean of the two middle ones when
// their number is even. Rejects an even length.
class MedianFilter final : public WindowFilterBase
{
public:
    explicit MedianFilter(std::uint32_t filterLength);

protected:
    double filterWindow(std::uint32_t first, std::uint32_t last) override;

private:
    std::vector<double> validSamples;
};

// Arithmetic mean of the window's valid samples, summed in sample order. An
// even length n is taken as n + 1.
class AverageFilter final : public WindowFilterBase
{
public:
    explicit AverageFilter(std::uint32_t filterLength) : WindowFilterBase(filterLength | 1u) {}

protected:
    double filterWindow(std::uint32_t first, std::uint32_t last) override;
};

struct ValueRangeSpecs
{
    double lowExtreme;
    double highExtreme;
};

// Turns samples outside [lowExtreme, highExtreme] into NaN.
class RemoveDistantValuesFilter
{
public:
    explicit RemoveDistantValuesFilter(const ValueRangeSpecs& specs);

    double filterPoint(double x) const
    {
        return x >= specs.lowExtreme && x <= specs.highExtreme ? x : quietNaN();
    }

private:
    ValueRangeSpecs specs;
};

enum ExtremeType : std::int32_t
{
    Minimum = 0,
    Maximum = 1,
};

struct MaybeExtreme
{
    bool isExtreme = false;
    std::int32_t index = 0;
    double value = 0.0;
    std::int32_t type = Minimum;
};

// Reports each local minimum and maximum of a signal once the signal has moved
// away from it by more than the insensitivity range. The reported extreme lies
// in the past; extremes alternate. NaN samples are counted but never reported.
// A finder serves one signal.
class ExtremaFinder
{
public:
    explicit ExtremaFinder(double range) : range(range), halfRange(range / 2) {}

    // The result record is the finder's own; index, value and type keep the
    // last reported extreme on calls that report nothing.
    const MaybeExtreme& findExtreme(double x);

private:
    double range;
    double halfRange;
    std::int32_t count = 0;
    std::int32_t candidateIndex = 0;
    double candidateValue = 0.0;
    double reference = 0.0;
    std::int32_t direction = 0;
    MaybeExtreme result;
};

// Stagger: range check, median, then each monotone stretch between two
// extremes smoothed on its own by two cascaded averages, so that the turning
// points of the zigzag keep their values. The values of a stretch come out
// once the extreme that ends it is recognised, the rest with flush. Rejects an
// even median length, a maximum distance not above 0 and window lengths below 1.
class CatenaryStaggerFilter
{
public:
    CatenaryStaggerFilter(double maximumDistance, double insensitivityRange,
                          std::int32_t medianWindowLength, std::int32_t averageWindowLength);

    const std::vector<double>& filterPoint(double x);
    // Delivers the remaining values; call once, at the end of the signal.
    const std::vector<double>& flush();

private:
    void takeMedianValue(double m);
    void smoothStretch(std::size_t n);

    RemoveDistantValuesFilter rangeFilter;
    MedianFilter medianFilter;
    ExtremaFinder extremaFinder;
    AverageFilter firstAverage;
    AverageFilter secondAverage;
    std::vector<double> output;
    // Median values from the sample of the last reported extreme on.
    std::vector<double> pending;
    // Median values already removed from the front of pending.
    std::int32_t consumed = 0;
};

// Wire height: range check, median and two cascaded averages. Rejects an even
// median length, a minimum distance not below the maximum and window lengths
// below 1.
class CatenaryOverHeadWireFilter
{
public:
    CatenaryOverHeadWireFilter(double minimumDistance, double maximumDistance,
                               std::int32_t medianWindowLength, std::int32_t averageWindowLength);

    const std::vector<double>& filterPoint(double x);
    // Delivers the remaining values; call once, at the end of the signal.
    const std::vector<double>& flush();

private:
    void takeMedianValue(double m);

    std::vector<double> output;
    RemoveDistantValuesFilter rangeFilter;
    MedianFilter medianFilter;
    AverageFilter firstAverage;
    AverageFilter secondAverage;
};

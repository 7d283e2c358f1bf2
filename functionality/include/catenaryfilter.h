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
#include "processors.h"
#include "quietnan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace railmeas {

// Window filters: output k is computed over the samples k - h .. k + h with
// h = min(k, (L - 1) / 2, N - 1 - k), so the window stays centred and shrinks
// at both ends of the stream; there are exactly as many outputs as samples.
// The values of the last samples are delivered by flush.
class WindowFilterBase
{
public:
    // Memory grows with the samples taken, up to twice the window: a window
    // longer than the stream costs only the stream's length.
    explicit WindowFilterBase(std::uint32_t filterLength)
        : filterLength(filterLength), singleValue(1)
    {
        RAILMEAS_REQUIRE(filterLength % 2 == 1);
    }
    virtual ~WindowFilterBase() = default;

    // Takes sample x; returns the value that became ready, if any. Inline, so
    // that a filter held by value gets its window computation without a
    // virtual call.
    const std::vector<double>& filterPoint(double x)
    {
        store(x);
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
        restart();
    }

    // True once every further sample completes a whole window, so that
    // filterPoint yields exactly one value per sample from then on.
    bool yieldsEverySample() const { return count + 1 >= filterLength; }
    // Samples taken since construction or the last reset.
    std::uint32_t takenSamples() const { return count; }
    std::uint32_t windowLength() const { return filterLength; }

protected:
    // The filtered value over the samples first .. last - 1 (1 <= last - first
    // <= L); sample i is held at ring position i mod L (and L further on).
    virtual double filterWindow(std::uint32_t first, std::uint32_t last) = 0;
    // Called by reset, for a filter that keeps state of its own over the stream.
    virtual void restart() {}

    // Takes x as filterPoint does, for a filter that yieldsEverySample, and
    // returns the newest L samples, oldest first, in place of computing the
    // value; valid until the next sample.
    const double* takeIntoWholeWindow(double x)
    {
        store(x);
        ++count;
        // The oldest of the window's samples sits where the next one goes.
        return ring.data() + nextPosition;
    }

    // The samples first .. last - 1, oldest first, as one run.
    const double* windowSamples(std::uint32_t first, std::uint32_t last) const
    {
        return ring.data() + ringPosition(first, last);
    }

    std::uint32_t count = 0;
    std::uint32_t filterLength;

private:
    // Stores x as sample number count and moves nextPosition on.
    void store(double x)
    {
        const std::size_t length = filterLength;
        if (ring.size() == 2 * length) {
            ring[nextPosition] = x;
            ring[nextPosition + length] = x;
        } else if (count < length) {
            // Until the stream first outgrows the window, sample i sits at
            // position i, and the ring grows as samples come.
            if (ring.size() == count)
                ring.push_back(x);
            else
                ring[count] = x;
        } else {
            // The first wrap: from now on every sample is held twice.
            ring.resize(2 * length);
            std::copy(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(length),
                      ring.begin() + static_cast<std::ptrdiff_t>(length));
            ring[nextPosition] = x;
            ring[nextPosition + length] = x;
        }
        nextPosition = nextPosition + 1 == filterLength ? 0 : nextPosition + 1;
    }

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
    // Once the stream is longer than the window, every sample is held twice,
    // at its ring position and L places after it, so that each window is one
    // unbroken run: the loops over a window then have the same length from
    // sample to sample and never mispredict a wrap.
    std::vector<double> ring;
};

class OrderedWindow;

// Median of the window's valid samples; the mean of the two middle ones when
// their number is even. Windows of up to three samples take closed forms,
// longer ones an ordered window that slides along with the stream (O(log L)
// per sample); a whole stream's full windows of 65 samples and more are taken
// block by block from sorted blocks of samples. Of equal values the median gives any one: which zero, +0 or
// -0, comes out of a window holding both is not part of its value. Rejects an
// even length.
class MedianFilter final : public WindowFilterBase
{
public:
    explicit MedianFilter(std::uint32_t filterLength);
    ~MedianFilter() override;
    MedianFilter(const MedianFilter& other);
    MedianFilter& operator=(const MedianFilter& other);

    // filterPoint's one value for a filter that yieldsEverySample, without
    // the list: the catenary filters' per-sample path.
    double filterPointInWholeWindow(double x)
    {
        const double* s = takeIntoWholeWindow(x);
        if (filterLength == 3 && s[0] == s[0] && s[1] == s[1] && s[2] == s[2])
            return medianOfThree(s[0], s[1], s[2]);
        return MedianFilter::filterWindow(count - filterLength, count);
    }

    // The values of a whole stream of n samples at once, written to out: the
    // same values in the same order as reset, filterPoint for every sample and
    // flush would give. Leaves the filter's own stream as it is.
    void filterStream(const double* samples, std::size_t n, double* out);
    // Outputs from .. to - 1 of such a stream, written to out[0] on: in[0]
    // holds sample inStart, and in holds every sample those outputs' windows
    // reach. Consecutive parts of one stream (each from where the last ended)
    // go on where the last left off; a part from 0 starts a new stream.
    void filterStreamPart(const double* in, std::size_t inStart, std::size_t n, std::size_t from,
                          std::size_t to, double* out);

protected:
    double filterWindow(std::uint32_t first, std::uint32_t last) override;
    void restart() override;

private:
    // The middle one of three valid values: the closed form used wherever a
    // window holds exactly three.
    static double medianOfThree(double a, double b, double c)
    {
        return std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    // The median of a window of one or three samples from s on.
    static double shortWindowMedian(const double* s, std::uint32_t length);

    // Which stream the ordered window follows.
    enum class Follows
    {
        nothing,
        samples,     // the samples taken by filterPoint
        wholeStream, // the stream of filterStreamPart
    };
    // The median over the samples first .. last - 1 of the stream followed,
    // with the ordered window moved on to them (or built anew when they do
    // not follow on); samples[i - samplesStart] holds sample i for every
    // sample the window has not reached yet.
    double slidingMedian(Follows stream, const double* samples, std::uint64_t samplesStart,
                         std::uint64_t first, std::uint64_t last);

    std::unique_ptr<OrderedWindow> m_Window;
    Follows m_Follows = Follows::nothing;
};

// Arithmetic mean of the window's valid samples, summed in sample order. An
// even length n is taken as n + 1.
class AverageFilter final : public WindowFilterBase
{
public:
    explicit AverageFilter(std::uint32_t filterLength) : WindowFilterBase(filterLength | 1u) {}

    // filterPoint's one value for a filter that yieldsEverySample, without
    // the list: the catenary filters' per-sample path.
    double filterPointInWholeWindow(double x)
    {
        return averageOf(takeIntoWholeWindow(x), filterLength);
    }

    // The values of a whole stream of n samples at once, written to out: the
    // same values in the same order as reset, filterPoint for every sample and
    // flush would give. Uses and changes none of the filter's state.
    void filterStream(const double* samples, std::size_t n, double* out) const;
    // Outputs from .. to - 1 of such a stream, written to out[0] on: in[0]
    // holds sample inStart, and in holds every sample those outputs' windows
    // reach.
    void filterStreamPart(const double* in, std::size_t inStart, std::size_t n, std::size_t from,
                          std::size_t to, double* out) const;

    // Mean of the valid ones of the length samples from s on, summed in
    // sample order; NaN when none is valid.
    static double averageOf(const double* s, std::uint32_t length)
    {
        // Most windows hold no NaN. Their plain sum is the very sum of the
        // valid samples; a NaN (or infinities of both signs) in the window
        // makes the plain sum NaN, and only then are the samples looked at one
        // by one.
        const double sum = length == 11 ? sumInOrder<11>(s) : sumInOrder(s, length);
        if (sum == sum)
            return sum / length;
        return averageOfValid(s, length);
    }

protected:
    double filterWindow(std::uint32_t first, std::uint32_t last) override;

private:
    static double averageOfValid(const double* s, std::uint32_t length);
    // The means of count whole windows, the first starting at s, each next
    // one a sample later, written to out.
    void averageWholeWindows(const double* s, std::size_t count, double* out) const;

    static double sumInOrder(const double* s, std::uint32_t length)
    {
        double sum = 0.0;
        for (std::uint32_t i = 0; i < length; ++i)
            sum += s[i];
        return sum;
    }

    // The same sum for the length the catenary filters use by default,
    // written out without loop bookkeeping.
    template <std::uint32_t Length>
    static double sumInOrder(const double* s)
    {
        double sum = 0.0;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((sum += s[I]), ...);
        }(std::make_index_sequence<Length>{});
        return sum;
    }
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

    // The extremes findExtreme reports over n samples in a row, appended to
    // found in order; afterwards the finder stands where the n calls would
    // leave it. A long run of samples is searched on up to threads threads
    // (0: one per usable processor): each piece from a guessed start, then
    // the true finder is carried over each piece only until it moves on where
    // the guess moved on in the same direction, which leaves both in the same
    // state. Not thread-safe on one finder.
    void findExtremes(const double* values, std::size_t n, unsigned threads, std::vector<MaybeExtreme>& found);

private:
    // One sample; true when the finder moved on to a new reference (its state
    // then depends on that sample and the direction alone).
    bool take(double x);

    [[maybe_unused]] double range; // kept beside halfRange, which the steps use
    double halfRange;
    std::int32_t count = 0;
    std::int32_t candidateIndex = 0;
    double candidateValue = 0.0;
    double reference = 0.0;
    std::int32_t direction = 0;
    MaybeExtreme result;
};

// The longest window the tool and the Python package accept: a window of more
// than a million samples no longer cleans a channel, it flattens it.
constexpr std::int32_t MAX_WINDOW_LENGTH = 1000001;

// The parameters both catenary filters are used with unless a caller chooses
// others. An even average length n is taken as n + 1.
struct CatenaryStaggerDefaults
{
    static constexpr double maximumDistance = 500.0;
    static constexpr double insensitivityRange = 100.0;
    static constexpr std::int32_t medianWindowLength = 3;
    static constexpr std::int32_t averageWindowLength = 10;
};

struct CatenaryOverHeadWireDefaults
{
    static constexpr double minimumDistance = 4000.0;
    static constexpr double maximumDistance = 8000.0;
    static constexpr std::int32_t medianWindowLength = 3;
    static constexpr std::int32_t averageWindowLength = 10;
};

// A turning point the stagger filter cut the signal at: the sample number
// (counting every sample given to the filter), the median value there, which
// the filtered signal keeps, and whether the zigzag turned at a maximum or a
// minimum.
struct TurningPoint
{
    std::size_t index;
    double value;
    ExtremeType type = Minimum;
};

// filterPoint of a catenary filter for every sample, then flush, all values
// appended to out.
template <typename CatenaryFilter, typename Sample>
void feedSampleBySample(CatenaryFilter& filter, const Sample* samples, std::size_t n,
                        std::vector<double>& out)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<double>& values = filter.filterPoint(static_cast<double>(samples[i]));
        out.insert(out.end(), values.begin(), values.end());
    }
    const std::vector<double>& rest = filter.flush();
    out.insert(out.end(), rest.begin(), rest.end());
}

// The block source of a whole-signal pass: (from, to, ranged) writes the
// range-checked samples from .. to - 1 to ranged[0] on.
template <typename Sample>
auto rangeCheckedBlocks(const RemoveDistantValuesFilter& rangeFilter, const Sample* samples)
{
    return [&rangeFilter, samples](std::size_t from, std::size_t to, double* ranged) {
        for (std::size_t i = from; i < to; ++i)
            ranged[i - from] = rangeFilter.filterPoint(static_cast<double>(samples[i]));
    };
}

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

    // The turning points the signal was cut at so far, in sample order: each
    // extreme is added when it is recognised, so after flush (or
    // filterSignal) the list is complete. The first and the last sample of
    // the signal are stretch ends too; they are listed only where the
    // extrema finder reports them (the first sample can be a maximum or a
    // minimum when the signal starts far from zero and turns at once).
    const std::vector<TurningPoint>& turningPoints() const { return m_TurningPoints; }

    // A whole signal at once, its values appended to out: the same values in
    // the same order as filterPoint for every sample followed by flush. Takes
    // the place of both for a filter that has not taken a sample yet (one
    // that has goes on sample by sample); the filter is spent afterwards, as
    // after flush. A long signal may be shared out among threads, in runs
    // that give the very values of one thread: at most threads of them, 0 for
    // one per usable processor; by default all is done on the calling thread.
    template <typename Sample>
    void filterSignal(const Sample* samples, std::size_t n, std::vector<double>& out,
                      unsigned threads = 1)
    {
        if (medianFilter.takenSamples() != 0)
            return feedSampleBySample(*this, samples, n, out);
        filterRangedSignal(rangeCheckedBlocks(rangeFilter, samples), n, out, threads);
    }

private:
    void takeMedianValue(double m);
    void smoothStretch(std::size_t n);
    // The rest of filterSignal for n samples; rangedSamples(from, to, ranged)
    // writes the range-checked samples from .. to - 1 to ranged[0] on.
    void filterRangedSignal(
        const std::function<void(std::size_t, std::size_t, double*)>& rangedSamples, std::size_t n,
        std::vector<double>& out, unsigned threads);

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
    // The first average's values of the stretch being smoothed.
    std::vector<double> firstAverageValues;
    std::vector<TurningPoint> m_TurningPoints;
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

    // A whole signal at once, as CatenaryStaggerFilter::filterSignal. A long
    // signal may be cut into parts filtered at the same time: at most threads
    // of them, 0 for one per usable processor; every value is the one a
    // single pass gives.
    template <typename Sample>
    void filterSignal(const Sample* samples, std::size_t n, std::vector<double>& out,
                      unsigned threads = 1)
    {
        if (medianFilter.takenSamples() != 0)
            return feedSampleBySample(*this, samples, n, out);
        const std::size_t start = out.size();
        resizePrefaulted(out, start + n, threads);
        filterRangedSignal(rangeCheckedBlocks(rangeFilter, samples), n, out.data() + start, threads);
    }
    // The same values written to out[0] .. out[n - 1], a buffer of the
    // caller's that may be uninitialised: each part's thread is the first to
    // touch its outputs' pages. Only for a filter that has not taken a sample.
    template <typename Sample>
    void filterSignalInto(const Sample* samples, std::size_t n, double* out, unsigned threads = 1)
    {
        RAILMEAS_REQUIRE(medianFilter.takenSamples() == 0);
        filterRangedSignal(rangeCheckedBlocks(rangeFilter, samples), n, out, threads);
    }

private:
    void takeMedianValue(double m);
    // The rest of filterSignal for n samples, written to out[0] on;
    // rangedSamples(from, to, ranged) writes the range-checked samples
    // from .. to - 1 to ranged[0] on.
    void filterRangedSignal(
        const std::function<void(std::size_t, std::size_t, double*)>& rangedSamples, std::size_t n,
        double* out, unsigned threads);

    std::vector<double> output;
    RemoveDistantValuesFilter rangeFilter;
    MedianFilter medianFilter;
    AverageFilter firstAverage;
    AverageFilter secondAverage;
};

} // namespace railmeas

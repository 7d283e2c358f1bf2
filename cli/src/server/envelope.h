#pragma once
// The smallest and largest value of a series over any range of its samples,
// fast: buckets of 64, 4096 and 262144 samples are summed up once, and a
// range is answered from the coarsest buckets that fit inside it and the
// samples themselves at its edges. The same answer as a scan of every
// sample (`scanRange`), which the tests hold it against.
//
// Thread safety: once built, an envelope is only read; any number of
// threads may ask it at once. The samples must outlive it.

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <variant>
#include <vector>

namespace railmeas {

// A series of samples as they are held: a signal file's floats, a text
// file's doubles.
using SeriesView = std::variant<std::span<const float>, std::span<const double>>;

std::size_t seriesSize(const SeriesView& series);
// Sample i as a double (NaN: missing).
double seriesAt(const SeriesView& series, std::size_t i);

// The extremes of a range; both NaN when it holds no value.
struct ValueRange
{
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();

    bool empty() const { return std::isnan(min); }
    void add(double low, double high)
    {
        if (!(low <= high))
            return;
        if (!(min <= low))
            min = low;
        if (!(max >= high))
            max = high;
    }
};

// Every sample of [first, end) looked at.
ValueRange scanRange(const SeriesView& series, std::size_t first, std::size_t end);

class Envelope
{
public:
    static constexpr std::size_t FAN = 64; // samples per finest bucket, buckets per coarser one
    static constexpr std::size_t LEVELS = 3;

    Envelope() = default;
    explicit Envelope(SeriesView series);

    // The extremes over [first, end) (end <= the series' size).
    ValueRange over(std::size_t first, std::size_t end) const;

    // The bytes the buckets take.
    std::size_t bytes() const;

private:
    struct Level
    {
        std::size_t bucketSize = 0;
        std::vector<double> min, max; // NaN for a bucket without a value
    };
    void add(std::size_t usable, std::size_t first, std::size_t end, ValueRange& range) const;

    SeriesView m_series;
    std::vector<Level> m_levels; // finest first
};

} // namespace railmeas

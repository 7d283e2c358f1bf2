/*
 * Answers minimum and maximum queries over a series without scanning all of a long range. The
 * constructor builds levels of buckets, FAN times coarser from one to the next; over passes the
 * range to add, which takes whole buckets from the coarsest level that fits and leaves the edges
 * to finer levels and finally to scanRange. Queries read the series again, so its samples must
 * stay as they were at construction.
 */
#include "envelope.h"

namespace railmeas {

std::size_t seriesSize(const SeriesView& series)
{
    return std::visit([](const auto& s) { return s.size(); }, series);
}

double seriesAt(const SeriesView& series, std::size_t i)
{
    return std::visit([i](const auto& s) { return static_cast<double>(s[i]); }, series);
}

ValueRange scanRange(const SeriesView& series, std::size_t first, std::size_t end)
{
    return std::visit(
        [&](const auto& s) {
            using T = typename std::decay_t<decltype(s)>::value_type;
            // These starting values need a floating type: infinity() is 0 for an integer one.
            T low = std::numeric_limits<T>::infinity();
            T high = -std::numeric_limits<T>::infinity();
            bool any = false;
            for (std::size_t i = first; i < end; ++i) {
                const T v = s[i];
                if (v != v)
                    continue;
                any = true;
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
            ValueRange range;
            // Without this test a stretch of nothing but NaN would hand out the inverted
            // infinities as its range.
            if (any)
                range.add(low, high);
            return range;
        },
        series);
}

Envelope::Envelope(SeriesView series) : m_series(series)
{
    const std::size_t n = seriesSize(series);
    std::size_t size = FAN;
    // Were FAN 4, 70 samples could give bucket sizes 4, 16 and 64, with 17, 4 and 1 buckets.
    for (std::size_t level = 0; level < LEVELS && size <= n; ++level, size *= FAN) {
        Level l;
        l.bucketSize = size;
        const std::size_t buckets = n / size; // whole buckets only: a range's tail is scanned
        l.min.resize(buckets);
        l.max.resize(buckets);
        for (std::size_t b = 0; b < buckets; ++b) {
            ValueRange r;
            if (level == 0) {
                r = scanRange(series, b * size, (b + 1) * size);
            } else {
                // l is pushed after it is filled, so back() is still the next finer level.
                const Level& finer = m_levels.back();
                for (std::size_t k = b * FAN; k < (b + 1) * FAN; ++k)
                    r.add(finer.min[k], finer.max[k]);
            }
            l.min[b] = r.min;
            l.max[b] = r.max;
        }
        m_levels.push_back(std::move(l));
    }
}

ValueRange Envelope::over(std::size_t first, std::size_t end) const
{
    ValueRange range;
    // An empty or reversed range skips the search; end is not checked against the series size.
    if (first < end)
        add(m_levels.size(), first, end, range);
    return range;
}

// The coarsest of the first `usable` levels with a whole bucket inside
// [first, end) answers the middle; the edges go to the finer ones.
void Envelope::add(std::size_t usable, std::size_t first, std::size_t end, ValueRange& range) const
{
    for (std::size_t k = usable; k-- > 0;) {
        const Level& l = m_levels[k];
        // Rounds first up and end down: with buckets of 4, the range [3, 13) gives from 1 and to
        // 3, so whole buckets cover [4, 12) and samples 3 and 12 are left as edges.
        const std::size_t from = (first + l.bucketSize - 1) / l.bucketSize;
        const std::size_t to = end / l.bucketSize;
        if (from >= to)
            continue;
        for (std::size_t b = from; b < to; ++b)
            range.add(l.min[b], l.max[b]);
        // Passing k shuts out this level and the coarser ones; an edge is shorter than one bucket
        // here, so they could not help.
        if (first < from * l.bucketSize)
            add(k, first, from * l.bucketSize, range);
        if (to * l.bucketSize < end)
            add(k, to * l.bucketSize, end, range);
        return;
    }
    const ValueRange scanned = scanRange(m_series, first, end);
    range.add(scanned.min, scanned.max);
}

std::size_t Envelope::bytes() const
{
    std::size_t total = 0;
    // Counts the bucket values, not the series.
    for (const Level& l : m_levels)
        total += (l.min.size() + l.max.size()) * sizeof(double);
    return total;
}

} // namespace railmeas

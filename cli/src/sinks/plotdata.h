#pragma once
// Thinning long series for pictures: a picture is at most a few thousand
// pixels wide, and a script with ten million samples would be slow to draw
// and huge to keep.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace railmeas {

// (sample number, value) pairs. Short series come back whole. A longer one
// is cut into `buckets` runs of consecutive samples, and each run gives its
// smallest and its largest value in sample order, so that spikes stay
// visible; a run of missing (NaN) samples gives one NaN point, which breaks
// the drawn line as the gap does.
std::vector<std::pair<double, double>> envelope(const std::vector<double>& values, std::size_t buckets);
std::vector<std::pair<double, double>> envelope(const std::vector<float>& values, std::size_t buckets);

// The same for the stretch [first, end) of a series; sample numbers stay
// those of the whole series.
std::vector<std::pair<double, double>> envelope(const std::vector<double>& values, std::size_t first,
                                                std::size_t end, std::size_t buckets);
std::vector<std::pair<double, double>> envelope(const std::vector<float>& values, std::size_t first,
                                                std::size_t end, std::size_t buckets);

// A closed interval of values on an axis.
struct AxisRange
{
    double low = 0;
    double high = 0;
};

// The smallest and largest finite value of [first, end), or nothing when
// the stretch holds no finite value.
std::optional<AxisRange> finiteRange(const std::vector<double>& values, std::size_t first, std::size_t end);
std::optional<AxisRange> finiteRange(const std::vector<float>& values, std::size_t first, std::size_t end);

// range widened by the fractions below and above of its span, so that the
// extremes do not sit on the frame and the legend has room at the top. A
// range of one value is widened around it (by a tenth of its size, or by 1
// around 0).
AxisRange withMargins(AxisRange range, double below, double above);

// Every k-th index (k = 1 for short lists) so that at most maxCount remain.
std::size_t thinningStep(std::size_t count, std::size_t maxCount);

// A tick spacing for an axis over range: 1, 2 or 5 times a power of ten,
// giving about five to ten ticks, but never finer than the fourth
// significant digit of the range's largest magnitude, so that labels of four
// significant digits never repeat (a stretch from km 100.2 to 100.4 is
// labelled in steps of 0.1).
double tickStep(AxisRange range);

} // namespace railmeas

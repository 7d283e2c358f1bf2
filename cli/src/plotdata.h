#pragma once
// Thinning long series for pictures: a picture is at most a few thousand
// pixels wide, and a script with ten million samples would be slow to draw
// and huge to keep.

#include <cstddef>
#include <utility>
#include <vector>

// (sample number, value) pairs. Short series come back whole. A longer one
// is cut into `buckets` runs of consecutive samples, and each run gives its
// smallest and its largest value in sample order, so that spikes stay
// visible; a run of missing (NaN) samples gives one NaN point, which breaks
// the drawn line as the gap does.
std::vector<std::pair<double, double>> envelope(const std::vector<double>& values, std::size_t buckets);
std::vector<std::pair<double, double>> envelope(const std::vector<float>& values, std::size_t buckets);

// Every k-th index (k = 1 for short lists) so that at most maxCount remain.
std::size_t thinningStep(std::size_t count, std::size_t maxCount);

/*
 * Turns measured distances into a summary record: one pass sums and counts the valid distances,
 * another counts points with NaN coordinates, and the extremes found beforehand are copied in with
 * their positions.
 */
#include "distancesresult.h"

#include <cmath>

namespace railmeas {

namespace {

void recordPoint(FileRecord& record, const std::string& prefix, const S_PointDistance& p)
{
    record.values.push_back({prefix, p.distance, record.unit});
    record.values.push_back({prefix + " x", p.x, record.unit});
    record.values.push_back({prefix + " y", p.y, record.unit});
}

} // namespace

int searchedWindow(const DistanceParameters& parameters)
{
    // A window given with another engine is ignored and reported as 0.
    if (parameters.engine != DistanceEngine::window)
        return 0;
    return parameters.window.value_or(DEFAULT_DISTANCE_WINDOW);
}

FileRecord distancesRecord(const DistancesResult& result)
{
    FileRecord record;
    record.unit = result.unit;
    record.samplesIn = result.distances.size();
    record.skippedHeaderRows = result.measured.skippedHeaderRows;
    std::size_t valid = 0;
    double sum = 0;
    // NaN would spoil the sum, so it is skipped: 2, NaN, 4 give mean 3 and nanOut 1.
    for (const double d : result.distances)
        if (!std::isnan(d)) {
            sum += d;
            ++valid;
        }
    record.nanOut = result.distances.size() - valid;
    std::size_t missing = 0;
    // A point counts once, even when both its coordinates are NaN.
    for (std::size_t i = 0; i < result.distances.size(); ++i)
        missing += std::isnan(result.measured.first[i]) || std::isnan(result.measured.second[i]);
    record.nanIn = missing;
    // Without a valid distance the three fields keep their defaults, and nothing is divided by
    // zero.
    if (valid) {
        record.minimum = result.extremes.min.distance;
        record.maximum = result.extremes.max.distance;
        record.mean = sum / double(valid);
    }
    recordPoint(record, "smallest", result.extremes.min);
    recordPoint(record, "largest", result.extremes.max);
    return record;
}

} // namespace railmeas

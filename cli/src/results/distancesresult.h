#pragma once
// What measuring one point file against the reference gives: the measured
// points as read, the signed distance of each (positive outside the
// reference, negative inside), the points with the smallest and the largest
// distance, and the reference and parameters they were measured with.

#include "distancecalculator.h"
#include "filerecord.h"
#include "pointinput.h"
#include "segmentresult.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

struct DistanceParameters
{
    double glueDistance = DEFAULT_GLUE_DISTANCE;
    // The scanner centre; the self-test program measures with (0, 1).
    double centerX = DEFAULT_LMS_CENTER_X;
    double centerY = DEFAULT_LMS_CENTER_Y;
    DistanceEngine engine = DEFAULT_DISTANCE_ENGINE;
    // Reference segments the window engine looks at around each point's
    // expected position; not given: DEFAULT_DISTANCE_WINDOW.
    std::optional<int> window;
    // Parts the points are cut into; 0: one per processor.
    int parts = 0;
};

// The window the window engine searches with those parameters; 0 for the
// other engines.
int searchedWindow(const DistanceParameters& parameters);

struct DistancesResult
{
    std::string input;     // the measured file read
    std::string reference; // the reference profile's file
    std::shared_ptr<const SegmentedProfile> referenceProfile;
    bool openReference = false; // the reference segmented as an open chain
    DistanceParameters parameters;
    std::string unit;

    PointInput measured;
    std::vector<double> distances; // one per measured point, in point order
    S_DistanceExtremes extremes;
    int parts = 0; // as used
};

// The file's record: points, NaN distances, the smallest, largest and mean
// distance, and the values "smallest", "smallest x", "smallest y",
// "largest", "largest x", "largest y".
FileRecord distancesRecord(const DistancesResult& result);

} // namespace railmeas

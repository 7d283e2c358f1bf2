#pragma once
// Results of a signed-distance computation.

#include "quietnan.h"

namespace railmeas {

// A measured point and its signed distance.
struct S_PointDistance
{
    double x = quietNaN();
    double y = quietNaN();
    double distance = quietNaN();
};

// The measured points with the smallest and the largest signed distance of
// one computation; a half with no point is all NaN.
struct S_DistanceExtremes
{
    S_PointDistance min;
    S_PointDistance max;
};

} // namespace railmeas

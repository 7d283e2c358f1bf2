#pragma once
// Results of a signed-distance computation.

#include <limits>

// A measured point and its signed distance.
struct S_PointDistance
{
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
    double distance = std::numeric_limits<double>::quiet_NaN();
};

// The measured points with the smallest and the largest signed distance of
// one computation; a half with no point is all NaN.
struct S_DistanceExtremes
{
    S_PointDistance min;
    S_PointDistance max;
};

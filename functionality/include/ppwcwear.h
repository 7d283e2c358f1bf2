#pragma once
// Output records of the power-rail wear calculator's wear computation, in
// the caller's coordinate frame. The computation itself is a part of
// C_PowerProfileWearCalculator (ppwcwear.cpp).

#include "ppwcpoint.h"

namespace railmeas {

// The largest wear as a signed deviation (negative: the profile lies beyond
// the face line) and the point where it occurs.
struct S_PPWCWearPoint
{
    double wear;
    double y;
    double z;
};

// The face line: the two lateral values first, then the two heights.
struct S_PPWCFaceLine
{
    double bottomY;
    double topY;
    double bottomZ;
    double topZ;
};

// Every result of one side, points in the caller's frame (the frame of the
// raw values given to setPoints). A result that was not found is NaN, a
// point not found is (NaN, NaN); a new record holds nothing found.
struct S_PPWCSideResults
{
    S_PPWCPoint faceTop;
    S_PPWCPoint extFaceBottom;  // the face bottom extended along the face line
    S_PPWCPoint edgePoint;      // where the face region ends below
    S_PPWCPoint wearCenter;     // the mean point halfway up the face height above the edge point
    // The largest distance of the profile beyond the face line (0 when no
    // point lies beyond it) and the point where it occurs ((NaN, NaN) when
    // the wear is 0 or NaN).
    double maxWear = quietNaN();
    S_PPWCPoint maxWearPoint;
    double centerWear = quietNaN(); // the largest wear in the window around the wear centre
    S_PPWCFaceLine faceLine{quietNaN(), quietNaN(), quietNaN(), quietNaN()};
    // Lateral shift of the face line over faceTiltHeight, measured in the
    // side's normalised frame: the same sense on both sides, positive when
    // the face top lies at larger normalised y than the bottom.
    double faceTilt = quietNaN();
    double faceTiltHeight = quietNaN();
};

} // namespace railmeas

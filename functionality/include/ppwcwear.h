#pragma once
// Output records of the power-rail wear calculator's wear computation, in
// the caller's coordinate frame. The computation itself is a part of
// C_PowerProfileWearCalculator (ppwcwear.cpp).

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

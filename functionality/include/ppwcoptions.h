#pragma once
// Options of the power-rail wear calculator: which side it processes, how
// the raw values of that side are laid out and mirrored, and the windows and
// tolerances of its face, edge and wear search. All lengths are in the unit
// of the scanned coordinates.

#include "parametercheck.h"

#include <cstdint>

namespace railmeas {

// Options of a calculator, copied whole into it at construction.
struct S_PPWCOpts
{
    int32_t pointCount;        // raw points setPoints reads when given no count
    bool rightSide;            // right side (false: left side)
    double faceTiltHeight;     // height over which the face tilt is expressed
    double faceHeight;         // from the edge/face point to the top-face window
    double faceY1;             // lateral window, first bound (not read)
    double faceZ1;             // height window of the face search, first bound
    double faceY2;             // lateral window, second bound (not read)
    double faceZ2;             // height window of the face search, second bound
    double maxFaceSlope;       // largest |dy/dz| from the face point to the face top
    double edgeTolerance;      // tolerance of the edge and hook search
    double edgeMinLength;      // minimum run of an edge
    double edgeMaxRise;        // maximum rise of an edge
    double shortEdgeMinLength; // minimum run of the short-edge option set
    double faceMaxDeviation;   // maximum deviation of a face
    double faceMinLength;      // minimum height of a face
    double vertFaceMaxSlope;   // largest |dy/dz| of a vertical face
    double tailMaxHeight;      // maximum height of a tail
    double tailMaxWidth;       // maximum lateral spread of a tail
    double reservedA;
    double reservedB;
    double topFaceWindow;      // height of the top-face search window
    int32_t reservedCount;
    double centerWindow;       // height window of the centre point
    double reservedC;
    int32_t reservedD;
    double wearWindow;         // height window of the centre wear
    bool interleaved;          // raw values as (y, z) pairs; false: all y, then all z
    bool leftInOrder;          // left side: raw points already upward (false: read backwards)
    bool rightInOrder;         // right side: the same
    bool leftKeepY;            // left side: keep the sign of y (false: negate it)
    bool rightKeepY;           // right side: the same
    bool rightFlipZ;           // right side: negate z
    bool leftFlipZ;            // left side: negate z

    static S_PPWCOpts getDefaultOptions();
};

// The rule for options that users choose (see parametercheck.h): every
// window, height, length, tolerance and slope that the calculator reads is a
// finite number of 0 or more, and faceZ1 lies below faceZ2. Throws
// ParameterError naming the first option refused (those in member order,
// then the height window) by the caller's names; the library names are the
// member names. The calculator itself takes any options, the height
// window's bounds in either order.
void checkWearOptions(const S_PPWCOpts& options, ParameterNames names = {});

} // namespace railmeas

#pragma once
// Synthetic power-rail sides for the face search and wear tests.
//
// Every side is drawn with C_Curve in the calculator's normalised frame
// (heights rising along the array, the rail material at larger y), from
// (z, y) segments at 5000 points per unit of height, so neighbouring points
// lie about 0.0002 apart in height. The default face window of the
// calculator is 0.19..0.21; the sides put their bottom edge, their face and
// their top region around it:
//
//   z 0.196..0.2    bottom edge, running out to larger y going down (dy/dz -10)
//   z 0.2..0.205    bevel (or rounding) from y 1.0 to the face at y 0.995
//   z 0.205..0.32   main face at y 0.995 (worn variants have notches in it)
//   z 0.32..0.335   top corner, turning to larger y at 45 degrees
//
// The helpers lay a drawn side out as the raw array a caller would hand in
// for the right side, the left side (read backwards, y negated) or a right
// side whose z is flipped.

#include "powerprofilewearcalculator.h"
#include "ppwccurve.h"

#include <cstdint>
#include <vector>

namespace railmeas {

namespace ppwcsides {

constexpr int32_t PPU = 5000;
// One point spacing. C_Curve spreads a segment's points evenly over it, which
// stretches the spacing a little past 1 / PPU on short segments (by 1/24 on
// the 0.005 bevel), hence the margin.
constexpr double SPACING = 1.05 / PPU;

constexpr double FACE_Y = 0.995;

inline void bottomEdge(C_Curve& c) { c.addStraightSegment(0.196, 1.04, 0.2, 1.0); }
inline void bevel(C_Curve& c) { c.addStraightSegment(0.2, 1.0, 0.205, FACE_Y); }
inline void face(C_Curve& c, double z0, double z1) { c.addStraightSegment(z0, FACE_Y, z1, FACE_Y); }
inline void topCorner(C_Curve& c) { c.addStraightSegment(0.32, FACE_Y, 0.335, 1.01); }
inline void gap(C_Curve& c) { c.addStraightSegment(quietNaN(), quietNaN(), quietNaN(), quietNaN()); }

// A flat-bottomed notch into the face between z0 and z3, depth deep, with
// sloped flanks from z0 to z1 and from z2 to z3.
inline void notch(C_Curve& c, double z0, double z1, double z2, double z3, double depth)
{
    c.addStraightSegment(z0, FACE_Y, z1, FACE_Y + depth);
    c.addStraightSegment(z1, FACE_Y + depth, z2, FACE_Y + depth);
    c.addStraightSegment(z2, FACE_Y + depth, z3, FACE_Y);
}

// Bottom edge, bevel, an unworn face and the top corner.
inline void cleanSide(C_Curve& c)
{
    bottomEdge(c);
    bevel(c);
    face(c, 0.205, 0.32);
    topCorner(c);
}

// The clean side with a rounded edge in place of the bevel: the half sine of
// bulge 0.0025 from (1.0, 0.2) to (0.995, 0.205).
inline void roundedSide(C_Curve& c)
{
    bottomEdge(c);
    c.addBentSegment(0.2, 1.0, 0.205, FACE_Y, 0.0025);
    face(c, 0.205, 0.32);
    topCorner(c);
}

// The clean side with two notches: 0.001 deep over 0.255..0.265 (inside the
// centre wear window, which lies 0.06 +- 0.015 above the edge point at 0.2)
// and 0.002 deep over 0.29..0.295 (above that window).
inline void wornSide(C_Curve& c)
{
    bottomEdge(c);
    bevel(c);
    face(c, 0.205, 0.25);
    notch(c, 0.25, 0.255, 0.265, 0.27, 0.001);
    face(c, 0.27, 0.285);
    notch(c, 0.285, 0.29, 0.295, 0.3, 0.002);
    face(c, 0.3, 0.32);
    topCorner(c);
}

// An unworn face from 0.2 up to the top corner with a hook below it: under
// a gap of missing points the profile goes on at (0.9975, 0.1991), runs down
// and in to (0.9985, 0.194) and back out to (0.9975, 0.189).
inline void hookSide(C_Curve& c)
{
    c.addStraightSegment(0.189, 0.9975, 0.194, 0.9985);
    c.addStraightSegment(0.194, 0.9985, 0.1991, 0.9975);
    gap(c);
    face(c, 0.2, 0.32);
    topCorner(c);
}

struct RawSide
{
    std::vector<double> raw;  // interleaved (y, z) pairs
    int32_t count = 0;
};

// The curve's points as the right side hands them in (in order, y kept).
inline RawSide rightRaw(const C_Curve& c)
{
    RawSide s;
    s.count = c.getCount();
    s.raw.assign(c.getPoints(), c.getPoints() + 2 * static_cast<size_t>(s.count));
    return s;
}

// As the left side hands them in: from the top down, y negated.
inline RawSide leftRaw(const C_Curve& c)
{
    RawSide s;
    s.count = c.getCount();
    s.raw.resize(2 * static_cast<size_t>(s.count));
    const double* p = c.getPoints();
    for (int32_t i = 0; i < s.count; ++i) {
        const size_t from = 2 * static_cast<size_t>(s.count - 1 - i);
        s.raw[2 * static_cast<size_t>(i)] = -p[from];
        s.raw[2 * static_cast<size_t>(i) + 1] = p[from + 1];
    }
    return s;
}

// As a right side with flipped heights hands them in: in order, z negated.
inline RawSide flippedRaw(const C_Curve& c)
{
    RawSide s = rightRaw(c);
    for (int32_t i = 0; i < s.count; ++i)
        s.raw[2 * static_cast<size_t>(i) + 1] = -s.raw[2 * static_cast<size_t>(i) + 1];
    return s;
}

inline S_PPWCOpts interleavedOptions(bool rightSide = true)
{
    S_PPWCOpts o = C_PowerProfileWearCalculator::getDefaultOptions();
    o.interleaved = true;
    o.rightSide = rightSide;
    return o;
}

} // namespace ppwcsides

} // namespace railmeas

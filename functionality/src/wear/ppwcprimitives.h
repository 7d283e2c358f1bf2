#pragma once
// Geometric primitives of the power-rail wear calculator: walking a taken-in
// point array past its gaps, searching it by height, averaging stretches of
// it, and measuring lines and points.
//
// A range is two pointers into one point array, in either order, both ends
// included. Points with a NaN z are missing points and are skipped by every
// walk. The heights of the points with values never decrease along an array
// taken in by the calculator; the height searches rely on that.
//
// All functions are reentrant: they read the points they are given and write
// only their output arguments.

#include "ppwcpoint.h"

namespace railmeas {

namespace ppwc {

inline constexpr double epsilon = 1e-8;
// The bend of a chord of length 1 whose middle point lies epsilon off it.
inline constexpr double bendMargin = 8 * epsilon / (1 + 4 * epsilon * epsilon);

// ---------------------------------------------------------------- walking

// The first point with a value from from towards to (to included, nothing
// beyond it), or null. Only the sign of dir counts.
S_PPWCPoint* firstValidPoint(S_PPWCPoint* from, S_PPWCPoint* to, int dir);
// The next point with a value after p towards to; skip > 1 moves on by that
// many points with values but stops on the point just before to.
S_PPWCPoint* nextValidPoint(S_PPWCPoint* p, S_PPWCPoint* to, int dir, int skip);

// ---------------------------------------------------------------- searching by height

// Binary search over the range: the first point whose height is at least z
// (null when z lies above it); before gets the point with a value below it.
// A null end gives null.
S_PPWCPoint* locateZ(double z, S_PPWCPoint** before, S_PPWCPoint* from, S_PPWCPoint* to);
// orBefore false: the first point at or above z; true: the point at z, else
// the last point below z.
S_PPWCPoint* firstPointPast(double z, S_PPWCPoint* from, S_PPWCPoint* to, bool orBefore);
// The point nearest to height z; a tie keeps the point above.
S_PPWCPoint* nearestPointZ(double z, S_PPWCPoint* from, S_PPWCPoint* to);
// Bottom (returned) and top points bracketing [zLow, zHigh]; null and null
// when the window lies wholly above or below the range.
S_PPWCPoint* windowPoints(double zLow, double zHigh, S_PPWCPoint** top, S_PPWCPoint* from, S_PPWCPoint* to);

// ---------------------------------------------------------------- averages

// Mean of the points with values from from to to, stored in out and
// returned; (NaN, NaN) when there are none. With an odd count above one,
// dropOdd 1 leaves out the first point, any other non-zero the last.
S_PPWCPoint centerPoint(S_PPWCPoint& out, S_PPWCPoint* from, S_PPWCPoint* to, int dropOdd);
// Line from the centre of the lower half of the run to the centre of its
// upper half (reversed for a reversed range), written into line[0..1].
// Null, with line untouched, when the run has fewer than two points with
// values or no point lies below its half height (all at one height).
S_PPWCPoint* centerLine(S_PPWCPoint* from, S_PPWCPoint* to, S_PPWCPoint* line);

// ---------------------------------------------------------------- lines and points

S_PPWCPoint* setLine(S_PPWCPoint* line, double y0, double z0, double y1, double z1);
// Sine and cosine of the line's elevation above the lateral axis; length
// is always stored. False (sin, cos untouched) for a line of length 0.
bool lineSinCos(const S_PPWCPoint* line, double& sin, double& cos, double& length);
// dy/dz from a to b; NaN for equal heights.
double invSlope(S_PPWCPoint a, S_PPWCPoint b);
double pointDistance(const S_PPWCPoint& a, const S_PPWCPoint& b);
// Signed distance of p from the line, taken across the axis along which
// the line runs flatter (height offset for flat lines, lateral for steep).
double distPointLineSC(const S_PPWCPoint& p, const S_PPWCPoint* line, double sin, double cos);
// distPointLineSC, or the distance to line[0] for a line of length 0.
double distPointLine(const S_PPWCPoint& p, const S_PPWCPoint* line);
// 1 / radius of the circle through p0 and p2 whose sagitta is p1's
// distance from the chord; NaN when p0 and p2 coincide, 0 for no bend.
double lineBent(S_PPWCPoint p0, S_PPWCPoint p1, S_PPWCPoint p2);

// ---------------------------------------------------------------- straight stretch

// The first window of three consecutive points with values whose dy/dz
// from first to last lies in [minInvSlope, maxInvSlope] and whose bend is
// at most maxBent (with margins epsilon and bendMargin); returns its first
// point and sets end to its last. Null (end null) when there is none.
S_PPWCPoint* straightSegment(double maxBent, double minInvSlope, double maxInvSlope, S_PPWCPoint* from,
                             S_PPWCPoint* to, S_PPWCPoint** end);

} // namespace ppwc

} // namespace railmeas

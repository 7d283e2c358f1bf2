#pragma once
// Signed distances of points from reference segments, shared by both
// distance engines.
//
// A distance is positive when the point lies to the right of the segment
// P->Q (outside a counter-clockwise outline, with x to the right and y up)
// and negative to its left. Where the nearest point of a segment is one of
// its ends, the side cannot be told from the segment alone; then the point
// counts as outside when it is at least as far from the measurement centre
// as that end.
//
// Thread safety: all functions work only on their arguments.

#include "distancetypes.h"
#include "profiletypes.h"
#include "quietnan.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace railmeas {

// Line equation n . X + offset = 0 of a segment P->Q: the unit normal n is the
// direction turned clockwise by a right angle, the offset is taken at Q.
// A segment with P == Q has NaN components.
struct S_LineEquation
{
    double normalX;
    double normalY;
    double offset;
};

S_LineEquation lineEquation(const Eigen::Vector2d& p, const Eigen::Vector2d& q);

// Signed squared distance of x from the segment p->q with its line equation;
// lmsCenter decides the sign where an end of the segment is nearest. NaN when
// any coordinate involved is NaN: such a segment never counts as nearest.
double segmentSignedSquaredDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const S_LineEquation& line,
                                    const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter);

// The brute-force search for one point: the first line in line order with
// the smallest |value| for x (below the largest finite double), with
// lineCache[k] the line equation of lines[k]. False when no line gives a
// value (no lines, or x has a NaN coordinate).
bool nearestOfAllLines(const ProfileLines& lines, const S_LineEquation* lineCache, const Eigen::Vector2d& x,
                       const Eigen::Vector2d& lmsCenter, double& signedSquare, std::uint32_t& line);

// sign(v) * sqrt(|v|), with 0 counted positive (a negative zero becomes +0,
// so it is not written as "-0"); NaN stays NaN.
inline double signedRoot(double signedSquare)
{
    return signedSquare >= 0 ? std::sqrt(signedSquare) + 0.0 : -std::sqrt(-signedSquare);
}

// Index of the reference point nearest to x: the first of equally near ones,
// 0 when no reference point is finite.
std::uint32_t nearestPointIndex(const S_ProfileView& reference, const Eigen::Vector2d& x);

// +1 when x is at least as far from the origin as the reference point
// nearest to it, -1 otherwise. The reference must not be empty.
int sideOfNearestPoint(const S_ProfileView& reference, const Eigen::Vector2d& x);

} // namespace railmeas

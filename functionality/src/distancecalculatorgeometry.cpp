/*
 * Gives the signed squared distance of a point from a segment, the line equation this needs, and a
 * linear search for the nearest reference point. Values stay squared so that candidates can be
 * compared without a root.
 */
#include "distancecalculatorgeometry.h"

#include "diagnostics.h"

namespace {

inline double squaredDistance(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

} // namespace

// The unit normal is the direction from p to q turned clockwise (y up), so points running
// counter-clockwise round the centre get outward normals. For p (0,0) and q (2,0) the normal is
// (0,-1) and the offset 0, and x (1,3) gives -3. Equal points divide 0 by 0 and yield NaN.
S_LineEquation lineEquation(const Eigen::Vector2d& p, const Eigen::Vector2d& q)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    const double normalX = dy / length;
    const double normalY = -dx / length;
    return S_LineEquation{normalX, normalY, -(normalX * q.x() + normalY * q.y())};
}

double segmentSignedSquaredDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const S_LineEquation& line,
                                    const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    // These projections place x along the segment. If p equals q, both are 0 for a finite x, so
    // the end p is used and the NaN line is never read.
    const double alongP = dx * (x.x() - p.x()) + dy * (x.y() - p.y());
    const double alongQ = dx * (x.x() - q.x()) + dy * (x.y() - q.y());
    if (alongP > 0 && alongQ < 0) {
        const double s = line.normalX * x.x() + line.normalY * x.y() + line.offset;
        // Squares the magnitude but keeps the sign: -3 becomes -9.
        return s * std::fabs(s);
    }
    // Nearest at an end. With a NaN involved neither rule holds and the
    // segment yields no value: taking the other end by default would give a
    // finite distance to a segment that does not exist.
    const Eigen::Vector2d* end;
    if (alongP <= 0)
        end = &p;
    else if (alongP > 0 && alongQ >= 0)
        end = &q;
    else
        return std::numeric_limits<double>::quiet_NaN();
    const double squared = squaredDistance(x, *end);
    // The normal's sign is not used at an end; the distances from the centre decide instead, and a
    // tie counts as outside.
    const bool outside = squaredDistance(x, lmsCenter) >= squaredDistance(*end, lmsCenter);
    return outside ? squared : -squared;
}

std::uint32_t nearestPointIndex(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    std::uint32_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < reference.numPoints; ++i) {
        const double squared = squaredDistance(reference.points[i], x);
        // Strictly smaller keeps the first of equal points and never accepts a NaN. If nothing is
        // accepted, the result stays 0, even for an empty reference, so callers must rule that out
        // before indexing.
        if (squared < best) {
            best = squared;
            nearest = i;
        }
    }
    return nearest;
}

int sideOfNearestPoint(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    REQUIRE(reference.numPoints > 0);
    const Eigen::Vector2d& nearest = reference.points[nearestPointIndex(reference, x)];
    return x.squaredNorm() - nearest.squaredNorm() >= 0 ? 1 : -1;
}

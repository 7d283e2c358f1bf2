#pragma once
// Fixtures of the distance calculator tests: seeded random convex outlines,
// measured points, and a plain signed distance written independently of the
// library (nearest point of every segment, sign by point-in-polygon).

#include "distancecalculatortest.h" // ProfileArraysCopy

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace railmeas {

namespace distancetest {

inline const double NaN = std::numeric_limits<double>::quiet_NaN();

// A closed counter-clockwise convex outline around centre: points of a
// rotated ellipse at sorted random angles, the first point repeated last.
inline ProfilePoints randomConvexOutline(std::mt19937& rng, const Eigen::Vector2d& centre, int corners)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const double a = 1 + 9 * unit(rng);
    const double b = a * (0.3 + 0.7 * unit(rng));
    const double tilt = 2 * std::numbers::pi * unit(rng);
    std::vector<double> angles(static_cast<std::size_t>(corners));
    for (double& angle : angles)
        angle = 2 * std::numbers::pi * unit(rng);
    std::sort(angles.begin(), angles.end());
    ProfilePoints outline;
    for (double angle : angles) {
        const double ex = a * std::cos(angle);
        const double ey = b * std::sin(angle);
        outline.emplace_back(centre.x() + ex * std::cos(tilt) - ey * std::sin(tilt),
                             centre.y() + ex * std::sin(tilt) + ey * std::cos(tilt));
    }
    outline.push_back(outline.front());
    return outline;
}

inline ProfilePoints randomPoints(std::mt19937& rng, const Eigen::Vector2d& centre, double spread, int count)
{
    std::uniform_real_distribution<double> offset(-spread, spread);
    ProfilePoints points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(centre.x() + offset(rng), centre.y() + offset(rng));
    return points;
}

// Distance from x to the closed segment p-q by clamped projection.
inline double pointSegmentDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const Eigen::Vector2d& x)
{
    const Eigen::Vector2d d = q - p;
    const double t = std::clamp((x - p).dot(d) / d.squaredNorm(), 0.0, 1.0);
    return (x - (p + t * d)).norm();
}

// Crossing-number test against a closed outline (last point == first).
inline bool insideOutline(const ProfilePoints& outline, const Eigen::Vector2d& x)
{
    bool inside = false;
    for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
        const Eigen::Vector2d& a = outline[i];
        const Eigen::Vector2d& b = outline[i + 1];
        if ((a.y() > x.y()) != (b.y() > x.y())) {
            const double crossX = a.x() + (x.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            if (x.x() < crossX)
                inside = !inside;
        }
    }
    return inside;
}

// Signed distance from a closed outline: negative inside, positive outside.
inline double plainSignedDistance(const ProfilePoints& outline, const Eigen::Vector2d& x)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < outline.size(); ++i)
        nearest = std::min(nearest, pointSegmentDistance(outline[i], outline[i + 1], x));
    return insideOutline(outline, x) ? -nearest : nearest;
}

// n points of the ellipse centre + (a cos t, b sin t), t running once round
// counter-clockwise from 0, radial offsets added; closed when closed is set.
inline ProfilePoints ellipsePoints(const Eigen::Vector2d& centre, double a, double b, int n, bool closed,
                                   const std::vector<double>& radialOffsets = {})
{
    ProfilePoints points;
    const int steps = closed ? n - 1 : n;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * (i % steps) / steps;
        const double grow = radialOffsets.empty() ? 0.0 : radialOffsets[std::size_t(i) % radialOffsets.size()];
        points.emplace_back(centre.x() + (a + grow) * std::cos(t), centre.y() + (b + grow) * std::sin(t));
    }
    return points;
}

inline ProfileLines linesOf(const ProfilePoints& points)
{
    const ProfileArraysCopy arrays(points);
    ProfileLines lines;
    linesFromPoints(arrays.profile(), lines);
    return lines;
}

// Bitwise-equal doubles (NaN equal to NaN), for results that must not depend
// on how the work was cut.
inline bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

inline bool sameExtremes(const S_DistanceExtremes& a, const S_DistanceExtremes& b)
{
    return sameDouble(a.min.x, b.min.x) && sameDouble(a.min.y, b.min.y) && sameDouble(a.min.distance, b.min.distance)
           && sameDouble(a.max.x, b.max.x) && sameDouble(a.max.y, b.max.y)
           && sameDouble(a.max.distance, b.max.distance);
}

inline bool allNaN(const S_PointDistance& half)
{
    return std::isnan(half.x) && std::isnan(half.y) && std::isnan(half.distance);
}

} // namespace distancetest

} // namespace railmeas

#pragma once
// The exact crossing test of a segment with another one, with the segment's
// rotation onto the x axis worked out once, so that one ray can be tested
// against many lines cheaply.

#include <Eigen/Core>

namespace railmeas {

inline bool equalExactly(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return a.x() == b.x() && a.y() == b.y();
}

// Segment a->b turned onto the positive x axis.
struct SegmentFrame
{
    Eigen::Vector2d a, b;
    double length, cosA, sinA;
};

inline SegmentFrame segmentFrame(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    const Eigen::Vector2d ab = b - a;
    const double length = ab.norm();
    return SegmentFrame{a, b, length, ab.x() / length, ab.y() / length};
}

// Crossing of the frame's segment with c->d (see segmentIntersection); the
// position along the segment goes to t.
// Every test must pass for a crossing, so the cheap side test that rejects
// most lines comes first; the order does not change the result (the loop of
// the closed segmentation's orientation evaluates them all at once, from the
// same expressions).
inline bool crossesFrame(const SegmentFrame& f, const Eigen::Vector2d& c, const Eigen::Vector2d& d, double& t)
{
    const Eigen::Vector2d ac = c - f.a;
    const Eigen::Vector2d ad = d - f.a;
    const double cy = ac.y() * f.cosA - ac.x() * f.sinA;
    const double dy = ad.y() * f.cosA - ad.x() * f.sinA;
    if (cy < 0.0 && dy < 0.0)
        return false;
    if (cy >= 0.0 && dy >= 0.0)
        return false;
    // A single-point segment (NaN frame) or a shared end point never crosses.
    if (equalExactly(f.a, f.b) || equalExactly(c, d))
        return false;
    if (equalExactly(c, f.a) || equalExactly(c, f.b) || equalExactly(d, f.a) || equalExactly(d, f.b))
        return false;
    const double cx = ac.x() * f.cosA + ac.y() * f.sinA;
    const double dx = ad.x() * f.cosA + ad.y() * f.sinA;
    t = dx + (cx - dx) * dy / (dy - cy);
    return !(t < 0.0 || t > f.length);
}

} // namespace railmeas

#include "scanlinesegments.h"

#include "profiles.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;
// Start value of the nearest-start search of the chaining step.
constexpr double NO_START_DISTANCE = 32767.0;

bool samePoint(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return a.isApprox(b, PROFILE_POINT_PRECISION);
}

bool equalExactly(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return a.x() == b.x() && a.y() == b.y();
}

// The infinite line through a line piece as n . p + o = 0 with a unit normal.
// A piece of zero length gets NaN components (0 / 0), so it never glues;
// Eigen's normalized() would return a zero normal instead.
struct LineEquation
{
    Eigen::Vector2d normal;
    double offset;
};

LineEquation lineEquation(const ProfileLine& line)
{
    const Eigen::Vector2d d = line.second - line.first;
    const Eigen::Vector2d n = Eigen::Vector2d(-d.y(), d.x()) / d.norm();
    return LineEquation{n, -n.dot(line.first)};
}

Eigen::Vector2d intersectLines(const LineEquation& a, const LineEquation& b)
{
    const double det = a.normal.x() * b.normal.y() - a.normal.y() * b.normal.x();
    if (std::fabs(det) <= PROFILE_POINT_PRECISION) {
        // Parallel but opposite: some point on line a.
        if (std::fabs(a.normal.y()) > std::fabs(a.normal.x()))
            return Eigen::Vector2d(a.normal.y(), -a.offset / a.normal.y() - a.normal.x());
        return Eigen::Vector2d(-a.offset / a.normal.x() - a.normal.y(), a.normal.x());
    }
    return Eigen::Vector2d((a.normal.y() * b.offset - b.normal.y() * a.offset) / det,
                           (b.normal.x() * a.offset - a.normal.x() * b.offset) / det);
}

} // namespace

double directionAngle(const Eigen::Vector2d& v)
{
    if (v.y() == 0.0)
        return v.x() >= 0.0 ? 0.0 : PI;
    return std::atan2(v.y(), v.x());
}

namespace {

// Segment a->b turned onto the positive x axis. Orientation tests one ray
// against every other line, so the rotation is worked out once per ray.
struct SegmentFrame
{
    Eigen::Vector2d a, b;
    double length, cosA, sinA;
};

SegmentFrame segmentFrame(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    const Eigen::Vector2d ab = b - a;
    const double length = ab.norm();
    return SegmentFrame{a, b, length, ab.x() / length, ab.y() / length};
}

// Crossing of the frame's segment with c->d (see segmentIntersection); the
// position along the segment goes to t.
// Every test must pass for a crossing, so the cheap side test that rejects
// most lines comes first; the order does not change the result.
bool crossesFrame(const SegmentFrame& f, const Eigen::Vector2d& c, const Eigen::Vector2d& d, double& t)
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

} // namespace

bool segmentIntersection(const Eigen::Vector2d& a, const Eigen::Vector2d& b,
                         const Eigen::Vector2d& c, const Eigen::Vector2d& d,
                         Eigen::Vector2d& intersection)
{
    const SegmentFrame frame = segmentFrame(a, b);
    double t = 0.0;
    if (!crossesFrame(frame, c, d, t))
        return false;
    intersection = a + t * Eigen::Vector2d(frame.cosA, frame.sinA);
    return true;
}

void orientLines(ProfileLines& lines, const Eigen::Vector2d& centre)
{
    double t = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ProfileLine& l = lines[i];
        const Eigen::Vector2d mid = (l.first + l.second) * 0.5;
        const SegmentFrame ray = segmentFrame(centre, mid);
        bool hidden = false;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (j != i && crossesFrame(ray, lines[j].first, lines[j].second, t))
                hidden = !hidden;
        }
        const double a1 = directionAngle(l.second - l.first);
        const double a2 = directionAngle(mid - centre);
        const double f = std::fmod(a2 - a1 + TWO_PI, TWO_PI);
        const bool reverse = f < PI ? !hidden : hidden;
        if (reverse)
            std::swap(l.first, l.second);
    }
}

ProfileLines chainLines(const ProfileLines& lines)
{
    ProfileLines remaining = lines;
    ProfileLines chain;
    if (remaining.empty())
        return chain;
    chain.reserve(remaining.size());
    chain.push_back(remaining.back());
    remaining.pop_back();
    Eigen::Vector2d chainEnd = chain.back().second;
    while (!remaining.empty()) {
        double bestDistance = NO_START_DISTANCE;
        std::size_t best = 0;
        for (std::size_t k = 0; k < remaining.size(); ++k) {
            const double d = (remaining[k].first - chainEnd).norm();
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        chain.push_back(remaining[best]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
        chainEnd = chain.back().second;
    }
    return chain;
}

void glueImperfectlyJoinedEdges(ProfileLines& lines, double maxGlueDistance)
{
    const std::size_t n = lines.size();
    if (n < 2)
        return;
    for (std::size_t i = 0; i < n; ++i) {
        ProfileLine& a = lines[i];
        ProfileLine& b = lines[(i + 1) % n];
        if (samePoint(a.second, b.first))
            continue;
        const LineEquation la = lineEquation(a);
        const LineEquation lb = lineEquation(b);
        if (samePoint(la.normal, lb.normal))
            continue; // parallel, running the same way
        const Eigen::Vector2d r = intersectLines(la, lb);
        if ((a.second - r).norm() < maxGlueDistance && maxGlueDistance > (b.first - r).norm()) {
            a.second = r;
            b.first = r;
        }
    }
}

void scanLineSegments(const ProfileLines& lines, ProfilePoints& points, double maxGlueDistance)
{
    points.clear();
    if (lines.empty())
        return;

    Eigen::Vector2d lo = lines.front().first;
    Eigen::Vector2d hi = lo;
    for (const ProfileLine& l : lines) {
        for (const Eigen::Vector2d& p : {l.first, l.second}) {
            if (p.x() < lo.x()) lo.x() = p.x();
            if (p.x() > hi.x()) hi.x() = p.x();
            if (p.y() < lo.y()) lo.y() = p.y();
            if (p.y() > hi.y()) hi.y() = p.y();
        }
    }
    const Eigen::Vector2d centre((lo.x() + hi.x()) / 2.0, (lo.y() + hi.y()) / 2.0);

    ProfileLines oriented = lines;
    orientLines(oriented, centre);
    ProfileLines chain = chainLines(oriented);
    glueImperfectlyJoinedEdges(chain, maxGlueDistance);
    linesToPoints(chain, points);
}

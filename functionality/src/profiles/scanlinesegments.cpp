#include "scanlinesegments.h"

#include "nearestpointindex.h"
#include "profiles.h"
#include "raycrossingindex.h"
#include "scanlinesteps.h"
#include "segmentcrossing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace railmeas {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;
// Start value of the nearest-start search of the chaining step.
constexpr double NO_START_DISTANCE = 32767.0;

bool samePoint(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return a.isApprox(b, PROFILE_POINT_PRECISION);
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

bool hasNaNCoordinate(const ProfileLines& lines)
{
    return std::any_of(lines.begin(), lines.end(),
                       [](const ProfileLine& l) { return l.first.hasNaN() || l.second.hasNaN(); });
}

Eigen::Vector2d boundingBoxCentre(const ProfileLines& lines)
{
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
    return Eigen::Vector2d((lo.x() + hi.x()) / 2.0, (lo.y() + hi.y()) / 2.0);
}

double directionAngle(const Eigen::Vector2d& v)
{
    if (v.y() == 0.0)
        return v.x() >= 0.0 ? 0.0 : PI;
    return std::atan2(v.y(), v.x());
}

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

namespace {

// A line's ends seen from the centre, as the crossing test computes them
// (end - centre), in the line's present direction.
struct SeenLine
{
    Eigen::Vector2d c, d;
    // A single point, or an end exactly at the centre: crosses no ray.
    bool never;
};

} // namespace

void orientLines(ProfileLines& lines, const Eigen::Vector2d& centre)
{
    // Only the lines the index names can cross the ray to a midpoint; the
    // parity of the exact crossings decides, as over all lines. The test is
    // crossesFrame's, term by term, evaluated without branches on the ends
    // seen from the centre: the side test rejects only a quarter of the
    // candidates on long crossing pieces, so a branch on it is a guess.
    const RayCrossingIndex candidates(lines, centre);
    std::vector<SeenLine> seen(lines.size());
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const ProfileLine& l = lines[j];
        seen[j] = SeenLine{l.first - centre, l.second - centre,
                           equalExactly(l.first, l.second) || equalExactly(l.first, centre)
                               || equalExactly(l.second, centre)};
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ProfileLine& l = lines[i];
        const Eigen::Vector2d mid = (l.first + l.second) * 0.5;
        const SegmentFrame ray = segmentFrame(centre, mid);
        // mid - centre: an end at mid is seen exactly there.
        const Eigen::Vector2d seenMid = mid - centre;
        bool hidden = false;
        if (!equalExactly(ray.a, ray.b)) {
            unsigned crossings = 0;
            candidates.forEachCandidate(mid, [&](std::uint32_t j) {
                const SeenLine& s = seen[j];
                const double cy = s.c.y() * ray.cosA - s.c.x() * ray.sinA;
                const double dy = s.d.y() * ray.cosA - s.d.x() * ray.sinA;
                const double cx = s.c.x() * ray.cosA + s.c.y() * ray.sinA;
                const double dx = s.d.x() * ray.cosA + s.d.y() * ray.sinA;
                const double t = dx + (cx - dx) * dy / (dy - cy);
                const bool sides = !(cy < 0.0 && dy < 0.0) & !(cy >= 0.0 && dy >= 0.0);
                const bool within = !(t < 0.0 || t > ray.length);
                const bool atMid = (equalExactly(s.c, seenMid) && equalExactly(lines[j].first, mid))
                                   || (equalExactly(s.d, seenMid) && equalExactly(lines[j].second, mid));
                crossings += static_cast<unsigned>(sides & within & !s.never & !atMid & (j != i));
            });
            hidden = (crossings & 1u) != 0;
        }
        const double a1 = directionAngle(l.second - l.first);
        const double a2 = directionAngle(mid - centre);
        const double f = std::fmod(a2 - a1 + TWO_PI, TWO_PI);
        const bool reverse = f < PI ? !hidden : hidden;
        if (reverse) {
            std::swap(l.first, l.second);
            std::swap(seen[i].c, seen[i].d);
        }
    }
}

ProfileLines chainLines(const ProfileLines& lines)
{
    ProfileLines chain;
    if (lines.empty())
        return chain;
    chain.reserve(lines.size());
    // The last line starts the chain; the others wait in the index in list
    // order, so that the smallest id is the first in list order.
    const std::size_t waiting = lines.size() - 1;
    NearestPointIndex starts(waiting, [&](std::size_t k) { return lines[k].first; });
    std::size_t firstWaiting = 0;
    chain.push_back(lines.back());
    for (std::size_t step = 0; step < waiting; ++step) {
        std::size_t next = starts.nearest(chain.back().second, NO_START_DISTANCE);
        if (next == NearestPointIndex::NONE) {
            // Every start is that far away: the first waiting line is taken.
            while (starts.removed(firstWaiting))
                ++firstWaiting;
            next = firstWaiting;
        }
        starts.remove(next);
        chain.push_back(lines[next]);
    }
    return chain;
}

void glueImperfectlyJoinedEdges(ProfileLines& lines, double maxGlueDistance)
{
    const std::size_t n = lines.size();
    if (n < 2)
        return;
    for (std::size_t i = 0; i < n; ++i)
        glueJoint(lines[i], lines[(i + 1) % n], maxGlueDistance);
}

void glueJoint(ProfileLine& a, ProfileLine& b, double maxGlueDistance)
{
    if (samePoint(a.second, b.first))
        return;
    const LineEquation la = lineEquation(a);
    const LineEquation lb = lineEquation(b);
    if (samePoint(la.normal, lb.normal))
        return; // parallel, running the same way
    const Eigen::Vector2d r = intersectLines(la, lb);
    if ((a.second - r).norm() < maxGlueDistance && maxGlueDistance > (b.first - r).norm()) {
        a.second = r;
        b.first = r;
    }
}

void scanLineSegments(const ProfileLines& lines, ProfilePoints& points, double maxGlueDistance)
{
    points.clear();
    if (lines.empty())
        return;
    // A NaN coordinate ends in the flattening's precondition whatever the
    // order of the lines: fail before the work.
    if (hasNaNCoordinate(lines)) {
        linesToPoints(lines, points);
        return;
    }

    const Eigen::Vector2d centre = boundingBoxCentre(lines);

    ProfileLines oriented = lines;
    orientLines(oriented, centre);
    ProfileLines chain = chainLines(oriented);
    glueImperfectlyJoinedEdges(chain, maxGlueDistance);
    linesToPoints(chain, points);
}

} // namespace railmeas

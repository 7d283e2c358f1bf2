// Segmentation of scans that form an open chain of pieces (the rules are
// described with chainOpenLines).

#include "scanlinesegments.h"

#include "nearestpointindex.h"
#include "profiles.h"
#include "quietnan.h"
#include "scanlinesteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace railmeas {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double ANY_DISTANCE = std::numeric_limits<double>::infinity();

// End e of the pieces: piece e / 2, its first end when e is even.
Eigen::Vector2d endPoint(const ProfileLines& lines, std::size_t e)
{
    const ProfileLine& l = lines[e / 2];
    return e % 2 == 0 ? l.first : l.second;
}

double directionFrom(const Eigen::Vector2d& centre, const Eigen::Vector2d& p)
{
    return std::atan2(p.y() - centre.y(), p.x() - centre.x());
}

// The direction (seen from centre) at which the widest angle without any
// end closes, going counter-clockwise.
double openingEnd(const ProfileLines& lines, const Eigen::Vector2d& centre)
{
    std::vector<double> angles;
    angles.reserve(2 * lines.size());
    for (std::size_t e = 0; e < 2 * lines.size(); ++e) {
        const Eigen::Vector2d p = endPoint(lines, e);
        if (p.allFinite() && !(p.x() == centre.x() && p.y() == centre.y()))
            angles.push_back(directionFrom(centre, p));
    }
    if (angles.empty())
        return 0.0;
    std::sort(angles.begin(), angles.end());
    double widest = angles.front() + TWO_PI - angles.back();
    double end = angles.front();
    for (std::size_t k = 1; k < angles.size(); ++k) {
        if (angles[k] - angles[k - 1] > widest) {
            widest = angles[k] - angles[k - 1];
            end = angles[k];
        }
    }
    return end;
}

// Of the ends for which `eligible` holds, the one that comes first
// counter-clockwise from the direction `from`; NONE when none is eligible.
template <typename Eligible>
std::size_t firstCounterClockwise(const ProfileLines& lines, const Eigen::Vector2d& centre, double from,
                                  Eligible eligible)
{
    std::size_t best = NearestPointIndex::NONE;
    double bestTurn = ANY_DISTANCE;
    for (std::size_t e = 0; e < 2 * lines.size(); ++e) {
        const Eigen::Vector2d p = endPoint(lines, e);
        if (!eligible(e) || !p.allFinite())
            continue;
        const double turn = std::fmod(directionFrom(centre, p) - from + 2.0 * TWO_PI, TWO_PI);
        if (turn < bestTurn) {
            bestTurn = turn;
            best = e;
        }
    }
    return best;
}

// Signed angle the chain sweeps around centre: positive when it runs
// counter-clockwise.
double sweptAngle(const ProfileLines& chain, const Eigen::Vector2d& centre)
{
    double sum = 0.0;
    for (const ProfileLine& l : chain) {
        const Eigen::Vector2d a = l.first - centre;
        const Eigen::Vector2d b = l.second - centre;
        const double turn = std::atan2(a.x() * b.y() - a.y() * b.x(), a.dot(b));
        if (std::isfinite(turn))
            sum += turn;
    }
    return sum;
}

void reverseChain(ProfileLines& chain)
{
    std::reverse(chain.begin(), chain.end());
    for (ProfileLine& l : chain)
        std::swap(l.first, l.second);
}

} // namespace

namespace {

// End e's nearest end of another piece within maxJoinDistance (the first in
// the list among equally near ones); NONE when there is none.
std::size_t nearestOtherEnd(const NearestPointIndex& ends, const ProfileLines& lines, std::size_t e,
                            double maxJoinDistance)
{
    // Within means no farther than maxJoinDistance; the index finds points
    // strictly nearer than its limit.
    const double limit = std::nextafter(maxJoinDistance, ANY_DISTANCE);
    return ends.nearestExcept(endPoint(lines, e), limit, e, e ^ 1);
}

// Which ends are joined to another piece. An end is joined when it is the
// nearest end of another piece for some end of that piece, or when its own
// nearest end of another piece lies no farther from it than from the other
// end of its own piece. Mere nearness is not enough: pieces shorter than the
// join distance have many ends within it, the free end of the chain too.
std::vector<std::uint8_t> joinedEnds(const NearestPointIndex& ends, const ProfileLines& lines,
                                     double maxJoinDistance)
{
    const std::size_t endCount = 2 * lines.size();
    std::vector<std::size_t> nearest(endCount);
    for (std::size_t e = 0; e < endCount; ++e)
        nearest[e] = nearestOtherEnd(ends, lines, e, maxJoinDistance);
    std::vector<std::uint8_t> joined(endCount, 0);
    for (std::size_t e = 0; e < endCount; ++e) {
        const std::size_t f = nearest[e];
        if (f == NearestPointIndex::NONE)
            continue;
        joined[f] = 1;
        const Eigen::Vector2d q = endPoint(lines, f);
        if ((endPoint(lines, e) - q).norm() <= (endPoint(lines, e ^ 1) - q).norm())
            joined[e] = 1;
    }
    return joined;
}

} // namespace

OpenChain chainOpenLinesWithJoints(const ProfileLines& lines, double maxJoinDistance)
{
    OpenChain result;
    ProfileLines& chain = result.lines;
    if (lines.empty())
        return result;
    const std::size_t endCount = 2 * lines.size();
    const Eigen::Vector2d centre = boundingBoxCentre(lines);

    NearestPointIndex ends(endCount, [&](std::size_t e) { return endPoint(lines, e); });
    const std::vector<std::uint8_t> joined = joinedEnds(ends, lines, maxJoinDistance);
    std::vector<std::uint8_t> free(endCount, 0);
    bool anyFree = false;
    for (std::size_t e = 0; e < endCount; ++e) {
        free[e] = !joined[e];
        anyFree = anyFree || free[e] != 0;
    }
    // Only free ends in this index; the others are left out as NaN points.
    NearestPointIndex freeEnds(endCount, [&](std::size_t e) {
        return free[e] ? endPoint(lines, e) : Eigen::Vector2d(quietNaN(), quietNaN());
    });

    const double opening = openingEnd(lines, centre);
    std::size_t start = firstCounterClockwise(lines, centre, opening,
                                              [&](std::size_t e) { return !anyFree || free[e] != 0; });
    if (start == NearestPointIndex::NONE)
        start = 0; // no finite end at all

    chain.reserve(lines.size());
    result.joined.reserve(lines.size());
    std::vector<std::uint8_t> taken(lines.size(), 0);
    std::size_t firstUntaken = 0;
    std::size_t chainEnd = 0; // the end of the last piece taken that the chain goes on from
    auto take = [&](std::size_t e) {
        const std::size_t piece = e / 2;
        taken[piece] = 1;
        for (std::size_t k : {2 * piece, 2 * piece + 1}) {
            ends.remove(k);
            freeEnds.remove(k);
        }
        ProfileLine l = lines[piece];
        if (e % 2 == 1)
            std::swap(l.first, l.second);
        chain.push_back(l);
        chainEnd = e ^ 1;
    };

    take(start);
    while (chain.size() < lines.size()) {
        const Eigen::Vector2d current = chain.back().second;
        std::size_t next = NearestPointIndex::NONE;
        bool join = false;
        if (!free[chainEnd]) {
            next = ends.nearest(current, ANY_DISTANCE);
            join = next != NearestPointIndex::NONE && (endPoint(lines, next) - current).norm() <= maxJoinDistance;
        }
        if (!join) {
            // A free end, or nothing near: the chain goes on at the nearest
            // free end, else at the nearest end of all.
            const std::size_t freeEnd = freeEnds.nearest(current, ANY_DISTANCE);
            next = freeEnd != NearestPointIndex::NONE ? freeEnd : ends.nearest(current, ANY_DISTANCE);
        }
        if (next == NearestPointIndex::NONE) {
            // Only pieces without a finite end are left: in list order.
            while (taken[firstUntaken])
                ++firstUntaken;
            next = 2 * firstUntaken;
        }
        take(next);
        result.joined.push_back(join ? 1 : 0);
    }

    result.closed = !anyFree;
    if (result.closed && sweptAngle(chain, centre) < 0.0) {
        reverseChain(chain);
        std::reverse(result.joined.begin(), result.joined.end());
    }
    return result;
}

ProfileLines chainOpenLines(const ProfileLines& lines, double maxJoinDistance)
{
    return chainOpenLinesWithJoints(lines, maxJoinDistance).lines;
}

namespace {

// The angle from a to b seen from centre, in [-pi, pi]; 0 when either is the centre.
double turnAround(const Eigen::Vector2d& centre, const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    const Eigen::Vector2d u = a - centre;
    const Eigen::Vector2d v = b - centre;
    return std::atan2(u.x() * v.y() - u.y() * v.x(), u.dot(v));
}

struct Run
{
    std::size_t begin;
    std::size_t end;
};

} // namespace

void orientOpenOutline(ProfilePoints& points, const Eigen::Vector2d& centre)
{
    if (points.size() < 2)
        return;
    const Eigen::Vector2d& front = points.front();
    const Eigen::Vector2d& back = points.back();
    // Closed as the flattening closes an outline: its inside is where its own
    // turning sense says.
    if (!front.hasNaN() && !back.hasNaN() && front.isApprox(back, PROFILE_POINT_PRECISION))
        return;

    std::vector<Run> runs;
    for (std::size_t i = 0; i < points.size();) {
        if (points[i].hasNaN()) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < points.size() && !points[i].hasNaN())
            ++i;
        runs.push_back(Run{begin, i});
    }
    double total = 0.0;
    for (const Run& r : runs) {
        double swept = 0.0;
        for (std::size_t i = r.begin + 1; i < r.end; ++i)
            swept += turnAround(centre, points[i - 1], points[i]);
        if (swept < 0.0)
            std::reverse(points.begin() + std::ptrdiff_t(r.begin), points.begin() + std::ptrdiff_t(r.end));
        total += std::fabs(swept);
    }
    for (std::size_t k = 1; k < runs.size(); ++k)
        total += turnAround(centre, points[runs[k - 1].end - 1], points[runs[k].begin]);
    if (runs.size() < 2 || !(total < 0.0))
        return;
    ProfilePoints ordered;
    ordered.reserve(points.size());
    const Eigen::Vector2d gap(quietNaN(), quietNaN());
    if (front.hasNaN())
        ordered.push_back(gap);
    for (std::size_t k = runs.size(); k-- > 0;) {
        if (k + 1 < runs.size())
            ordered.push_back(gap);
        ordered.insert(ordered.end(), points.begin() + std::ptrdiff_t(runs[k].begin),
                       points.begin() + std::ptrdiff_t(runs[k].end));
    }
    if (back.hasNaN())
        ordered.push_back(gap);
    points = std::move(ordered);
}

void scanOpenLineSegments(const ProfileLines& lines, ProfilePoints& points, double maxGlueDistance)
{
    points.clear();
    if (lines.empty())
        return;
    if (hasNaNCoordinate(lines)) {
        linesToPoints(lines, points); // throws, as the closed segmentation does
        return;
    }
    OpenChain chain = chainOpenLinesWithJoints(lines, maxGlueDistance);
    // Only joints where the chain found the next piece near are glued, the
    // last to the first only when the chain has no free end: free ends stay
    // where they were measured.
    for (std::size_t i = 0; i + 1 < chain.lines.size(); ++i)
        if (chain.joined[i])
            glueJoint(chain.lines[i], chain.lines[i + 1], maxGlueDistance);
    if (chain.closed && chain.lines.size() >= 2)
        glueJoint(chain.lines.back(), chain.lines.front(), maxGlueDistance);
    linesToPoints(chain.lines, points);
}

} // namespace railmeas

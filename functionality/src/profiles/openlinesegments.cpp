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

ProfileLines chainOpenLines(const ProfileLines& lines, double maxJoinDistance)
{
    ProfileLines chain;
    if (lines.empty())
        return chain;
    const std::size_t endCount = 2 * lines.size();
    const Eigen::Vector2d centre = boundingBoxCentre(lines);

    NearestPointIndex ends(endCount, [&](std::size_t e) { return endPoint(lines, e); });
    std::vector<std::uint8_t> free(endCount, 0);
    bool anyFree = false;
    for (std::size_t e = 0; e < endCount; ++e) {
        bool joined = false;
        ends.forEachWithin(endPoint(lines, e), maxJoinDistance, [&](std::size_t other) {
            joined = other / 2 != e / 2;
            return !joined;
        });
        free[e] = !joined;
        anyFree = anyFree || !joined;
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
    std::vector<std::uint8_t> taken(lines.size(), 0);
    std::size_t firstUntaken = 0;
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
    };

    take(start);
    while (chain.size() < lines.size()) {
        const Eigen::Vector2d current = chain.back().second;
        std::size_t next = ends.nearest(current, ANY_DISTANCE);
        if (next != NearestPointIndex::NONE && !((endPoint(lines, next) - current).norm() <= maxJoinDistance)) {
            const std::size_t freeEnd = freeEnds.nearest(current, ANY_DISTANCE);
            if (freeEnd != NearestPointIndex::NONE)
                next = freeEnd;
        }
        if (next == NearestPointIndex::NONE) {
            // Only pieces without a finite end are left: in list order.
            while (taken[firstUntaken])
                ++firstUntaken;
            next = 2 * firstUntaken;
        }
        take(next);
    }

    if (!anyFree && sweptAngle(chain, centre) < 0.0)
        reverseChain(chain);
    return chain;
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
    ProfileLines chain = chainOpenLines(lines, maxGlueDistance);
    glueImperfectlyJoinedEdges(chain, maxGlueDistance);
    linesToPoints(chain, points);
}

} // namespace railmeas

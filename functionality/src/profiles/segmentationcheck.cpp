// Whether a closed segmentation's polyline runs once around the centre of
// its pieces: the check that tells an outline from an open scan garbled by
// the closed form.

#include "scanlinesegments.h"
#include "scanlinesteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <vector>

namespace railmeas {

namespace {

double cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// The sign of the turn a -> b -> c: -1, 0 or +1.
int turn(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c)
{
    const double t = cross(b - a, c - a);
    return (t > 0) - (t < 0);
}

// Whether segments ab and cd cross properly: each one's ends lie strictly
// on either side of the other's line.
bool crossProperly(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c,
                   const Eigen::Vector2d& d)
{
    const int abc = turn(a, b, c), abd = turn(a, b, d), cda = turn(c, d, a), cdb = turn(c, d, b);
    return abc * abd < 0 && cda * cdb < 0;
}

// Whether two segments of the ring that are not neighbours cross. The
// segments go into the cells of a grid that their boxes touch, and only
// segments sharing a cell are compared; a grid so fine that the boxes of
// long segments would fill too many cells is made coarser.
bool ringCrossesItself(const std::vector<Eigen::Vector2d>& ring)
{
    const std::size_t n = ring.size(); // segment k: ring[k] -> ring[(k + 1) % n]
    if (n < 4)
        return false;
    Eigen::Vector2d lo = ring.front(), hi = ring.front();
    double length = 0;
    for (std::size_t k = 0; k < n; ++k) {
        lo = lo.cwiseMin(ring[k]);
        hi = hi.cwiseMax(ring[k]);
        length += (ring[(k + 1) % n] - ring[k]).norm();
    }
    const double extent = std::max(hi.x() - lo.x(), hi.y() - lo.y());
    if (!(extent > 0))
        return false;
    double cell = std::max(2.0 * length / double(n), extent / 4096.0);
    const auto neighbours = [n](std::size_t i, std::size_t j) {
        return i == j || (i + 1) % n == j || (j + 1) % n == i;
    };
    for (;;) {
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
        cells.reserve(2 * n);
        std::size_t entries = 0;
        bool tooFine = false;
        for (std::size_t k = 0; k < n && !tooFine; ++k) {
            const Eigen::Vector2d& a = ring[k];
            const Eigen::Vector2d& b = ring[(k + 1) % n];
            const auto index = [&](double v, double from) { return std::uint64_t((v - from) / cell); };
            const std::uint64_t x0 = index(std::min(a.x(), b.x()), lo.x()), x1 = index(std::max(a.x(), b.x()), lo.x());
            const std::uint64_t y0 = index(std::min(a.y(), b.y()), lo.y()), y1 = index(std::max(a.y(), b.y()), lo.y());
            entries += (x1 - x0 + 1) * (y1 - y0 + 1);
            tooFine = entries > 64 * n + 1024;
            for (std::uint64_t x = x0; x <= x1 && !tooFine; ++x)
                for (std::uint64_t y = y0; y <= y1; ++y)
                    cells[(x << 32) | y].push_back(std::uint32_t(k));
        }
        if (tooFine) {
            cell *= 4;
            continue;
        }
        for (const auto& [key, segments] : cells)
            for (std::size_t p = 0; p < segments.size(); ++p)
                for (std::size_t q = p + 1; q < segments.size(); ++q) {
                    const std::size_t i = segments[p], j = segments[q];
                    if (!neighbours(i, j) &&
                        crossProperly(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n]))
                        return true;
                }
        return false;
    }
}

} // namespace

bool runsOnceAroundItsCentre(const ProfileLines& lines, const ProfilePoints& points)
{
    if (lines.empty() || hasNaNCoordinate(lines))
        return true; // nothing to judge
    const Eigen::Vector2d centre = boundingBoxCentre(lines);
    // The ring: the points in order, across the gaps, back to the first;
    // jump[k] tells that segment k (ring[k] to the next) crosses a gap or
    // closes the ring, and is no piece.
    std::vector<Eigen::Vector2d> ring;
    std::vector<bool> jump;
    ring.reserve(points.size());
    double runLength = 0; // along the runs, not across the gaps
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].hasNaN())
            continue;
        const bool inRun = i > 0 && !points[i - 1].hasNaN();
        if (inRun)
            runLength += (points[i] - points[i - 1]).norm();
        if (!ring.empty() && ring.back() == points[i])
            continue;
        if (!ring.empty())
            jump.back() = !inRun;
        ring.push_back(points[i]);
        jump.push_back(true); // until the next point shows otherwise
    }
    if (ring.size() > 1 && ring.front() == ring.back()) {
        ring.pop_back();
        jump.pop_back();
        jump.back() = false; // a closed outline closes on its last piece
    }
    if (ring.size() < 3)
        return false;

    // Leaves pieces out: pieces folded onto their neighbours by glue the
    // chain should not have applied take their length with them.
    double pieceLength = 0;
    for (const ProfileLine& l : lines)
        pieceLength += (l.second - l.first).norm();
    if (runLength < 0.9 * pieceLength)
        return false;

    // Once around, counter-clockwise: the angles swept seen from the centre
    // add up to one turn, and no segment passes through the centre or
    // turns straight back along the one before it.
    const std::size_t n = ring.size();
    double swept = 0;
    bool forward = true; // every step turns counter-clockwise seen from the centre
    for (std::size_t k = 0; k < n; ++k) {
        const Eigen::Vector2d a = ring[k] - centre;
        const Eigen::Vector2d b = ring[(k + 1) % n] - centre;
        const double c = cross(a, b);
        if (a.isZero(0) || (c == 0 && a.dot(b) <= 0))
            return false; // through the centre
        swept += std::atan2(c, a.dot(b));
        forward = forward && c > 0;
        const Eigen::Vector2d before = ring[k] - ring[(k + n - 1) % n];
        const Eigen::Vector2d after = ring[(k + 1) % n] - ring[k];
        if (!jump[(k + n - 1) % n] && !jump[k] && cross(before, after) == 0 && before.dot(after) < 0)
            return false; // turns back along its own piece
    }
    if (std::lround(swept / (2 * std::numbers::pi)) != 1)
        return false;
    // Once round with every step forward, each ray from the centre meets
    // the ring once: it cannot cross itself (the outline is star-shaped seen
    // from the centre, as a scanner in its middle sees it). Only an outline
    // with parts hidden from the centre needs the search for crossings.
    return forward || !ringCrossesItself(ring);
}

} // namespace railmeas

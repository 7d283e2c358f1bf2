/*
 * Orders the finite points by repeated median splits, then answers nearest-point queries by
 * descending the resulting tree and skipping boxes that are too far away. Node ranges are not
 * stored: building, removal and search each derive them again from the same midpoint formula and
 * LEAF_SIZE, so these must stay in step. After the build the order and boxes are fixed; removal
 * changes only flags and counts. Queries read those without a lock, so a removal must not overlap
 * one.
 */
#include "nearestpointindex.h"

#include <algorithm>
#include <cmath>

namespace railmeas {

void NearestPointIndex::build()
{
    const std::size_t count = m_points.size();
    m_removed.assign(count, 0);
    // Ids left out of the tree keep this largest value, by which remove recognises them.
    m_position.assign(count, std::numeric_limits<std::uint32_t>::max());
    for (std::size_t i = 0; i < count; ++i)
        if (m_points[i].allFinite())
            m_order.push_back(static_cast<std::uint32_t>(i));
    // m_nodes stays empty here, which queries test before they touch the root.
    if (m_order.empty())
        return;
    // Finds the number of leaves at the deepest possible level: 20 points give 4, since 2 leaves
    // of 8 hold only 16.
    std::size_t nodes = 1;
    while (nodes * LEAF_SIZE < m_order.size())
        nodes *= 2;
    m_nodes.resize(2 * nodes + 1);
    Eigen::Vector2d lo = m_points[m_order[0]], hi = lo;
    for (std::uint32_t id : m_order) {
        lo = lo.cwiseMin(m_points[id]);
        hi = hi.cwiseMax(m_points[id]);
    }
    buildNode(0, 0, m_order.size(), lo, hi);
    // Positions and sorted coordinates can be taken only now, because buildNode permutes m_order.
    m_sorted.reserve(m_order.size());
    for (std::size_t k = 0; k < m_order.size(); ++k) {
        m_position[m_order[k]] = static_cast<std::uint32_t>(k);
        m_sorted.push_back(m_points[m_order[k]]);
    }
}

// The split axis comes from a box that holds the node's points (the
// parent's box cut at the median); the node's own box is then made from its
// children's, so that every point is looked at once per level only in the
// partition.
void NearestPointIndex::buildNode(std::size_t node, std::size_t begin, std::size_t end,
                                  const Eigen::Vector2d& outerLo, const Eigen::Vector2d& outerHi)
{
    if (node >= m_nodes.size())
        m_nodes.resize(node + 1);
    m_nodes[node].remaining = static_cast<std::uint32_t>(end - begin);
    // The range is never empty: the root has a point, and a split of 9 or more leaves at least 4
    // on each side.
    if (end - begin <= LEAF_SIZE) {
        Eigen::Vector2d lo = m_points[m_order[begin]], hi = lo;
        for (std::size_t k = begin; k < end; ++k) {
            lo = lo.cwiseMin(m_points[m_order[k]]);
            hi = hi.cwiseMax(m_points[m_order[k]]);
        }
        m_nodes[node].lo = lo;
        m_nodes[node].hi = hi;
        return;
    }
    const int axis = (outerHi.x() - outerLo.x()) >= (outerHi.y() - outerLo.y()) ? 0 : 1;
    const std::size_t mid = begin + (end - begin) / 2;
    // Points equal to the median may land on either side, so both child boxes include the cut. The
    // comparison needs the finite coordinates build selected; a NaN would break its ordering.
    std::nth_element(m_order.begin() + static_cast<std::ptrdiff_t>(begin),
                     m_order.begin() + static_cast<std::ptrdiff_t>(mid),
                     m_order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::uint32_t a, std::uint32_t b) { return m_points[a][axis] < m_points[b][axis]; });
    const double cut = m_points[m_order[mid]][axis];
    Eigen::Vector2d leftHi = outerHi, rightLo = outerLo;
    leftHi[axis] = cut;
    rightLo[axis] = cut;
    const std::size_t left = 2 * node + 1;
    const std::size_t right = 2 * node + 2;
    buildNode(left, begin, mid, outerLo, leftHi);
    buildNode(right, mid, end, rightLo, outerHi);
    m_nodes[node].lo = m_nodes[left].lo.cwiseMin(m_nodes[right].lo);
    m_nodes[node].hi = m_nodes[left].hi.cwiseMax(m_nodes[right].hi);
}

void NearestPointIndex::remove(std::size_t id)
{
    // A second pass would decrement the counts again and hide points that remain.
    if (m_removed[id])
        return;
    m_removed[id] = 1;
    const std::uint32_t position = m_position[id];
    if (position == std::numeric_limits<std::uint32_t>::max())
        return; // never in the tree
    // Walks from the root to the leaf holding the position. With 20 points, position 13 goes
    // through ranges 0-20, 10-20 and 10-15, so nodes 0, 2 and 5 each lose one.
    std::size_t node = 0, begin = 0, end = m_order.size();
    for (;;) {
        --m_nodes[node].remaining;
        if (end - begin <= LEAF_SIZE)
            return;
        const std::size_t mid = begin + (end - begin) / 2;
        if (position < mid) {
            node = 2 * node + 1;
            end = mid;
        } else {
            node = 2 * node + 2;
            begin = mid;
        }
    }
}

// Distance from q to the box in the form (p - q).norm() takes for a point p:
// each gap is the difference with the box side, which is never larger than
// the difference with any point beyond that side.
double NearestPointIndex::boxDistance(const Node& node, const Eigen::Vector2d& q) const
{
    // A coordinate within the box gives gap 0. For a box from (0, 0) to (4, 2) and q at (7, 6) the
    // gaps are 3 and 4, the distance 5.
    const double gx = q.x() < node.lo.x() ? node.lo.x() - q.x() : (q.x() > node.hi.x() ? q.x() - node.hi.x() : 0.0);
    const double gy = q.y() < node.lo.y() ? node.lo.y() - q.y() : (q.y() > node.hi.y() ? q.y() - node.hi.y() : 0.0);
    return Eigen::Vector2d(gx, gy).norm();
}

void NearestPointIndex::nearestNode(std::size_t node, std::size_t begin, std::size_t end,
                                    const Eigen::Vector2d& q, double& best, std::size_t& bestId, std::size_t skipA,
                                    std::size_t skipB) const
{
    const Node& n = m_nodes[node];
    // Boxes do not shrink on removal, so only the count reveals an emptied subtree.
    if (n.remaining == 0)
        return;
    if (end - begin <= LEAF_SIZE) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::uint32_t id = m_order[k];
            if (m_removed[id] || id == skipA || id == skipB)
                continue;
            const double d = (m_sorted[k] - q).norm();
            // While bestId is NONE, best is still the exclusive limit, so a point exactly at the
            // limit is refused. Afterwards equal distances go to the smaller id, whatever the
            // visiting order: id 4 replaces id 9.
            if (d < best || (d == best && bestId != NONE && id < bestId)) {
                best = d;
                bestId = id;
            }
        }
        return;
    }
    const std::size_t mid = begin + (end - begin) / 2;
    const std::size_t left = 2 * node + 1;
    const std::size_t right = 2 * node + 2;
    const double dl = boxDistance(m_nodes[left], q);
    const double dr = boxDistance(m_nodes[right], q);
    // The nearer box first, so that the farther one is mostly skipped.
    if (dl <= dr) {
        if (dl <= best)
            nearestNode(left, begin, mid, q, best, bestId, skipA, skipB);
        // best may have shrunk during the first descent, so it is compared afresh. Equality must
        // still descend, since this box may hold an equally near point with a smaller id.
        if (dr <= best)
            nearestNode(right, mid, end, q, best, bestId, skipA, skipB);
    } else {
        if (dr <= best)
            nearestNode(right, mid, end, q, best, bestId, skipA, skipB);
        if (dl <= best)
            nearestNode(left, begin, mid, q, best, bestId, skipA, skipB);
    }
}

std::size_t NearestPointIndex::nearest(const Eigen::Vector2d& q, double limit) const
{
    return nearestExcept(q, limit, NONE, NONE);
}

std::size_t NearestPointIndex::nearestExcept(const Eigen::Vector2d& q, double limit, std::size_t skipA,
                                             std::size_t skipB) const
{
    // From a non-finite point every distance is NaN or infinite.
    if (!q.allFinite() || m_nodes.empty())
        return NONE;
    // Starting from the limit prunes boxes beyond it before any point is found.
    double best = limit;
    std::size_t bestId = NONE;
    nearestNode(0, 0, m_order.size(), q, best, bestId, skipA, skipB);
    return bestId;
}

} // namespace railmeas

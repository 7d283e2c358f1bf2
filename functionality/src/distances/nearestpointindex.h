#pragma once
// Nearest remaining point among a fixed set, with points taken out one by
// one: a balanced 2-D tree whose nodes keep the box of their points and how
// many of them remain.
//
// Distances are computed as (point - query).norm(), exactly as a linear
// search would, and a node is skipped only when the distance to its box is
// larger than the best one so far. The box distance is built from the same
// rounded operations in the same order, each monotone, so it is never larger
// than the computed distance of a point inside; results are therefore those
// of the linear search, ties included.
//
// Points with a non-finite coordinate are never in the tree: their distance
// is never smaller than another one.

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace railmeas {

class NearestPointIndex
{
public:
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

    // Point i has the id i.
    template <typename PointAt>
    NearestPointIndex(std::size_t count, PointAt pointAt)
    {
        m_points.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_points.push_back(pointAt(i));
        build();
    }

    // Takes the point out; further calls for it do nothing.
    void remove(std::size_t id);
    bool removed(std::size_t id) const { return m_removed[id] != 0; }

    // The remaining point whose distance to q is smallest and below limit,
    // the smallest id among equal distances; NONE when there is none.
    std::size_t nearest(const Eigen::Vector2d& q, double limit) const;
    // The same, leaving out the points skipA and skipB (NONE for none).
    std::size_t nearestExcept(const Eigen::Vector2d& q, double limit, std::size_t skipA, std::size_t skipB) const;

    // Calls visit(id) for the remaining points within (<=) radius of q, in no
    // particular order, until a call returns false.
    template <typename Visit>
    void forEachWithin(const Eigen::Vector2d& q, double radius, Visit visit) const
    {
        if (!q.allFinite() || m_nodes.empty() || !(radius >= 0.0))
            return;
        withinNode(0, 0, m_order.size(), q, radius, visit);
    }

private:
    struct Node
    {
        Eigen::Vector2d lo, hi;
        std::uint32_t remaining = 0;
    };
    static constexpr std::size_t LEAF_SIZE = 8;

    void build();
    void buildNode(std::size_t node, std::size_t begin, std::size_t end, const Eigen::Vector2d& outerLo,
                   const Eigen::Vector2d& outerHi);
    double boxDistance(const Node& node, const Eigen::Vector2d& q) const;
    void nearestNode(std::size_t node, std::size_t begin, std::size_t end, const Eigen::Vector2d& q,
                     double& best, std::size_t& bestId, std::size_t skipA, std::size_t skipB) const;

    template <typename Visit>
    bool withinNode(std::size_t node, std::size_t begin, std::size_t end, const Eigen::Vector2d& q,
                    double radius, Visit& visit) const
    {
        const Node& n = m_nodes[node];
        if (n.remaining == 0 || boxDistance(n, q) > radius)
            return true;
        if (end - begin <= LEAF_SIZE) {
            for (std::size_t k = begin; k < end; ++k) {
                const std::uint32_t id = m_order[k];
                if (!m_removed[id] && (m_sorted[k] - q).norm() <= radius && !visit(static_cast<std::size_t>(id)))
                    return false;
            }
            return true;
        }
        const std::size_t mid = begin + (end - begin) / 2;
        return withinNode(2 * node + 1, begin, mid, q, radius, visit)
               && withinNode(2 * node + 2, mid, end, q, radius, visit);
    }

    std::vector<Eigen::Vector2d, Eigen::aligned_allocator<Eigen::Vector2d>> m_points;
    std::vector<Eigen::Vector2d, Eigen::aligned_allocator<Eigen::Vector2d>> m_sorted; // in tree order
    std::vector<std::uint32_t> m_order;    // ids of the finite points in tree order
    std::vector<std::uint32_t> m_position; // per id: its place in m_order
    std::vector<std::uint8_t> m_removed;
    std::vector<Node> m_nodes;             // implicit tree: children of k at 2k+1, 2k+2
};

} // namespace railmeas

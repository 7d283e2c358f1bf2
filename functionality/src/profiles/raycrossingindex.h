#pragma once
// Which lines a ray from a fixed centre may cross, by the direction in which
// each line is seen from the centre.
//
// The directions around the centre are cut into equal sectors; each line
// covers the run of sectors its angular extent (widened by a safety margin)
// touches. The runs are kept in a tree over the sectors, each run split into
// the few tree nodes that cover it exactly, so that lines spanning many
// sectors cost memory like n log n and not once per sector. A ray can only
// cross lines covering its own sector (those filed under the nodes from its
// sector up to the root, each line met once) and the
// few lines that are kept aside: lines seen under a wide angle, lines with
// an end at or very near the centre, and lines with non-finite or extreme
// coordinates, where the angles would not be trustworthy. Rays that are not
// well defined themselves are tested against every line. The exact crossing
// test stays the deciding one; the index only leaves out lines that cannot
// pass it.
//
// The index keeps only the lines' extents, which do not change when a line
// is turned round, so it stays valid while the lines are being oriented.

#include "profiletypes.h"

#include <cstdint>
#include <vector>

namespace railmeas {

class RayCrossingIndex
{
public:
    RayCrossingIndex(const ProfileLines& lines, const Eigen::Vector2d& centre);

    // Calls visit(j) for every line j that the ray centre -> end may cross;
    // every line at most once.
    template <typename Visit>
    void forEachCandidate(const Eigen::Vector2d& end, Visit visit) const
    {
        const int sector = rayBucket(end);
        if (sector < 0) {
            for (std::uint32_t j = 0; j < m_lineCount; ++j)
                visit(j);
            return;
        }
        for (std::size_t node = m_leaves + static_cast<std::size_t>(sector); node >= 1; node /= 2)
            for (std::uint32_t k = m_start[node]; k < m_start[node + 1]; ++k)
                visit(m_entries[k]);
        for (std::uint32_t j : m_aside)
            visit(j);
    }

private:
    // The sector of the ray's direction, or -1 for a ray that must be tested
    // against every line.
    int rayBucket(const Eigen::Vector2d& end) const;
    int bucketOf(double angle) const;

    Eigen::Vector2d m_centre;
    std::uint32_t m_lineCount = 0;
    int m_buckets = 1;
    std::size_t m_leaves = 1;             // tree leaves: sectors rounded up to a power of two
    std::vector<std::uint32_t> m_start;   // per tree node (1 is the root): first entry; one more at the end
    std::vector<std::uint32_t> m_entries; // line indices by tree node
    std::vector<std::uint32_t> m_aside;   // lines every ray is tested against
};

} // namespace railmeas

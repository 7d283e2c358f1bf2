#pragma once
// The first step of the exact nearest-segment search for points in scanner
// order: the lines next to the previous point's nearest line in line order,
// and a proof that no other line can be as near.
//
// For a line k, its neighbours are the lines k - 2 to k + 3, and T is a
// bound below the distance from k's box to the box of any other tree line.
// With m the computed value of line k for a point x, x is within
// sqrt(m) + E of segment k (E the rounding allowance, see
// distancecalculatorsegmenttree.h), so any other line's box is at least
// T - sqrt(m) - E from x and its computed value is at least
// (T - sqrt(m) - 2E)^2. The best value among the neighbours is at most m;
// so when 2 sqrt(m) < T - 2E, no other line can give as small a value, and
// the best neighbour is the answer. Each line keeps that as a limit on m,
// for points whose coordinates are at most twice the tree's largest in
// magnitude (E is taken for the largest such point).
//
// Where the order is not there (shuffled points, points far from the
// reference, the first point of a run) the proof fails and the caller
// searches on; after some failures in a row the step is left out for a
// while.
//
// Thread safety: after build, searches only read.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorsegmentcolumns.h"

#include <cstdint>
#include <vector>

namespace railmeas {

class C_NeighbourLines
{
public:
    // Lines before and after a line that are searched with it.
    static constexpr std::uint32_t BEFORE = 2;
    static constexpr std::uint32_t AFTER = 3;

    // The lines, their equations, which of them are in the tree, the
    // tree's largest coordinate magnitude, and for each line k the bound
    // T_k (see above; negative: no proof for that line).
    void build(const ProfileLines& lines, const S_LineEquation* lineCache, const std::vector<bool>& treed,
               double scale, const std::vector<double>& bounds);

    // Offers line k's neighbours to the best so far; true when that proves
    // the best to be the nearest of all tree lines.
    bool search(const Eigen::Vector2d& x, std::uint32_t k, double& bestMagnitude, std::uint32_t& bestLine) const;

private:
    // Line k at entry k + BEFORE; NaN entries before, after and for lines
    // outside the tree.
    C_SegmentColumns m_Terms;
    std::vector<double> m_Limit; // per line: the proof holds for m below it
    std::uint32_t m_NumLines = 0;
    double m_Reach = -1; // coordinates of x up to this magnitude
};

} // namespace railmeas

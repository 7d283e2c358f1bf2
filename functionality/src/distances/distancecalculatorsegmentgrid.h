#pragma once
// A uniform grid over the segments of a reference: the fast first step of
// the exact nearest-segment search for points near the reference. Each cell
// lists every segment whose box (a little widened) reaches into it. A search
// goes through the cells in rings round the point's cell until the best
// value found is nearer than every cell not yet seen, which proves that no
// other segment can be as near; when that takes more than a few rings, or
// the point lies outside the grid, it leaves the rest to the caller's tree.
//
// The same bounds as in the tree make the proof hold for the computed values
// (see distancecalculatorsegmenttree.h).
//
// Thread safety: after build, searches only read the grid.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorsegmentcolumns.h"

#include <cstdint>
#include <vector>

namespace railmeas {

// The first smallest magnitude in line order: a smaller magnitude, or an
// equal one of an earlier line, replaces the best.
inline void offerLine(double magnitude, std::uint32_t line, double& bestMagnitude, std::uint32_t& bestLine)
{
    if (magnitude < bestMagnitude || (magnitude == bestMagnitude && line < bestLine)) {
        bestMagnitude = magnitude;
        bestLine = line;
    }
}

// The box of the treed lines and the side of a square cell of about their
// mean extent: at most some 16 cells per segment (and 4096 besides), at most
// 4096 along either side of the box, and a usable size when the box is flat.
// The grid and the per-cell lists lay their cells out by it.
struct S_CellLayout
{
    double minX, minY, maxX, maxY, cell;
};
S_CellLayout layoutCells(const ProfileLines& lines, const std::vector<std::uint32_t>& treed);

// Squared box distances beyond the returned value cannot hold a segment
// whose computed value is best or less; margin is the rounding allowance for
// the coordinates involved.
inline double reachOf(double bestMagnitude, double margin)
{
    const double reach = std::sqrt(bestMagnitude) * (1 + 1e-13) + margin;
    return reach * reach * (1 + 1e-13);
}

class C_SegmentGrid
{
public:
    // lines[k] for each k of treed, with their line equations; scale: the
    // largest coordinate magnitude among them.
    void build(const ProfileLines& lines, const S_LineEquation* lineCache, const std::vector<std::uint32_t>& treed,
               double scale);

    // Offers the segments of the rings round x's cell to the best so far;
    // true when that proves the best to be the nearest of all treed lines.
    bool search(const Eigen::Vector2d& x, double margin, double& bestMagnitude, std::uint32_t& bestLine) const;

private:
    bool m_Empty = true;
    double m_X0 = 0, m_Y0 = 0, m_Cell = 1;
    std::int64_t m_Columns = 0, m_Rows = 0;
    std::vector<std::uint32_t> m_CellStart; // m_Columns * m_Rows + 1 offsets into m_CellLines
    std::vector<std::uint32_t> m_CellLines; // line numbers, ascending within a cell
    C_SegmentColumns m_Terms; // by position in m_CellLines
};

} // namespace railmeas

#pragma once
// A grid whose cells each list every segment that can be the nearest one
// for any point inside the cell: the first step of the exact nearest-segment
// search. A point that falls into a listed cell is settled by the segments of
// its cell alone, with no bound to check per point; points in scanner order
// stay in a cell for many points in a row and find its list in the cache.
//
// Why a list is complete. U is a bound on the distance from the cell's
// centre to some segment and h the distance from the centre to the cell's
// farthest corner, so every point x of the cell has a segment within U + h.
// Its computed value is at most (U + h + E)^2, E the rounding allowance of
// the search (see distancecalculatorsegmenttree.h), while a segment whose
// box lies D from x has a computed value of at least (D - E)^2. A segment
// that can give x the best value (or tie with it) therefore has a box
// within U + h + 2E of x, and so of the cell: the list holds every segment
// whose box comes that near the cell, in line order.
//
// U comes from the segments' distances to the centres of the cells they
// pass, carried on to neighbouring cells by the distance between centres
// (a bound: a segment within U of one centre is within U + step of the
// next). Every bound is grown by far more than the rounding of its own
// arithmetic; the cells are widened the same way, so that a point the
// rounding puts into a neighbouring cell is still covered.
//
// Cells beyond a band round the reference (as wide as most of a sample of
// the points to come need), and cells whose list would be long (near the middle of a closed outline, where many segments are about
// equally near), list nothing: their points are left to the caller.
//
// Thread safety: after build, searches only read the cells.

#include "distancecalculatorgeometry.h"

#include <cstdint>
#include <vector>

namespace railmeas {

class C_SegmentCells
{
public:
    // lines[k] for each k of treed, with their line equations; scale: the
    // largest coordinate magnitude among them. Only lines with finite
    // coordinates of magnitude up to 1e150 may be given (the tree's lines).
    // sample: points like those to be searched; they decide how wide a band
    // round the reference is listed (speed only). parts: threads the build
    // may run on (the lists are the same on any number).
    void build(const ProfileLines& lines, const S_LineEquation* lineCache, const std::vector<std::uint32_t>& treed,
               double scale, const S_ProfileArrays& sample, std::size_t parts = 1);

    // Offers the segments of x's cell to the best so far; true when x lies
    // in a listed cell: then the best is the nearest of all treed lines.
    bool search(const Eigen::Vector2d& x, double& bestMagnitude, std::uint32_t& bestLine) const;

    // The cell x falls into, NO_CELL outside the grid (or for NaN); the
    // number of cells and their width.
    static constexpr std::size_t NO_CELL = ~std::size_t(0);
    std::size_t cellOf(const Eigen::Vector2d& x) const;
    std::size_t cellCount() const { return m_Empty ? 0 : std::size_t(m_Columns * m_Rows); }
    double cellWidth() const { return m_Cell; }

private:

    // The terms of one line's segment value, as C_SegmentColumns keeps them,
    // side by side so that a gathered line is two cache lines at most.
    struct alignas(16) S_Terms
    {
        double px, py, qx, qy, dx, dy, normalX, normalY, offset, unused;
    };

    bool m_Empty = true;
    double m_X0 = 0, m_Y0 = 0, m_Cell = 1, m_PerCell = 1;
    std::int64_t m_Columns = 0, m_Rows = 0;
    std::vector<std::uint32_t> m_CellStart; // m_Columns * m_Rows + 1 offsets into m_Entries
    // Per cell its lines, padded to whole pairs with m_NoTerms, each with a
    // key: a point of the cell whose best value so far is below the key
    // gets no value as small from the line. Ascending keys.
    struct S_Entry
    {
        std::uint32_t line;
        float key;
    };
    std::vector<S_Entry> m_Entries;
    // By line number; the last entry (NO_TERMS) is NaN and never nearest.
    std::vector<S_Terms> m_Terms;
    std::uint32_t m_NoTerms = 0;
    // Build scratch: the bound U per cell, the list radius per cell.
    std::vector<double> m_Bound;
};

} // namespace railmeas

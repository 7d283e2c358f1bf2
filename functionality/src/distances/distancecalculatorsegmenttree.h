#pragma once
// A bounding-box tree over the segments of a reference, for the exact
// nearest-segment search: for a point it finds exactly the segment the
// brute-force search finds (the smallest magnitude of the signed segment
// value, the first segment in line order on ties), while it looks only at
// segments whose boxes may hold something at least as near.
//
// Skipping a box is safe only if no segment inside can give a value as
// small as the best one so far, including the rounding of the value itself.
// A segment's computed value is never below (D - E)^2 for a point at the
// distance D from its box, with E = 1e-12 times the size of the coordinates
// involved plus 1e-150 (the rounding of the value is some 30 units in the
// last place of those coordinates, and the underflow of squares is below
// 1e-161); a box is skipped only beyond that.
// That holds for segments with finite coordinates of magnitude up to 1e150
// whose squared length is 0 or at least 1e-280; others (and points beyond
// that magnitude) are searched in full, in line order, as brute force does.
//
// Points in scanner order lie near the leaf where the last search ended, so
// each leaf keeps its nearest leaves (by box distance) and a bound T that
// no other leaf's box comes nearer than. For a point at the distance d from
// the hint leaf's box, any segment outside those leaves is at least T - d
// away (the distance from a box changes no faster than the point moves);
// when that, less the allowance, is beyond the reach of the best value
// found in the hint leaf, only the listed leaves are searched and the walk
// down the tree is spared. T is shrunk by 1e-12 relative and 4e-12 times
// the coordinate size, d grown by 1e-12 relative, for the rounding of the
// box distances.
//
// Thread safety: after build, searches only read the tree, so several
// threads may search it at once, each with its own C_SegmentTreeSearch.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorneighbourlines.h"
#include "distancecalculatorsegmentcells.h"
#include "distancecalculatorsegmentgrid.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace railmeas {

class C_SegmentTree
{
public:
    // Segments per leaf: searched together, two at a time.
    static constexpr std::uint32_t LEAF_SEGMENTS = 8;

    // Builds the tree over lines, with the line equations of lineCache
    // (entry k for line k). Both must outlive the searches. The storage is
    // kept for the next build. sample: points like those to be searched
    // (speed only; they need not outlive the build). parts: threads the
    // build may run on (the tree is the same on any number).
    void build(const ProfileLines& lines, const S_LineEquation* lineCache, const S_ProfileArrays& sample,
               std::size_t parts = 1);

    // What one run of searches carries from point to point: where to begin
    // and whether the grid has been of use. Speed only, never the result.
    struct S_SearchState
    {
        std::int32_t hint = -1;      // the leaf where the last tree search ended
        std::int32_t gridMisses = 0; // points in a row the grid could not settle
        std::int32_t gridPause = 0;  // points still to search without the grid
        // The last point's nearest line, and the same for its neighbours.
        std::uint32_t line = std::numeric_limits<std::uint32_t>::max();
        std::int32_t lineMisses = 0;
        std::int32_t linePause = 0;
    };

    // The line nearest to x as brute force finds it and its signed squared
    // distance; returns false (no line) when no line gives a value, as for a
    // point with a NaN coordinate.
    bool nearest(const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter, S_SearchState& state,
                 double& signedSquare) const;

    // The cells of the first step, for callers that visit the points cell
    // by cell (speed only).
    const C_SegmentCells& cells() const { return m_Cells; }

private:
    struct alignas(16) S_Node
    {
        // The boxes of both children, one per lane; an empty child has a box
        // no point reaches.
        double minX[2], minY[2], maxX[2], maxY[2];
        // >= 0: a node; < 0: the leaf ~child.
        std::int32_t child[2];
    };
    struct S_Leaf
    {
        std::uint32_t begin;
        std::uint32_t count;
    };

    // The best line so far, its magnitude and the leaf that gave it (the
    // hint the search began with while no leaf has given one).
    struct S_Best
    {
        double magnitude;
        std::uint32_t line;
        std::int32_t leaf;
    };

    // The steps of a search, in the order nearest takes them: the lines
    // outside the tree; the last point's nearest line and its neighbours
    // in line order, then the cells (false: not settled); the grid (false: not settled); the hint leaf's
    // nearby leaves (false: they cannot settle the point); the walk down
    // the tree, which leaves out the leaf already searched.
    void offerUntreed(const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter, S_Best& best) const;
    bool searchNeighbourLines(const Eigen::Vector2d& x, S_SearchState& state, S_Best& best) const;
    bool searchGrid(const Eigen::Vector2d& x, S_SearchState& state, S_Best& best) const;
    bool searchNearHint(const Eigen::Vector2d& x, double allowance, std::int32_t hint, S_Best& best) const;
    void descend(const Eigen::Vector2d& x, double allowance, std::int32_t searched, S_Best& best) const;
    // searchLeaf that notes the leaf when it gives the best line.
    void searchLeaf(std::int32_t leaf, const Eigen::Vector2d& x, S_Best& best) const;

    std::int32_t buildNode(std::uint32_t begin, std::uint32_t end);
    void boxOf(std::int32_t child, double& minX, double& minY, double& maxX, double& maxY) const;
    void searchLeaf(std::int32_t leaf, const Eigen::Vector2d& x, double& bestMagnitude,
                    std::uint32_t& bestLine) const;
    // The rounding allowance E for x (see above).
    double margin(const Eigen::Vector2d& x) const;

    // The nearby leaves of each leaf (NEIGHBOURS per leaf, nearest first,
    // -1 where fewer), the bound T of each leaf (see above; negative: no
    // list) and the boxes of the leaves.
    static constexpr std::uint32_t NEIGHBOURS = 16;
    static constexpr std::uint32_t MOST_LISTED_LEAVES = 512;
    void buildNeighbours(std::size_t parts);
    // The bound of every line for the neighbour-line step.
    void buildNeighbourLines(const ProfileLines& lines, const S_LineEquation* lineCache, std::size_t parts);
    double nearestBoxOutside(const double* box, std::uint32_t first, std::uint32_t last) const;
    std::vector<bool> m_Treed;        // per line: in the tree
    std::vector<double> m_LineBound;  // per line: T for the neighbour-line step
    // The squared distance between two boxes (minX, minY, maxX, maxY).
    static double boxSquaredDistance(const double* a, const double* b)
    {
        const double gapX = std::max(std::max(0.0, b[0] - a[2]), a[0] - b[2]);
        const double gapY = std::max(std::max(0.0, b[1] - a[3]), a[1] - b[3]);
        return gapX * gapX + gapY * gapY;
    }
    std::vector<std::int32_t> m_Neighbours;
    // The boxes of the listed leaves, per leaf the columns minX, minY, maxX,
    // maxY of NEIGHBOURS entries each (a box no point reaches where fewer).
    std::vector<double> m_NeighbourBoxes;
    std::vector<double> m_NeighbourBound;
    std::vector<double> m_LeafBoxes; // minX, minY, maxX, maxY per leaf

    const ProfileLines* m_Lines = nullptr;
    const S_LineEquation* m_LineCache = nullptr;
    // The segments of the tree in leaf order (padded to whole pairs), and
    // the line each one is.
    C_SegmentColumns m_Terms;
    std::vector<std::uint32_t> m_Line;
    // Lines outside the tree, searched for every point.
    std::vector<std::uint32_t> m_Untreed;
    std::vector<S_Node> m_Nodes;
    std::vector<S_Leaf> m_Leaves;
    std::vector<double> m_CentreX; // build scratch: box centres
    std::vector<double> m_CentreY;
    std::vector<std::uint32_t> m_Order; // build scratch: lines in leaf order
    double m_Scale = 0; // the largest coordinate magnitude in the tree
    C_NeighbourLines m_NeighbourLines; // searched first, from the last point's nearest line
    C_SegmentCells m_Cells; // then the cells: settle the points of their listed cells
    C_SegmentGrid m_Grid;   // then the grid; the tree finishes what neither can prove
};

} // namespace railmeas

/*
 * Sorts segments into the square cells their boxes touch and answers a nearest-segment query
 * outward from the point's cell. layoutCells picks the covered box and the cell side. build counts
 * entries per cell, turns the counts into offsets and fills the lists, with the segment terms
 * copied alongside. search reads these arrays without changing them and updates the caller's best
 * in place, so a false result still hands on what was found.
 */
#include "distancecalculatorsegmentgrid.h"


#include <algorithm>
#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// Rings searched before the tree takes over: a 7 x 7 block of cells.
constexpr std::int64_t MAX_RING = 3;

} // namespace

// treed must not be empty, because the mean extent divides by its size; build returns before this
// call when it is.
S_CellLayout layoutCells(const ProfileLines& lines, const std::vector<std::uint32_t>& treed)
{
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    double extents = 0;
    for (std::uint32_t k : treed) {
        const ProfileLine& line = lines[k];
        minX = std::min({minX, line.first.x(), line.second.x()});
        minY = std::min({minY, line.first.y(), line.second.y()});
        maxX = std::max({maxX, line.first.x(), line.second.x()});
        maxY = std::max({maxY, line.first.y(), line.second.y()});
        extents += std::max(std::fabs(line.second.x() - line.first.x()), std::fabs(line.second.y() - line.first.y()));
    }
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double cellsWanted = 16.0 * double(treed.size()) + 4096;
    // The mean extent keeps a typical segment to a few cells, and the area term caps the number of
    // cells. For 100 segments of extent 1 in a 100 x 100 box, cellsWanted is 5696 and the area
    // term sqrt(10000 / 5696), about 1.32, wins over 1.
    double cell = std::max(extents / double(treed.size()), std::sqrt(width * height / cellsWanted));
    cell = std::max({cell, width / 4096, height / 4096});
    // The side is zero when all end points coincide; it then becomes 1, so that the cell
    // arithmetic never divides by zero.
    if (!(cell > 0) || !std::isfinite(cell))
        cell = std::max({width, height, 1.0});
    return {minX, minY, maxX, maxY, cell};
}

void C_SegmentGrid::build(const ProfileLines& lines, const S_LineEquation* lineCache,
                          const std::vector<std::uint32_t>& treed, double scale)
{
    m_Empty = treed.empty();
    m_CellStart.clear();
    m_CellLines.clear();
    if (m_Empty)
        return;
    const S_CellLayout layout = layoutCells(lines, treed);
    const double minX = layout.minX, minY = layout.minY, cell = layout.cell;
    const double width = layout.maxX - minX;
    const double height = layout.maxY - minY;
    m_Cell = cell;
    m_X0 = minX;
    m_Y0 = minY;
    // One column more than the width needs, so that a point exactly on the far edge stays inside:
    // width 100 and cell 1 give 101 columns, and maxX falls into column 100.
    m_Columns = std::max<std::int64_t>(1, std::int64_t(std::ceil(width / cell)) + 1);
    m_Rows = std::max<std::int64_t>(1, std::int64_t(std::ceil(height / cell)) + 1);

    // Boxes widened by more than the rounding of the cell arithmetic, so that
    // a segment near a cell border is listed on both sides.
    const double widen = 1e-6 * cell + 1e-12 * scale;
    // The clamp matters for the widened boxes: minX - widen gives column -1 before it and 0 after
    // it.
    const auto column = [this](double x) {
        return std::clamp<std::int64_t>(std::int64_t(std::floor((x - m_X0) / m_Cell)), 0, m_Columns - 1);
    };
    const auto row = [this](double y) {
        return std::clamp<std::int64_t>(std::int64_t(std::floor((y - m_Y0) / m_Cell)), 0, m_Rows - 1);
    };
    struct S_Span
    {
        std::int64_t c0, c1, r0, r1;
    };
    // Kept from the counting pass, so that the filling pass visits exactly the cells that were
    // counted.
    std::vector<S_Span> spans(treed.size());
    m_CellStart.assign(std::size_t(m_Columns * m_Rows + 1), 0);
    for (std::size_t i = 0; i < treed.size(); ++i) {
        const ProfileLine& line = lines[treed[i]];
        S_Span& s = spans[i];
        s.c0 = column(std::min(line.first.x(), line.second.x()) - widen);
        s.c1 = column(std::max(line.first.x(), line.second.x()) + widen);
        s.r0 = row(std::min(line.first.y(), line.second.y()) - widen);
        s.r1 = row(std::max(line.first.y(), line.second.y()) + widen);
        // Counted one slot late, so that the running sum yields start offsets: counts 2, 0, 1
        // become 0, 2, 2, 3, and the middle cell is empty because its start equals its end.
        for (std::int64_t r = s.r0; r <= s.r1; ++r)
            for (std::int64_t c = s.c0; c <= s.c1; ++c)
                ++m_CellStart[std::size_t(r * m_Columns + c + 1)];
    }
    for (std::size_t c = 1; c < m_CellStart.size(); ++c)
        m_CellStart[c] += m_CellStart[c - 1];
    m_CellLines.resize(m_CellStart.back());
    std::vector<std::uint32_t> fill(m_CellStart.begin(), m_CellStart.end() - 1);
    for (std::size_t i = 0; i < treed.size(); ++i) // in line order: each cell's list ascends
        for (std::int64_t r = spans[i].r0; r <= spans[i].r1; ++r)
            for (std::int64_t c = spans[i].c0; c <= spans[i].c1; ++c)
                m_CellLines[fill[std::size_t(r * m_Columns + c)]++] = treed[i];

    // The terms again in the order of the cells' lists, so that a cell's
    // segments are searched two at a time; padded for the last pair.
    m_Terms.assign(m_CellLines.size() + 1);
    for (std::size_t i = 0; i < m_CellLines.size(); ++i)
        m_Terms.set(i, lines[m_CellLines[i]], lineCache[m_CellLines[i]]);
}

bool C_SegmentGrid::search(const Eigen::Vector2d& x, double margin, double& bestMagnitude,
                           std::uint32_t& bestLine) const
{
    if (m_Empty)
        return true;
    const double u = (x.x() - m_X0) / m_Cell;
    const double v = (x.y() - m_Y0) / m_Cell;
    // Negated as a whole so that NaN leaves here too, before the casts to integers.
    if (!(u >= 0 && v >= 0 && u < double(m_Columns) && v < double(m_Rows)))
        return false; // outside the grid: the tree searches
    const std::int64_t cx = std::int64_t(u);
    const std::int64_t cy = std::int64_t(v);
#if defined(__SSE2__)
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
#endif
    // A segment listed in several cells is offered again in each, which changes nothing, since an
    // equal value of the same line does not replace the best.
    const auto offerCell = [&](std::int64_t c, std::int64_t r) {
        const std::size_t cell = std::size_t(r * m_Columns + c);
        const std::uint32_t begin = m_CellStart[cell];
        const std::uint32_t end = m_CellStart[cell + 1];
#if defined(__SSE2__)
        for (std::uint32_t i = begin; i < end; i += 2) {
            double magnitudes[2];
            m_Terms.magnitudes(i, X, Y).store(magnitudes);
            offerLine(magnitudes[0], m_CellLines[i], bestMagnitude, bestLine);
            // In a list of odd length the second lane holds the next cell's first entry or the
            // padding, so it is dropped.
            if (i + 1 < end)
                offerLine(magnitudes[1], m_CellLines[i + 1], bestMagnitude, bestLine);
        }
#else
        for (std::uint32_t i = begin; i < end; ++i)
            offerLine(m_Terms.magnitude(i, x), m_CellLines[i], bestMagnitude, bestLine);
#endif
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (std::int64_t ring = 0; ring <= MAX_RING; ++ring) {
        const std::int64_t c0 = cx - ring, c1 = cx + ring, r0 = cy - ring, r1 = cy + ring;
        for (std::int64_t r = std::max<std::int64_t>(r0, 0); r <= std::min(r1, m_Rows - 1); ++r) {
            // The ring's outer rows are taken whole, the rows between at their two end columns
            // only, so no cell comes up in two rings. Ring 0 is a single row and is handled here.
            if (r == r0 || r == r1) {
                for (std::int64_t c = std::max<std::int64_t>(c0, 0); c <= std::min(c1, m_Columns - 1); ++c)
                    offerCell(c, r);
                continue;
            }
            if (c0 >= 0)
                offerCell(c0, r);
            if (c1 < m_Columns)
                offerCell(c1, r);
        }
        // The distance from x to the nearest cell outside the block seen; a
        // side at the grid's edge has no cells beyond it.
        const double left = c0 > 0 ? x.x() - (m_X0 + double(c0) * m_Cell) : inf;
        // With origin 0, cell 1, x at 5.3 and ring 1, the block covers columns 4 to 6: left is 1.3
        // and right is 7 - 5.3 = 1.7.
        const double right = c1 < m_Columns - 1 ? (m_X0 + double(c1 + 1) * m_Cell) - x.x() : inf;
        const double below = r0 > 0 ? x.y() - (m_Y0 + double(r0) * m_Cell) : inf;
        const double above = r1 < m_Rows - 1 ? (m_Y0 + double(r1 + 1) * m_Cell) - x.y() : inf;
        const double unseen = std::min({left, right, below, above});
        if (unseen == inf)
            return true; // every cell seen
        // Without a value there is nothing to prove yet. Leaving rounding aside, an unseen
        // distance of 1.3 gives 1.69, which settles a best of 1.5 but not one of 2. The comparison
        // is strict, so that a segment that could tie is still looked at.
        if (bestMagnitude < std::numeric_limits<double>::max()) {
            const double clear = unseen * (1 - 1e-12) - margin;
            if (clear > 0 && clear * clear > reachOf(bestMagnitude, margin))
                return true;
        }
    }
    return false;
}

} // namespace railmeas

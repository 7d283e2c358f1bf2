#include "distancecalculatorsegmentcells.h"

#include "distancecalculatorsegment.h"
#include "distancecalculatorsegmentgrid.h" // offerLine
#include "processorcount.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace railmeas {

namespace {

const double INF = std::numeric_limits<double>::infinity();
// Lists reach this many cell widths from a cell at most: farther points
// are left to the tree, which costs less for them than long lists.
constexpr double BAND_CELLS = 10;
// The band actually listed is the one that 95 % of up to this many
// measured points need, and never narrower than this many cells: listing
// costs time for every cell of the band, and most scans lie close to their
// reference.
constexpr std::uint32_t SAMPLED_POINTS = 1024;
constexpr double NARROWEST_BAND_CELLS = 2;
// Longer lists are left out for the same reason.
constexpr std::uint32_t MOST_LISTED = 128;
// Above the square root of two, and the growth of every bound beyond the
// rounding of the arithmetic that gave it.
constexpr double ROOT_TWO_UP = 1.4142135624;
constexpr double GROWTH = 1 + 1e-9;
// Fewer lines than this per part are not worth a thread of their own.
constexpr std::size_t LEAST_LINES_PER_PART = 64;

// An upper bound on the distance from (cx, cy) to the segment P->Q, less
// its allowance for rounding: the distance to the foot of the clamped
// projection, which lies on the segment.
double segmentDistance(const ProfileLine& line, double cx, double cy)
{
    const double px = line.first.x(), py = line.first.y();
    const double dx = line.second.x() - px, dy = line.second.y() - py;
    const double ox = cx - px, oy = cy - py;
    const double squaredLength = dx * dx + dy * dy;
    const double t = squaredLength > 0 ? std::clamp((ox * dx + oy * dy) / squaredLength, 0.0, 1.0) : 0.0;
    const double ex = ox - t * dx, ey = oy - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// The largest float not above key, so that a key kept as a float still
// holds as a bound.
float keyBelow(double key)
{
    float below = float(key);
    if (double(below) > key)
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
    return below;
}

} // namespace

void C_SegmentCells::build(const ProfileLines& lines, const S_LineEquation* lineCache,
                           const std::vector<std::uint32_t>& treed, double scale, const S_ProfileArrays& sample,
                           std::size_t parts)
{
    m_Empty = treed.empty();
    m_CellStart.clear();
    m_Entries.clear();
    m_Terms.clear();
    if (m_Empty)
        return;
    // The grid's cells, and a band of them round the reference.
    const S_CellLayout layout = layoutCells(lines, treed);
    const double minX = layout.minX, minY = layout.minY, cell = layout.cell;
    const double width = layout.maxX - minX;
    const double height = layout.maxY - minY;
    const double band = BAND_CELLS * cell;
    m_Cell = cell;
    m_PerCell = 1 / cell;
    m_X0 = minX - band;
    m_Y0 = minY - band;
    m_Columns = std::int64_t(std::ceil((width + 2 * band) / cell)) + 1;
    m_Rows = std::int64_t(std::ceil((height + 2 * band) / cell)) + 1;
    const std::size_t cells = std::size_t(m_Columns * m_Rows);

    // The rounding allowances: W for positions within the grid (of the cell
    // a point falls into, of the centres and the cell borders), E as the
    // tree's for any point of the grid.
    const double size = std::max({std::fabs(m_X0), std::fabs(m_Y0), std::fabs(m_X0 + double(m_Columns) * cell),
                                  std::fabs(m_Y0 + double(m_Rows) * cell)});
    const double widen = 1e-7 * cell + 1e-9 * size;
    const double allowance = 1e-12 * (4 * (size + cell) + 2 * scale) + 1e-150;
    const double halfDiagonal = (0.5 * cell + 2 * widen) * ROOT_TWO_UP;
    const auto centreX = [this](std::int64_t c) { return m_X0 + (double(c) + 0.5) * m_Cell; };
    const auto centreY = [this](std::int64_t r) { return m_Y0 + (double(r) + 0.5) * m_Cell; };
    const auto column = [this](double x) {
        const double u = std::floor((x - m_X0) / m_Cell);
        return std::int64_t(std::clamp(u, 0.0, double(m_Columns - 1)));
    };
    const auto row = [this](double y) {
        const double v = std::floor((y - m_Y0) / m_Cell);
        return std::int64_t(std::clamp(v, 0.0, double(m_Rows - 1)));
    };

    // U: the segments' distances from the centres of the cells their boxes
    // cover, then carried on to the neighbours, forwards and backwards.
    m_Bound.assign(cells, INF);
    for (std::uint32_t k : treed) {
        const ProfileLine& line = lines[k];
        const std::int64_t c0 = column(std::min(line.first.x(), line.second.x()));
        const std::int64_t c1 = column(std::max(line.first.x(), line.second.x()));
        const std::int64_t r0 = row(std::min(line.first.y(), line.second.y()));
        const std::int64_t r1 = row(std::max(line.first.y(), line.second.y()));
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c) {
                double& bound = m_Bound[std::size_t(r * m_Columns + c)];
                bound = std::min(bound, segmentDistance(line, centreX(c), centreY(r)) * GROWTH + widen);
            }
    }
    const double axisStep = cell * GROWTH + widen;
    const double diagonalStep = cell * ROOT_TWO_UP * GROWTH + widen;
    const auto at = [this](std::int64_t c, std::int64_t r) -> double& {
        return m_Bound[std::size_t(r * m_Columns + c)];
    };
    // The neighbour just swept is taken last: each cell then waits for the
    // one before it by one addition and one minimum only (the minimum of the
    // same values in any order is the same value).
    for (std::int64_t r = 0; r < m_Rows; ++r)
        for (std::int64_t c = 0; c < m_Columns; ++c) {
            double b = at(c, r);
            if (r > 0) {
                b = std::min(b, at(c, r - 1) + axisStep);
                if (c > 0)
                    b = std::min(b, at(c - 1, r - 1) + diagonalStep);
                if (c + 1 < m_Columns)
                    b = std::min(b, at(c + 1, r - 1) + diagonalStep);
            }
            if (c > 0)
                b = std::min(b, at(c - 1, r) + axisStep);
            at(c, r) = b;
        }
    for (std::int64_t r = m_Rows - 1; r >= 0; --r)
        for (std::int64_t c = m_Columns - 1; c >= 0; --c) {
            double b = at(c, r);
            if (r + 1 < m_Rows) {
                b = std::min(b, at(c, r + 1) + axisStep);
                if (c + 1 < m_Columns)
                    b = std::min(b, at(c + 1, r + 1) + diagonalStep);
                if (c > 0)
                    b = std::min(b, at(c - 1, r + 1) + diagonalStep);
            }
            if (c + 1 < m_Columns)
                b = std::min(b, at(c + 1, r) + axisStep);
            at(c, r) = b;
        }
    // From here on the bound holds each cell's list radius: U + h + 2E,
    // grown.
    for (double& bound : m_Bound)
        bound = (bound + halfDiagonal + 2 * allowance) * GROWTH + widen;
    // The band the sampled points need; beyond it the cells list nothing
    // (infinity). Speed only: every list is complete.
    std::vector<double> needed;
    const std::uint32_t step = std::max<std::uint32_t>(1, sample.numPoints / SAMPLED_POINTS);
    for (std::uint32_t i = 0; i < sample.numPoints; i += step) {
        const double u = (sample.x[i] - m_X0) * m_PerCell;
        const double v = (sample.y[i] - m_Y0) * m_PerCell;
        if (u >= 0 && v >= 0 && u < double(m_Columns) && v < double(m_Rows))
            needed.push_back(at(std::int64_t(u), std::int64_t(v)));
    }
    double listedBand = NARROWEST_BAND_CELLS * cell;
    if (!needed.empty()) {
        const auto at95 = needed.begin() + std::ptrdiff_t(needed.size() * 95 / 100);
        std::nth_element(needed.begin(), at95, needed.end());
        listedBand = std::clamp(*at95, listedBand, band);
    }
    for (double& bound : m_Bound)
        if (!(bound <= listedBand))
            bound = INF;

    // Each line into the cells whose widened boxes its box comes within
    // their radius of, with its key: a lower bound on (D - E)^2 for any
    // point of the cell, D the distance from the point to the line's box.
    struct S_Listed
    {
        std::uint32_t cell;
        std::uint32_t line;
        double key;
    };
    // Lines in runs on the parts, each run's entries in its own list: the
    // order of the entries does not matter, as each cell's list is sorted
    // below.
    parts = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(1, treed.size() / LEAST_LINES_PER_PART));
    std::vector<std::vector<S_Listed>> listedInRun(parts);
    inRuns(parts, treed.size(), [&](std::size_t run, std::size_t firstLine, std::size_t endLine) {
        std::vector<S_Listed>& listed = listedInRun[run];
        for (std::size_t t = firstLine; t < endLine; ++t) {
            const std::uint32_t k = treed[t];
            const ProfileLine& line = lines[k];
            const double lowX = std::min(line.first.x(), line.second.x());
            const double highX = std::max(line.first.x(), line.second.x());
            const double lowY = std::min(line.first.y(), line.second.y());
            const double highY = std::max(line.first.y(), line.second.y());
            const std::int64_t c0 = std::max<std::int64_t>(column(lowX - listedBand) - 1, 0);
            const std::int64_t c1 = std::min(column(highX + listedBand) + 1, m_Columns - 1);
            const std::int64_t r0 = std::max<std::int64_t>(row(lowY - listedBand) - 1, 0);
            const std::int64_t r1 = std::min(row(highY + listedBand) + 1, m_Rows - 1);
            for (std::int64_t r = r0; r <= r1; ++r) {
                const double cellLowY = m_Y0 + double(r) * cell - widen;
                const double cellHighY = m_Y0 + double(r + 1) * cell + widen;
                const double gapY = std::max({0.0, cellLowY - highY, lowY - cellHighY});
                for (std::int64_t c = c0; c <= c1; ++c) {
                    const double radius = at(c, r);
                    if (!(radius < INF))
                        continue;
                    const double cellLowX = m_X0 + double(c) * cell - widen;
                    const double cellHighX = m_X0 + double(c + 1) * cell + widen;
                    const double gapX = std::max({0.0, cellLowX - highX, lowX - cellHighX});
                    const double squared = gapX * gapX + gapY * gapY;
                    if (squared <= radius * radius) {
                        const double clear = std::sqrt(squared) / GROWTH - widen - allowance;
                        const double key = clear > 0 ? clear * clear / GROWTH : 0.0;
                        listed.push_back(S_Listed{std::uint32_t(r * m_Columns + c), k, key});
                    }
                }
            }
        }
    });

    // Per cell its count, padded to whole pairs; long lists left out. In
    // each list the nearest boxes first, so that a search stops early.
    std::vector<std::uint32_t> counts(cells, 0);
    for (const std::vector<S_Listed>& listed : listedInRun)
        for (const S_Listed& entry : listed)
            ++counts[entry.cell];
    m_CellStart.assign(cells + 1, 0);
    for (std::size_t c = 0; c < cells; ++c) {
        if (counts[c] > MOST_LISTED)
            counts[c] = 0;
        m_CellStart[c + 1] = m_CellStart[c] + ((counts[c] + 1) & ~1u);
    }
    const std::uint32_t numLines = std::uint32_t(lines.size());
    m_NoTerms = numLines;
    m_Entries.assign(m_CellStart.back(), S_Entry{m_NoTerms, std::numeric_limits<float>::infinity()});
    std::vector<std::uint32_t> fill(m_CellStart.begin(), m_CellStart.end() - 1);
    for (const std::vector<S_Listed>& listed : listedInRun)
        for (const S_Listed& entry : listed)
            if (counts[entry.cell] != 0) {
                const std::uint32_t i = fill[entry.cell]++;
                m_Entries[i] = S_Entry{entry.line, keyBelow(entry.key)};
            }
    // Each cell's list sorted by key and line: the same lists whatever
    // order the runs gave the entries in.
    inRuns(parts, cells, [&](std::size_t, std::size_t firstCell, std::size_t endCell) {
        std::vector<std::pair<double, std::uint32_t>> order;
        for (std::size_t c = firstCell; c < endCell; ++c) {
            const std::uint32_t begin = m_CellStart[c], end = begin + counts[c];
            if (end - begin < 2)
                continue;
            order.clear();
            for (std::uint32_t i = begin; i < end; ++i)
                order.emplace_back(m_Entries[i].key, m_Entries[i].line);
            std::sort(order.begin(), order.end());
            for (std::uint32_t i = begin; i < end; ++i) {
                m_Entries[i] = S_Entry{order[i - begin].second, float(order[i - begin].first)};
            }
        }
    });

    const double nan = quietNaN();
    m_Terms.assign(numLines + 1, S_Terms{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan});
    for (std::uint32_t k : treed) {
        const ProfileLine& line = lines[k];
        m_Terms[k] = S_Terms{line.first.x(),
                             line.first.y(),
                             line.second.x(),
                             line.second.y(),
                             line.second.x() - line.first.x(),
                             line.second.y() - line.first.y(),
                             lineCache[k].normalX,
                             lineCache[k].normalY,
                             lineCache[k].offset,
                             0.0};
    }
}

std::size_t C_SegmentCells::cellOf(const Eigen::Vector2d& x) const
{
    const double u = (x.x() - m_X0) * m_PerCell;
    const double v = (x.y() - m_Y0) * m_PerCell;
    if (m_Empty || !(u >= 0 && v >= 0 && u < double(m_Columns) && v < double(m_Rows)))
        return NO_CELL;
    return std::size_t(std::int64_t(v) * m_Columns + std::int64_t(u));
}

bool C_SegmentCells::search(const Eigen::Vector2d& x, double& bestMagnitude, std::uint32_t& bestLine) const
{
    if (m_Empty)
        return false;
    const std::size_t cell = cellOf(x);
    if (cell == NO_CELL)
        return false;
    const std::uint32_t begin = m_CellStart[cell];
    const std::uint32_t end = m_CellStart[cell + 1];
    if (begin == end)
        return false; // beyond the band, or too long a list
#if defined(__SSE2__)
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
    for (std::uint32_t i = begin; i < end; i += 2) {
        if (bestMagnitude < double(m_Entries[i].key))
            break; // no line from here on can give as small a value
        const double* a = &m_Terms[m_Entries[i].line].px;
        const double* b = &m_Terms[m_Entries[i + 1].line].px;
        // Both lines' pairs of terms, regrouped into one term per lane.
        const auto low = [a, b](int at) { return C_TwoLanes{_mm_unpacklo_pd(_mm_load_pd(a + at), _mm_load_pd(b + at))}; };
        const auto high = [a, b](int at) {
            return C_TwoLanes{_mm_unpackhi_pd(_mm_load_pd(a + at), _mm_load_pd(b + at))};
        };
        double magnitudes[2];
        segmentMagnitude(segmentTerms(X - low(0), Y - high(0), X - low(2), Y - high(2), low(4), high(4), low(6),
                                      high(6), low(8), X, Y))
            .store(magnitudes);
        if (magnitudes[0] <= bestMagnitude || magnitudes[1] <= bestMagnitude) {
            offerLine(magnitudes[0], m_Entries[i].line, bestMagnitude, bestLine);
            offerLine(magnitudes[1], m_Entries[i + 1].line, bestMagnitude, bestLine);
        }
    }
#else
    for (std::uint32_t i = begin; i < end; ++i) {
        if (bestMagnitude < double(m_Entries[i].key))
            break;
        const S_Terms& t = m_Terms[m_Entries[i].line];
        offerLine(segmentMagnitude(segmentTerms(x.x() - t.px, x.y() - t.py, x.x() - t.qx, x.y() - t.qy, t.dx, t.dy,
                                                t.normalX, t.normalY, t.offset, x.x(), x.y())),
                  m_Entries[i].line, bestMagnitude, bestLine);
    }
#endif
    return true;
}

} // namespace railmeas

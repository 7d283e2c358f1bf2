#include "distancecalculatorgeometry.h"

#include "diagnostics.h"

#include <algorithm>
#include <bit>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double LARGEST = std::numeric_limits<double>::max();

// condition ? a : b without a branch: which case of the segment search holds
// changes unpredictably from one segment and one point to the next.
inline double select(bool condition, double a, double b)
{
    const std::uint64_t mask = std::uint64_t(0) - std::uint64_t(condition);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

inline double squaredDistance(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// Signed squared distances of x from the segments [begin, begin + count) of
// a prepared reference, into values; exactly what segmentSignedSquaredDistance
// gives segment by segment. The line equations and the ends' distances from
// the centre come from the tables, each point's offset from x serves both of
// its segments, and the case is picked without branching: which case holds
// changes unpredictably from one segment and one point to the next.
inline void segmentValues(const Eigen::Vector2d* points, const C_ReferenceTables& tables, std::int64_t begin,
                          std::int64_t count, const Eigen::Vector2d& x, double xFromCentre, double* values)
{
    const S_LineEquation* lines = tables.lines() + begin;
    const double* centreDistances = tables.centreDistances() + begin;
    points += begin;
    double offsetPX = x.x() - points[0].x();
    double offsetPY = x.y() - points[0].y();
    double squaredP = offsetPX * offsetPX + offsetPY * offsetPY;
    bool outsideP = xFromCentre >= centreDistances[0];
    for (std::int64_t i = 0; i < count; ++i) {
        const Eigen::Vector2d& p = points[i];
        const Eigen::Vector2d& q = points[i + 1];
        const double dx = q.x() - p.x();
        const double dy = q.y() - p.y();
        const double offsetQX = x.x() - q.x();
        const double offsetQY = x.y() - q.y();
        const double alongP = dx * offsetPX + dy * offsetPY;
        const double alongQ = dx * offsetQX + dy * offsetQY;
        const double squaredQ = offsetQX * offsetQX + offsetQY * offsetQY;
        const bool outsideQ = xFromCentre >= centreDistances[i + 1];
        const double s = lines[i].normalX * x.x() + lines[i].normalY * x.y() + lines[i].offset;

        const double inner = s * std::fabs(s);
        const double atP = select(outsideP, squaredP, -squaredP);
        const double atQ = select(outsideQ, squaredQ, -squaredQ);
        const double atEnd = select(alongP <= 0, atP, select(alongP > 0 && alongQ >= 0, atQ, NaN));
        values[i] = select(alongP > 0 && alongQ < 0, inner, atEnd);

        offsetPX = offsetQX;
        offsetPY = offsetQY;
        squaredP = squaredQ;
        outsideP = outsideQ;
    }
}

// Keeps the segment value of smallest magnitude over the segments
// [begin, end): the first one on ties, never a NaN, nothing of magnitude
// LARGEST or more. Values are made in small blocks and the smallest magnitude
// of a block is found before its position, so that no comparison waits for
// the previous segment's.
inline void searchSegments(const Eigen::Vector2d* points, const C_ReferenceTables& tables, std::int64_t begin,
                           std::int64_t end, const Eigen::Vector2d& x, double xFromCentre, double& best,
                           double& bestMagnitude)
{
    constexpr std::int64_t BLOCK = 16;
    double values[BLOCK];
    for (std::int64_t blockBegin = begin; blockBegin < end; blockBegin += BLOCK) {
        const std::int64_t count = std::min(BLOCK, end - blockBegin);
        segmentValues(points, tables, blockBegin, count, x, xFromCentre, values);
        double smallest = bestMagnitude;
        for (std::int64_t k = 0; k < count; ++k)
            smallest = std::min(smallest, std::fabs(values[k])); // a NaN never replaces smallest
        if (smallest < bestMagnitude) {
            std::int64_t k = 0;
            while (std::fabs(values[k]) != smallest)
                ++k;
            best = values[k];
            bestMagnitude = smallest;
        }
    }
}

} // namespace

S_LineEquation lineEquation(const Eigen::Vector2d& p, const Eigen::Vector2d& q)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    const double normalX = dy / length;
    const double normalY = -dx / length;
    return S_LineEquation{normalX, normalY, -(normalX * q.x() + normalY * q.y())};
}

double segmentSignedSquaredDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const S_LineEquation& line,
                                    const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double alongP = dx * (x.x() - p.x()) + dy * (x.y() - p.y());
    const double alongQ = dx * (x.x() - q.x()) + dy * (x.y() - q.y());
    if (alongP > 0 && alongQ < 0) {
        const double s = line.normalX * x.x() + line.normalY * x.y() + line.offset;
        return s * std::fabs(s);
    }
    // Nearest at an end. With a NaN involved neither rule holds and the
    // segment yields no value: taking the other end by default would give a
    // finite distance to a segment that does not exist.
    const Eigen::Vector2d* end;
    if (alongP <= 0)
        end = &p;
    else if (alongP > 0 && alongQ >= 0)
        end = &q;
    else
        return NaN;
    const double squared = squaredDistance(x, *end);
    const bool outside = squaredDistance(x, lmsCenter) >= squaredDistance(*end, lmsCenter);
    return outside ? squared : -squared;
}

void C_ReferenceTables::prepare(const S_ProfileView& reference, const Eigen::Vector2d& lmsCenter)
{
    m_LmsCenter = lmsCenter;
    const std::size_t n = reference.numPoints;
    m_Lines.resize(n < 2 ? 0 : n - 1);
    m_CentreDistances.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i)
        m_Lines[i] = lineEquation(reference.points[i], reference.points[i + 1]);
    for (std::size_t i = 0; i < n; ++i)
        m_CentreDistances[i] = squaredDistance(reference.points[i], lmsCenter);
}

double windowDistance(const S_WindowSearch& search, const S_ProfileView& reference, const C_ReferenceTables& tables,
                      const Eigen::Vector2d& x)
{
    if (reference.numPoints < 2)
        return NaN; // no segment at all
    const std::int64_t segments = std::int64_t(reference.numPoints) - 1;
    const std::int64_t length = std::min<std::int64_t>(search.window, segments);
    // A true modulo: a start still negative after the caller's wrap would
    // otherwise index before the reference.
    std::int64_t first = search.startIndex;
    if (first < 0 || first >= segments) {
        first %= segments;
        if (first < 0)
            first += segments;
    }
    const std::int64_t last = std::min(first + length, segments);
    const std::int64_t wrapped = length - (last - first);

    const double xFromCentre = squaredDistance(x, tables.lmsCenter());
    double best = LARGEST;
    double bestMagnitude = LARGEST;
    searchSegments(reference.points, tables, first, last, x, xFromCentre, best, bestMagnitude);
    searchSegments(reference.points, tables, 0, wrapped, x, xFromCentre, best, bestMagnitude);
    return bestMagnitude < LARGEST ? signedRoot(best) : NaN;
}

double windowDistance(const S_WindowSearch& search, const S_ProfileView& reference, const Eigen::Vector2d& x,
                      const Eigen::Vector2d& lmsCenter)
{
    C_ReferenceTables tables;
    tables.prepare(reference, lmsCenter);
    return windowDistance(search, reference, tables, x);
}

std::uint32_t nearestPointIndex(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    std::uint32_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < reference.numPoints; ++i) {
        const double squared = (reference.points[i] - x).squaredNorm();
        if (squared < best) {
            best = squared;
            nearest = i;
        }
    }
    return nearest;
}

double profileDistance(const S_ProfileView& reference, const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter)
{
    const S_WindowSearch everySegment{0, std::int32_t(reference.numPoints), 0};
    return windowDistance(everySegment, reference, x, lmsCenter);
}

int sideOfNearestPoint(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    REQUIRE(reference.numPoints > 0);
    const Eigen::Vector2d& nearest = reference.points[nearestPointIndex(reference, x)];
    return x.squaredNorm() - nearest.squaredNorm() >= 0 ? 1 : -1;
}

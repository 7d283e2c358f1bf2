#include "distancecalculatorwindow.h"

#include "distancecalculatorsegment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace railmeas {

namespace {

const double LARGEST = std::numeric_limits<double>::max();

// The terms of segment i of the tables for the point (x, y), in any lane type.
template <typename Lane>
inline S_SegmentTerms<Lane> tableTerms(const C_ReferenceTables& t, std::int64_t i, Lane x, Lane y);

template <>
inline S_SegmentTerms<double> tableTerms(const C_ReferenceTables& t, std::int64_t i, double x, double y)
{
    return segmentTerms(x - t.x()[i], y - t.y()[i], x - t.x()[i + 1], y - t.y()[i + 1], t.directionX()[i],
                        t.directionY()[i], t.normalX()[i], t.normalY()[i], t.offset()[i], x, y);
}

#if defined(__SSE2__)
// Segments i and i + 1 in the two lanes.
template <>
inline S_SegmentTerms<C_TwoLanes> tableTerms(const C_ReferenceTables& t, std::int64_t i, C_TwoLanes x, C_TwoLanes y)
{
    return segmentTerms(x - C_TwoLanes::load(t.x() + i), y - C_TwoLanes::load(t.y() + i),
                        x - C_TwoLanes::load(t.x() + i + 1), y - C_TwoLanes::load(t.y() + i + 1),
                        C_TwoLanes::load(t.directionX() + i), C_TwoLanes::load(t.directionY() + i),
                        C_TwoLanes::load(t.normalX() + i), C_TwoLanes::load(t.normalY() + i),
                        C_TwoLanes::load(t.offset() + i), x, y);
}
#endif

// The magnitudes |v| of the segment values of the segments [begin,
// begin + count) into magnitudes; returns the smallest of them and
// `smallest` (a NaN never counts). The sign is left out: it is needed only
// for the nearest segment. Two segments at a time where the processor has
// two-lane double vectors.
inline double segmentMagnitudes(const C_ReferenceTables& t, std::int64_t begin, std::int64_t count,
                                const Eigen::Vector2d& x, double* magnitudes, double smallest)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    C_TwoLanes smallestSoFar = C_TwoLanes::all(smallest);
    const C_TwoLanes X = C_TwoLanes::all(x.x());
    const C_TwoLanes Y = C_TwoLanes::all(x.y());
    for (; i + 2 <= count; i += 2) {
        const C_TwoLanes magnitude = segmentMagnitude(tableTerms(t, begin + i, X, Y));
        magnitude.store(magnitudes + i);
        smallestSoFar = smallerOf(magnitude, smallestSoFar);
    }
    smallest = std::min(smallestSoFar.lane0(), smallestSoFar.lane1());
#endif
    for (; i < count; ++i) {
        magnitudes[i] = segmentMagnitude(tableTerms(t, begin + i, x.x(), x.y()));
        smallest = std::min(smallest, magnitudes[i]); // a NaN never replaces smallest
    }
    return smallest;
}

// Finds the segment of smallest value magnitude over the segments [begin,
// end): the first one on ties, never a NaN, nothing of magnitude LARGEST or
// more. The smallest magnitude of a block is found before its position, so
// that the comparisons do not wait for each other.
inline void searchSegments(const C_ReferenceTables& t, std::int64_t begin, std::int64_t end, const Eigen::Vector2d& x,
                           std::int64_t& bestIndex, double& bestMagnitude)
{
    constexpr std::int64_t BLOCK = 16;
    double magnitudes[BLOCK];
    for (std::int64_t blockBegin = begin; blockBegin < end; blockBegin += BLOCK) {
        const std::int64_t count = std::min(BLOCK, end - blockBegin);
        const double smallest = segmentMagnitudes(t, blockBegin, count, x, magnitudes, bestMagnitude);
        if (smallest < bestMagnitude) {
            // The first position of the smallest magnitude, without a branch
            // that depends on where it is. Magnitudes are never -0 and the
            // smallest is not NaN, so equal bits mean equal values.
            const std::uint64_t wanted = std::bit_cast<std::uint64_t>(smallest);
            std::int64_t first = 0;
            for (std::int64_t k = count - 1; k >= 0; --k)
                first = std::bit_cast<std::uint64_t>(magnitudes[k]) == wanted ? k : first;
            bestIndex = blockBegin + first;
            bestMagnitude = smallest;
        }
    }
}

// The signed distance from the nearest segment i: the root of its magnitude
// with the sign of its value. A zero counts positive.
inline double signedDistanceOfNearest(const C_ReferenceTables& t, std::int64_t i, const Eigen::Vector2d& x,
                                      double xFromCentre)
{
    return signedRoot(segmentValue(tableTerms(t, i, x.x(), x.y()), xFromCentre, t.centreDistances()[i],
                                   t.centreDistances()[i + 1]));
}

#if defined(__SSE2__)
// The search of searchSegments for two points at once, one per lane, over
// the same segments [begin, end): each lane keeps its own first smallest
// magnitude and its index, so each gets exactly what its own search in
// segment order finds. The offsets of the points from reference point k + 1
// serve both segment k and segment k + 1.
inline void searchSegmentsForTwo(const C_ReferenceTables& t, std::int64_t begin, std::int64_t end, C_TwoLanes X,
                                 C_TwoLanes Y, __m128i& bestIndex, C_TwoLanes& bestMagnitude)
{
    if (begin >= end)
        return;
    const C_ReferenceTables::S_Doubled* d = t.doubled();
    __m128i index = _mm_set1_epi64x(begin);
    const __m128i one = _mm_set1_epi64x(1);
    C_TwoLanes offsetPX = X - C_TwoLanes::loadAligned(d[begin].x);
    C_TwoLanes offsetPY = Y - C_TwoLanes::loadAligned(d[begin].y);
    for (std::int64_t k = begin; k < end; ++k) {
        const C_ReferenceTables::S_Doubled& segment = d[k];
        const C_TwoLanes offsetQX = X - C_TwoLanes::loadAligned(d[k + 1].x);
        const C_TwoLanes offsetQY = Y - C_TwoLanes::loadAligned(d[k + 1].y);
        const C_TwoLanes magnitude = segmentMagnitude(segmentTerms(
            offsetPX, offsetPY, offsetQX, offsetQY, C_TwoLanes::loadAligned(segment.directionX),
            C_TwoLanes::loadAligned(segment.directionY), C_TwoLanes::loadAligned(segment.normalX),
            C_TwoLanes::loadAligned(segment.normalY), C_TwoLanes::loadAligned(segment.offset), X, Y));
        // Strictly smaller only: a NaN or a tie keeps the lane's first.
        const __m128i better = _mm_castpd_si128((magnitude < bestMagnitude).v);
        bestMagnitude = smallerOf(magnitude, bestMagnitude); // magnitude < best ? magnitude : best
        bestIndex = _mm_or_si128(_mm_and_si128(better, index), _mm_andnot_si128(better, bestIndex));
        index = _mm_add_epi64(index, one);
        offsetPX = offsetQX;
        offsetPY = offsetQY;
    }
}
#endif

// The nearest integer, ties to even (in the default rounding mode, as
// nearbyint); the conversion instruction itself where there is one.
inline std::int32_t roundToNearestEven(double value)
{
#if defined(__SSE2__)
    return std::int32_t(_mm_cvtsd_si64(_mm_set_sd(value)));
#else
    return std::int32_t(std::nearbyint(value));
#endif
}

// The segments a window search goes through: [first, last), then
// [0, wrapped). The tables must have at least one segment.
struct S_WindowSegments
{
    std::int64_t first;
    std::int64_t last;
    std::int64_t wrapped;
};

inline S_WindowSegments windowSegments(const S_WindowSearch& search, const C_ReferenceTables& tables)
{
    const std::int64_t segments = std::int64_t(tables.numPoints()) - 1;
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
    return S_WindowSegments{first, last, length - (last - first)};
}

inline double squaredFromCentre(const C_ReferenceTables& tables, const Eigen::Vector2d& x)
{
    const Eigen::Vector2d& centre = tables.lmsCenter();
    const double fromCentreX = x.x() - centre.x();
    const double fromCentreY = x.y() - centre.y();
    return fromCentreX * fromCentreX + fromCentreY * fromCentreY;
}

// The distance once the search has found the nearest segment's magnitude.
inline double distanceOfNearest(const C_ReferenceTables& tables, std::int64_t bestIndex, const Eigen::Vector2d& x,
                                double bestMagnitude)
{
    if (!(bestMagnitude < LARGEST))
        return quietNaN();
    return signedDistanceOfNearest(tables, bestIndex, x, squaredFromCentre(tables, x));
}

[[gnu::always_inline]] inline double windowDistanceOf(const S_WindowSearch& search, const C_ReferenceTables& tables,
                                                      const Eigen::Vector2d& x)
{
    if (tables.numPoints() < 2)
        return quietNaN(); // no segment at all
    const S_WindowSegments w = windowSegments(search, tables);
    std::int64_t bestIndex = 0;
    double bestMagnitude = LARGEST;
    searchSegments(tables, w.first, w.last, x, bestIndex, bestMagnitude);
    searchSegments(tables, 0, w.wrapped, x, bestIndex, bestMagnitude);
    return distanceOfNearest(tables, bestIndex, x, bestMagnitude);
}

#if defined(__SSE2__)
// windowDistanceOf for two points whose searches start at the same segment.
inline void windowDistancesOfTwo(const S_WindowSearch& search, const C_ReferenceTables& tables,
                                 const Eigen::Vector2d& x0, const Eigen::Vector2d& x1, double* distances)
{
    const S_WindowSegments w = windowSegments(search, tables);
    const C_TwoLanes X{_mm_set_pd(x1.x(), x0.x())};
    const C_TwoLanes Y{_mm_set_pd(x1.y(), x0.y())};
    __m128i bestIndex = _mm_setzero_si128();
    C_TwoLanes bestMagnitude = C_TwoLanes::all(LARGEST);
    searchSegmentsForTwo(tables, w.first, w.last, X, Y, bestIndex, bestMagnitude);
    searchSegmentsForTwo(tables, 0, w.wrapped, X, Y, bestIndex, bestMagnitude);
    distances[0] = distanceOfNearest(tables, _mm_cvtsi128_si64(bestIndex), x0, bestMagnitude.lane0());
    distances[1] = distanceOfNearest(tables, _mm_cvtsi128_si64(_mm_unpackhi_epi64(bestIndex, bestIndex)), x1,
                                     bestMagnitude.lane1());
}
#endif

} // namespace

void C_ReferenceTables::prepare(const S_ProfileView& reference, const Eigen::Vector2d& lmsCenter)
{
    m_LmsCenter = lmsCenter;
    m_NumPoints = reference.numPoints;
    const std::size_t n = reference.numPoints;
    const std::size_t segments = n < 2 ? 0 : n - 1;
    m_X.resize(n);
    m_Y.resize(n);
    m_CentreDistances.resize(n);
    m_NormalX.resize(segments);
    m_NormalY.resize(segments);
    m_Offset.resize(segments);
    m_DirectionX.resize(segments);
    m_DirectionY.resize(segments);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector2d& p = reference.points[i];
        m_X[i] = p.x();
        m_Y[i] = p.y();
        const double dx = p.x() - lmsCenter.x();
        const double dy = p.y() - lmsCenter.y();
        m_CentreDistances[i] = dx * dx + dy * dy;
    }
    for (std::size_t i = 0; i < segments; ++i) {
        const S_LineEquation line = lineEquation(reference.points[i], reference.points[i + 1]);
        m_NormalX[i] = line.normalX;
        m_NormalY[i] = line.normalY;
        m_Offset[i] = line.offset;
        m_DirectionX[i] = reference.points[i + 1].x() - reference.points[i].x();
        m_DirectionY[i] = reference.points[i + 1].y() - reference.points[i].y();
    }
    m_Doubled.assign(n, S_Doubled{});
    for (std::size_t i = 0; i < n; ++i) {
        S_Doubled& d = m_Doubled[i];
        for (int lane = 0; lane < 2; ++lane) {
            d.x[lane] = m_X[i];
            d.y[lane] = m_Y[i];
            if (i < segments) {
                d.directionX[lane] = m_DirectionX[i];
                d.directionY[lane] = m_DirectionY[i];
                d.normalX[lane] = m_NormalX[i];
                d.normalY[lane] = m_NormalY[i];
                d.offset[lane] = m_Offset[i];
            }
        }
    }
}

double windowDistance(const S_WindowSearch& search, const C_ReferenceTables& tables, const Eigen::Vector2d& x)
{
    return windowDistanceOf(search, tables, x);
}

double windowDistance(const S_WindowSearch& search, const S_ProfileView& reference, const Eigen::Vector2d& x,
                      const Eigen::Vector2d& lmsCenter)
{
    C_ReferenceTables tables;
    tables.prepare(reference, lmsCenter);
    return windowDistanceOf(search, tables, x);
}

C_WindowSearchRun::C_WindowSearchRun(const S_ProfileView& reference, const C_ReferenceTables& tables,
                                     std::int32_t window, double step)
    : m_Reference(reference), m_Tables(tables), m_Search{0, window, step}
{
}

double C_WindowSearchRun::anchorPosition(const S_ProfileView& reference, const Eigen::Vector2d& firstPoint,
                                         std::int32_t window)
{
    const std::int64_t anchor = nearestPointIndex(reference, firstPoint);
    return double(anchor - window / 2);
}

double C_WindowSearchRun::positionAfter(double position, double step, std::uint64_t steps)
{
    for (std::uint64_t k = 0; k < steps; ++k)
        position += step;
    return position;
}

void C_WindowSearchRun::continueAt(double position)
{
    m_Position = position;
    m_Anchored = true;
}

void C_WindowSearchRun::distances(const S_ProfileView& points, double* distances)
{
    std::uint32_t i = 0;
    if (!m_Anchored) {
        for (; i < points.numPoints && points.points[i].hasNaN(); ++i)
            distances[i] = quietNaN();
        if (i == points.numPoints)
            return;
        m_Position = anchorPosition(m_Reference, points.points[i], m_Search.window);
        m_Anchored = true;
    }
    const std::int32_t numReference = std::int32_t(m_Reference.numPoints);
    const auto startAt = [numReference](double position) {
        const std::int32_t start = roundToNearestEven(position);
        return start < 0 ? start + numReference : start;
    };
#if defined(__SSE2__)
    // Two points at a time while both start their windows at the same
    // segment, as the points of a long run mostly do. The positions are
    // summed up one point at a time either way.
    if (m_Tables.numPoints() >= 2) {
        for (; i + 1 < points.numPoints;) {
            const double nextPosition = m_Position + m_Search.step;
            m_Search.startIndex = startAt(m_Position);
            if (startAt(nextPosition) == m_Search.startIndex) {
                windowDistancesOfTwo(m_Search, m_Tables, points.points[i], points.points[i + 1], distances + i);
                m_Position = nextPosition + m_Search.step;
                i += 2;
            } else {
                distances[i] = windowDistanceOf(m_Search, m_Tables, points.points[i]);
                m_Position = nextPosition;
                i += 1;
            }
        }
    }
#endif
    for (; i < points.numPoints; ++i) {
        m_Search.startIndex = startAt(m_Position);
        distances[i] = windowDistanceOf(m_Search, m_Tables, points.points[i]);
        m_Position += m_Search.step;
    }
}

void windowSearchDistances(const S_ProfileView& reference, const C_ReferenceTables& tables,
                           const S_ProfileView& points, double* distances, std::int32_t window, double step)
{
    C_WindowSearchRun(reference, tables, window, step).distances(points, distances);
}

double profileDistance(const S_ProfileView& reference, const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter)
{
    const S_WindowSearch everySegment{0, std::int32_t(reference.numPoints), 0};
    return windowDistance(everySegment, reference, x, lmsCenter);
}

} // namespace railmeas

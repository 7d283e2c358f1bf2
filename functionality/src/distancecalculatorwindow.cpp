#include "distancecalculatorwindow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double LARGEST = std::numeric_limits<double>::max();

// The signed squared distance of x from segment i of the tables, exactly as
// segmentSignedSquaredDistance computes it.
inline double segmentValue(const C_ReferenceTables& t, std::int64_t i, const Eigen::Vector2d& x, double xFromCentre)
{
    const double dx = t.x()[i + 1] - t.x()[i];
    const double dy = t.y()[i + 1] - t.y()[i];
    const double offsetPX = x.x() - t.x()[i];
    const double offsetPY = x.y() - t.y()[i];
    const double offsetQX = x.x() - t.x()[i + 1];
    const double offsetQY = x.y() - t.y()[i + 1];
    const double alongP = dx * offsetPX + dy * offsetPY;
    const double alongQ = dx * offsetQX + dy * offsetQY;
    if (alongP > 0 && alongQ < 0) {
        const double s = t.normalX()[i] * x.x() + t.normalY()[i] * x.y() + t.offset()[i];
        return s * std::fabs(s);
    }
    if (alongP <= 0) {
        const double squared = offsetPX * offsetPX + offsetPY * offsetPY;
        return xFromCentre >= t.centreDistances()[i] ? squared : -squared;
    }
    if (alongP > 0 && alongQ >= 0) {
        const double squared = offsetQX * offsetQX + offsetQY * offsetQY;
        return xFromCentre >= t.centreDistances()[i + 1] ? squared : -squared;
    }
    return NaN; // a NaN point: the segment yields no value
}

#if defined(__SSE2__)
// The magnitudes |v| of the segment values of two lanes, from the terms
// segmentValue compares and returns: the same IEEE operations on each lane
// (s * s has the magnitude of s * |s|), and the case picked by masks, since
// which case holds changes unpredictably from segment to segment.
inline __m128d laneMagnitudes(__m128d alongP, __m128d alongQ, __m128d s, __m128d squaredP, __m128d squaredQ)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d inner = _mm_mul_pd(s, s);
    // The comparisons are false for NaN, so a NaN segment has no case.
    const __m128d pAhead = _mm_cmpgt_pd(alongP, zero);
    const __m128d isInner = _mm_and_pd(pAhead, _mm_cmplt_pd(alongQ, zero));
    const __m128d isP = _mm_cmple_pd(alongP, zero);
    const __m128d isQ = _mm_and_pd(pAhead, _mm_cmpge_pd(alongQ, zero));
    const __m128d anyCase = _mm_or_pd(_mm_or_pd(isInner, isP), isQ);
    return _mm_or_pd(_mm_or_pd(_mm_and_pd(isInner, inner), _mm_and_pd(isP, squaredP)),
                     _mm_or_pd(_mm_and_pd(isQ, squaredQ), _mm_andnot_pd(anyCase, _mm_set1_pd(NaN))));
}
#endif

// The magnitudes |v| of the segment values of the segments [begin,
// begin + count) into magnitudes; returns the smallest of them and
// `smallest` (a NaN never counts). The sign is left out: it is needed only
// for the nearest segment, and the magnitude alone needs neither the ends'
// distances from the centre nor their comparison. Two segments at a time
// where the processor has two-lane double vectors (laneMagnitudes).
inline double segmentMagnitudes(const C_ReferenceTables& t, std::int64_t begin, std::int64_t count,
                                const Eigen::Vector2d& x, double xFromCentre, double* magnitudes, double smallest)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    __m128d smallestSoFar = _mm_set1_pd(smallest);
    const __m128d X = _mm_set1_pd(x.x());
    const __m128d Y = _mm_set1_pd(x.y());
    for (; i + 2 <= count; i += 2) {
        const std::int64_t k = begin + i;
        const __m128d px = _mm_loadu_pd(t.x() + k);
        const __m128d py = _mm_loadu_pd(t.y() + k);
        const __m128d qx = _mm_loadu_pd(t.x() + k + 1);
        const __m128d qy = _mm_loadu_pd(t.y() + k + 1);
        const __m128d dx = _mm_loadu_pd(t.directionX() + k);
        const __m128d dy = _mm_loadu_pd(t.directionY() + k);
        const __m128d offsetPX = _mm_sub_pd(X, px);
        const __m128d offsetPY = _mm_sub_pd(Y, py);
        const __m128d offsetQX = _mm_sub_pd(X, qx);
        const __m128d offsetQY = _mm_sub_pd(Y, qy);
        const __m128d alongP = _mm_add_pd(_mm_mul_pd(dx, offsetPX), _mm_mul_pd(dy, offsetPY));
        const __m128d alongQ = _mm_add_pd(_mm_mul_pd(dx, offsetQX), _mm_mul_pd(dy, offsetQY));
        const __m128d squaredP = _mm_add_pd(_mm_mul_pd(offsetPX, offsetPX), _mm_mul_pd(offsetPY, offsetPY));
        const __m128d squaredQ = _mm_add_pd(_mm_mul_pd(offsetQX, offsetQX), _mm_mul_pd(offsetQY, offsetQY));
        const __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(t.normalX() + k), X),
                                                _mm_mul_pd(_mm_loadu_pd(t.normalY() + k), Y)),
                                     _mm_loadu_pd(t.offset() + k));
        const __m128d magnitude = laneMagnitudes(alongP, alongQ, s, squaredP, squaredQ);
        _mm_storeu_pd(magnitudes + i, magnitude);
        // minpd gives its second operand when the first is NaN.
        smallestSoFar = _mm_min_pd(magnitude, smallestSoFar);
    }
    smallest = std::min(_mm_cvtsd_f64(smallestSoFar), _mm_cvtsd_f64(_mm_unpackhi_pd(smallestSoFar, smallestSoFar)));
#endif
    for (; i < count; ++i) {
        magnitudes[i] = std::fabs(segmentValue(t, begin + i, x, xFromCentre));
        smallest = std::min(smallest, magnitudes[i]); // a NaN never replaces smallest
    }
    return smallest;
}

// Finds the segment of smallest value magnitude over the segments [begin,
// end): the first one on ties, never a NaN, nothing of magnitude LARGEST or
// more. The smallest magnitude of a block is found before its position, so
// that the comparisons do not wait for each other.
inline void searchSegments(const C_ReferenceTables& t, std::int64_t begin, std::int64_t end, const Eigen::Vector2d& x,
                           double xFromCentre, std::int64_t& bestIndex, double& bestMagnitude)
{
    constexpr std::int64_t BLOCK = 16;
    double magnitudes[BLOCK];
    for (std::int64_t blockBegin = begin; blockBegin < end; blockBegin += BLOCK) {
        const std::int64_t count = std::min(BLOCK, end - blockBegin);
        const double smallest = segmentMagnitudes(t, blockBegin, count, x, xFromCentre, magnitudes, bestMagnitude);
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

// The signed distance from the nearest segment i, whose value has the
// magnitude found by the search: the sign of segmentValue, decided without
// branching (which case holds for the nearest segment, and its side, change
// unpredictably from point to point). A zero counts positive.
inline double signedDistanceOfNearest(const C_ReferenceTables& t, std::int64_t i, const Eigen::Vector2d& x,
                                      double xFromCentre, double magnitude)
{
    const double dx = t.x()[i + 1] - t.x()[i];
    const double dy = t.y()[i + 1] - t.y()[i];
    const double alongP = dx * (x.x() - t.x()[i]) + dy * (x.y() - t.y()[i]);
    const double alongQ = dx * (x.x() - t.x()[i + 1]) + dy * (x.y() - t.y()[i + 1]);
    const double s = t.normalX()[i] * x.x() + t.normalY()[i] * x.y() + t.offset()[i];
    const bool inner = (alongP > 0) & (alongQ < 0);
    const bool atP = alongP <= 0;
    const bool insideP = !(xFromCentre >= t.centreDistances()[i]);
    const bool insideQ = !(xFromCentre >= t.centreDistances()[i + 1]);
    const bool negative = (inner & (s < 0)) | (!inner & atP & insideP) | (!inner & !atP & insideQ);
    const std::uint64_t sign = std::uint64_t(negative & (magnitude > 0)) << 63;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(std::sqrt(magnitude)) | sign);
}

#if defined(__SSE2__)
// The search of searchSegments for two points at once, one per lane, over
// the same segments [begin, end): each lane keeps its own first smallest
// magnitude and its index, so each gets exactly what its own search in
// segment order finds. The offsets of the points from reference point k + 1
// serve both segment k and segment k + 1.
inline void searchSegmentsForTwo(const C_ReferenceTables& t, std::int64_t begin, std::int64_t end, __m128d X,
                                 __m128d Y, __m128i& bestIndex, __m128d& bestMagnitude)
{
    if (begin >= end)
        return;
    const C_ReferenceTables::S_Doubled* d = t.doubled();
    __m128i index = _mm_set1_epi64x(begin);
    const __m128i one = _mm_set1_epi64x(1);
    __m128d offsetPX = _mm_sub_pd(X, _mm_load_pd(d[begin].x));
    __m128d offsetPY = _mm_sub_pd(Y, _mm_load_pd(d[begin].y));
    __m128d squaredP = _mm_add_pd(_mm_mul_pd(offsetPX, offsetPX), _mm_mul_pd(offsetPY, offsetPY));
    for (std::int64_t k = begin; k < end; ++k) {
        const C_ReferenceTables::S_Doubled& segment = d[k];
        const __m128d offsetQX = _mm_sub_pd(X, _mm_load_pd(d[k + 1].x));
        const __m128d offsetQY = _mm_sub_pd(Y, _mm_load_pd(d[k + 1].y));
        const __m128d squaredQ = _mm_add_pd(_mm_mul_pd(offsetQX, offsetQX), _mm_mul_pd(offsetQY, offsetQY));
        const __m128d dx = _mm_load_pd(segment.directionX);
        const __m128d dy = _mm_load_pd(segment.directionY);
        const __m128d alongP = _mm_add_pd(_mm_mul_pd(dx, offsetPX), _mm_mul_pd(dy, offsetPY));
        const __m128d alongQ = _mm_add_pd(_mm_mul_pd(dx, offsetQX), _mm_mul_pd(dy, offsetQY));
        const __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_load_pd(segment.normalX), X),
                                                _mm_mul_pd(_mm_load_pd(segment.normalY), Y)),
                                     _mm_load_pd(segment.offset));
        const __m128d magnitude = laneMagnitudes(alongP, alongQ, s, squaredP, squaredQ);
        // Strictly smaller only: a NaN or a tie keeps the lane's first.
        const __m128i better = _mm_castpd_si128(_mm_cmplt_pd(magnitude, bestMagnitude));
        bestMagnitude = _mm_min_pd(magnitude, bestMagnitude); // magnitude < best ? magnitude : best
        bestIndex = _mm_or_si128(_mm_and_si128(better, index), _mm_andnot_si128(better, bestIndex));
        index = _mm_add_epi64(index, one);
        offsetPX = offsetQX;
        offsetPY = offsetQY;
        squaredP = squaredQ;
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
        return NaN;
    return signedDistanceOfNearest(tables, bestIndex, x, squaredFromCentre(tables, x), bestMagnitude);
}

[[gnu::always_inline]] inline double windowDistanceOf(const S_WindowSearch& search, const C_ReferenceTables& tables,
                               const Eigen::Vector2d& x)
{
    if (tables.numPoints() < 2)
        return NaN; // no segment at all
    const S_WindowSegments w = windowSegments(search, tables);
    const double xFromCentre = squaredFromCentre(tables, x);
    std::int64_t bestIndex = 0;
    double bestMagnitude = LARGEST;
    searchSegments(tables, w.first, w.last, x, xFromCentre, bestIndex, bestMagnitude);
    searchSegments(tables, 0, w.wrapped, x, xFromCentre, bestIndex, bestMagnitude);
    if (!(bestMagnitude < LARGEST))
        return NaN;
    return signedDistanceOfNearest(tables, bestIndex, x, xFromCentre, bestMagnitude);
}

#if defined(__SSE2__)
// windowDistanceOf for two points whose searches start at the same segment.
inline void windowDistancesOfTwo(const S_WindowSearch& search, const C_ReferenceTables& tables,
                                 const Eigen::Vector2d& x0, const Eigen::Vector2d& x1, double* distances)
{
    const S_WindowSegments w = windowSegments(search, tables);
    const __m128d X = _mm_set_pd(x1.x(), x0.x());
    const __m128d Y = _mm_set_pd(x1.y(), x0.y());
    __m128i bestIndex = _mm_setzero_si128();
    __m128d bestMagnitude = _mm_set1_pd(LARGEST);
    searchSegmentsForTwo(tables, w.first, w.last, X, Y, bestIndex, bestMagnitude);
    searchSegmentsForTwo(tables, 0, w.wrapped, X, Y, bestIndex, bestMagnitude);
    distances[0] = distanceOfNearest(tables, _mm_cvtsi128_si64(bestIndex), x0, _mm_cvtsd_f64(bestMagnitude));
    distances[1] = distanceOfNearest(tables, _mm_cvtsi128_si64(_mm_unpackhi_epi64(bestIndex, bestIndex)), x1,
                                     _mm_cvtsd_f64(_mm_unpackhi_pd(bestMagnitude, bestMagnitude)));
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

void C_WindowSearchRun::distances(const S_ProfileView& points, double* distances)
{
    std::uint32_t i = 0;
    if (!m_Anchored) {
        for (; i < points.numPoints && points.points[i].hasNaN(); ++i)
            distances[i] = NaN;
        if (i == points.numPoints)
            return;
        const std::int64_t anchor = nearestPointIndex(m_Reference, points.points[i]);
        m_Position = double(anchor - m_Search.window / 2);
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

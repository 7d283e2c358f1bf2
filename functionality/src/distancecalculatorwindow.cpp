#include "distancecalculatorwindow.h"

#include <algorithm>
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

// The values of the segments [begin, begin + count) into values; returns the
// smallest of their magnitudes and `smallest` (a NaN never counts). Two
// segments at a time where the processor has two-lane double vectors: the
// same IEEE operations on each lane, and the case picked by masks, since
// which case holds changes unpredictably from segment to segment.
inline double segmentValues(const C_ReferenceTables& t, std::int64_t begin, std::int64_t count,
                            const Eigen::Vector2d& x, double xFromCentre, double* values, double smallest)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    __m128d smallestSoFar = _mm_set1_pd(smallest);
    const __m128d X = _mm_set1_pd(x.x());
    const __m128d Y = _mm_set1_pd(x.y());
    const __m128d fromCentre = _mm_set1_pd(xFromCentre);
    const __m128d zero = _mm_setzero_pd();
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d nan = _mm_set1_pd(NaN);
    for (; i + 2 <= count; i += 2) {
        const std::int64_t k = begin + i;
        const __m128d px = _mm_loadu_pd(t.x() + k);
        const __m128d py = _mm_loadu_pd(t.y() + k);
        const __m128d qx = _mm_loadu_pd(t.x() + k + 1);
        const __m128d qy = _mm_loadu_pd(t.y() + k + 1);
        const __m128d dx = _mm_sub_pd(qx, px);
        const __m128d dy = _mm_sub_pd(qy, py);
        const __m128d offsetPX = _mm_sub_pd(X, px);
        const __m128d offsetPY = _mm_sub_pd(Y, py);
        const __m128d offsetQX = _mm_sub_pd(X, qx);
        const __m128d offsetQY = _mm_sub_pd(Y, qy);
        const __m128d alongP = _mm_add_pd(_mm_mul_pd(dx, offsetPX), _mm_mul_pd(dy, offsetPY));
        const __m128d alongQ = _mm_add_pd(_mm_mul_pd(dx, offsetQX), _mm_mul_pd(dy, offsetQY));
        const __m128d squaredP = _mm_add_pd(_mm_mul_pd(offsetPX, offsetPX), _mm_mul_pd(offsetPY, offsetPY));
        const __m128d squaredQ = _mm_add_pd(_mm_mul_pd(offsetQX, offsetQX), _mm_mul_pd(offsetQY, offsetQY));
        // Negated (sign bit flipped) where x is nearer to the centre than the end.
        const __m128d outsideP = _mm_cmpge_pd(fromCentre, _mm_loadu_pd(t.centreDistances() + k));
        const __m128d outsideQ = _mm_cmpge_pd(fromCentre, _mm_loadu_pd(t.centreDistances() + k + 1));
        const __m128d atP = _mm_xor_pd(squaredP, _mm_andnot_pd(outsideP, sign));
        const __m128d atQ = _mm_xor_pd(squaredQ, _mm_andnot_pd(outsideQ, sign));
        const __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(t.normalX() + k), X),
                                                _mm_mul_pd(_mm_loadu_pd(t.normalY() + k), Y)),
                                     _mm_loadu_pd(t.offset() + k));
        const __m128d inner = _mm_mul_pd(s, _mm_andnot_pd(sign, s));
        // The comparisons are false for NaN, so a NaN segment has no case.
        const __m128d pAhead = _mm_cmpgt_pd(alongP, zero);
        const __m128d isInner = _mm_and_pd(pAhead, _mm_cmplt_pd(alongQ, zero));
        const __m128d isP = _mm_cmple_pd(alongP, zero);
        const __m128d isQ = _mm_and_pd(pAhead, _mm_cmpge_pd(alongQ, zero));
        const __m128d anyCase = _mm_or_pd(_mm_or_pd(isInner, isP), isQ);
        const __m128d v = _mm_or_pd(_mm_or_pd(_mm_and_pd(isInner, inner), _mm_and_pd(isP, atP)),
                                    _mm_or_pd(_mm_and_pd(isQ, atQ), _mm_andnot_pd(anyCase, nan)));
        _mm_storeu_pd(values + i, v);
        // minpd gives its second operand when the first is NaN.
        smallestSoFar = _mm_min_pd(_mm_andnot_pd(sign, v), smallestSoFar);
    }
    smallest = std::min(_mm_cvtsd_f64(smallestSoFar), _mm_cvtsd_f64(_mm_unpackhi_pd(smallestSoFar, smallestSoFar)));
#endif
    for (; i < count; ++i) {
        values[i] = segmentValue(t, begin + i, x, xFromCentre);
        smallest = std::min(smallest, std::fabs(values[i])); // a NaN never replaces smallest
    }
    return smallest;
}

// Keeps the segment value of smallest magnitude over the segments
// [begin, end): the first one on ties, never a NaN, nothing of magnitude
// LARGEST or more. The smallest magnitude of a block is found before its
// position, so that the comparisons do not wait for each other.
inline void searchSegments(const C_ReferenceTables& t, std::int64_t begin, std::int64_t end, const Eigen::Vector2d& x,
                           double xFromCentre, double& best, double& bestMagnitude)
{
    constexpr std::int64_t BLOCK = 16;
    double values[BLOCK];
    for (std::int64_t blockBegin = begin; blockBegin < end; blockBegin += BLOCK) {
        const std::int64_t count = std::min(BLOCK, end - blockBegin);
        const double smallest = segmentValues(t, blockBegin, count, x, xFromCentre, values, bestMagnitude);
        if (smallest < bestMagnitude) {
            std::int64_t k = 0;
            while (std::fabs(values[k]) != smallest)
                ++k;
            best = values[k];
            bestMagnitude = smallest;
        }
    }
}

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

inline double windowDistanceOf(const S_WindowSearch& search, const C_ReferenceTables& tables,
                               const Eigen::Vector2d& x)
{
    if (tables.numPoints() < 2)
        return NaN; // no segment at all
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
    const std::int64_t wrapped = length - (last - first);

    const Eigen::Vector2d& centre = tables.lmsCenter();
    const double fromCentreX = x.x() - centre.x();
    const double fromCentreY = x.y() - centre.y();
    const double xFromCentre = fromCentreX * fromCentreX + fromCentreY * fromCentreY;
    double best = LARGEST;
    double bestMagnitude = LARGEST;
    searchSegments(tables, first, last, x, xFromCentre, best, bestMagnitude);
    searchSegments(tables, 0, wrapped, x, xFromCentre, best, bestMagnitude);
    return bestMagnitude < LARGEST ? signedRoot(best) : NaN;
}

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
    for (; i < points.numPoints; ++i) {
        m_Search.startIndex = roundToNearestEven(m_Position);
        if (m_Search.startIndex < 0)
            m_Search.startIndex += std::int32_t(m_Reference.numPoints);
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

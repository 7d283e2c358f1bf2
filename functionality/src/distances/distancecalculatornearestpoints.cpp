/*
 * Finds signed distances by sliding a window of segments along the reference while going through
 * the measured points in order. Each call first brings the reference into the engine's buffer and
 * prepares the tables for it, since the search reads both. The sequential call then makes one run
 * over all points; the parallel call works out where that run would stand at the start of each
 * share and lets the parts go on from there. Buffers and tables are shared by the parts and must
 * stay unchanged until they finish.
 */
#include "distancecalculatornearestpoints.h"

#include "profiles.h"

#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// How far along the reference, in reference points, one measured point of
// the whole call moves the window.
double windowStep(std::uint32_t referencePoints, std::uint32_t measuredPoints)
{
    // 1000 reference points and 4000 measured ones give 0.25, so four measured points move the
    // window by one reference point. No measured points give 0 instead of a division by zero.
    return measuredPoints == 0 ? 0.0 : double(referencePoints) / double(measuredPoints);
}

} // namespace

C_DistanceCalculator::C_DistanceCalculator(std::int32_t window, std::uint32_t capacity, std::int32_t parts)
    : m_NumParts(parts), m_Pool(1, parts, 60), m_Precision(window), m_ReferenceCapacity(capacity),
      m_MeasuredCapacity(capacity)
{
    // The pool has rejected parts < 1 by now.
    m_Parts.reserve(std::size_t(m_NumParts));
    for (std::int32_t i = 0; i < m_NumParts; ++i)
        m_Parts.push_back(std::make_unique<DistanceCalcPart>());
    // With capacity 0 both pointers stay null, which delete[] accepts.
    if (capacity != 0) {
        m_Reference = new Eigen::Vector2d[capacity];
        m_Measured = new Eigen::Vector2d[capacity];
    }
}

C_DistanceCalculator::~C_DistanceCalculator()
{
    m_Parts.clear();
    delete[] m_Reference;
    delete[] m_Measured;
}

void C_DistanceCalculator::calcDistances(const S_ProfileArrays& reference, const S_ProfileArrays& measured,
                                         double* distances, S_DistanceExtremes& extremes,
                                         const Eigen::Vector2d& lmsCenter)
{
    const S_ProfileView ref = toProfileView(reference, m_Reference, m_ReferenceCapacity);
    const S_ProfileView prf = toProfileView(measured, m_Measured, m_MeasuredCapacity);
    // Must follow the conversion above, because the tables are made from the view, and precede the
    // search, which gets lmsCenter only through them.
    m_ReferenceTables.prepare(ref, lmsCenter);
    windowSearchDistances(ref, m_ReferenceTables, prf, distances, m_Precision, windowStep(ref.numPoints, prf.numPoints));
    extremes = extremesOfDistances(prf, distances).extremes();
}

void C_DistanceCalculator::calcDistancesParallel(const S_ProfileArrays& reference, const S_ProfileArrays& measured,
                                                 double* distances, S_DistanceExtremes& extremes,
                                                 const Eigen::Vector2d& lmsCenter)
{
    const S_ProfileView ref = toProfileView(reference, m_Reference, m_ReferenceCapacity);
    reserveProfileBuffer(measured, m_Measured, m_MeasuredCapacity); // the parts copy their shares
    // Taken from the point count of the whole call, not of a share, so that every part moves its
    // window at the same pace as a single run.
    const double step = windowStep(ref.numPoints, measured.numPoints);
    m_ReferenceTables.prepare(ref, lmsCenter);
    // The one run over all points is anchored at the first finite point;
    // the parts after it go on from the positions that run reaches at their
    // first points (the shares come in order).
    std::uint32_t firstFinite = 0;
    // When every point has a NaN coordinate this ends at numPoints, and no part gets a start
    // position.
    while (firstFinite < measured.numPoints &&
           (std::isnan(measured.x[firstFinite]) || std::isnan(measured.y[firstFinite])))
        ++firstFinite;
    double position = 0;
    std::uint32_t positionAt = firstFinite;
    if (firstFinite < measured.numPoints)
        position = C_WindowSearchRun::anchorPosition(
            ref, Eigen::Vector2d(measured.x[firstFinite], measured.y[firstFinite]), m_Precision);
    computeOnPool(m_Pool, m_Parts, measured, m_Measured, distances, extremes,
                  [&](DistanceCalcPart& part, const S_PartShare& share, double* shareDistances) {
                      // The share's x pointer lies within measured.x, so the difference is the
                      // index of its first point in the whole call.
                      const std::uint32_t first = std::uint32_t(share.source.x - measured.x);
                      std::optional<double> start;
                      // With the first finite point at 3 and shares starting at 0, 100 and 200,
                      // the first share anchors itself, the second starts 97 steps after the
                      // anchor and the third 100 steps further. Position and positionAt carry over
                      // between these calls, which is why the shares must come in order.
                      if (firstFinite < first && first < measured.numPoints) {
                          position = C_WindowSearchRun::positionAfter(position, step, first - positionAt);
                          positionAt = first;
                          start = position;
                      }
                      part.prepare(ref, m_ReferenceTables, share, shareDistances, m_Precision, step, start);
                  });
}

void C_DistanceCalculator::calcDistancesFromCenter(const Eigen::Vector2d& lmsCenter, const S_ProfileArrays& measured,
                                                   double* distances, S_DistanceExtremes& extremes)
{
    const S_ProfileView prf = toProfileView(measured, m_Measured, m_MeasuredCapacity);
    // No sign is given here, and a NaN coordinate makes the distance NaN.
    for (std::uint32_t i = 0; i < prf.numPoints; ++i)
        distances[i] = (lmsCenter - prf.points[i]).norm();
    extremes = extremesOfDistances(prf, distances).extremes();
}

void C_DistanceCalculator::DistanceCalcPart::prepare(const S_ProfileView& reference, const C_ReferenceTables& tables,
                                                     const S_PartShare& share, double* distances,
                                                     std::int32_t window, double step,
                                                     std::optional<double> startPosition)
{
    m_Reference = reference;
    // Only the address is kept, so the tables must outlive the run and not be prepared again
    // during it.
    m_Tables = &tables;
    m_Share = share;
    m_Distances = distances;
    m_Window = window;
    m_Step = step;
    m_StartPosition = startPosition;
    m_Extremes = C_ExtremesTracker();
}

void C_DistanceCalculator::DistanceCalcPart::run()
{
    m_Failure.guard([this] {
        m_Extremes = C_ExtremesTracker();
        // One search object serves all pieces of the share, so the window position carries over
        // from piece to piece.
        C_WindowSearchRun search(m_Reference, *m_Tables, m_Window, m_Step);
        if (m_StartPosition)
            search.continueAt(*m_StartPosition);
        double* distances = m_Distances;
        for (std::uint32_t i = 0; i < numPieces(m_Share); ++i) {
            const S_ProfileView points = copyShare(piece(m_Share, i));
            search.distances(points, distances);
            m_Extremes.merge(extremesOfDistances(points, distances));
            // Moves the output on by the piece just done, keeping distances in step with the
            // points.
            distances += points.numPoints;
        }
    });
}

} // namespace railmeas

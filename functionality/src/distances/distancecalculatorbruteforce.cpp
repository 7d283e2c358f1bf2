/*
 * Finds the distance of each measured point from the nearest of all reference lines, either on the
 * calling thread or split into parts on a thread pool. Both ways refresh a shared cache of line
 * equations and then run the same loop, bruteForceDistances. The point buffer, cache and parts
 * persist between calls, so calls on one object must not overlap.
 */
#include "distancecalculatorbruteforce.h"

#include "diagnostics.h"
#include "quietnan.h"
#include "profiles.h"

#include <Poco/Exception.h>

#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// The distances of points from the nearest of the lines, and their extremes
// keyed by the signed squared distance.
C_ExtremesTracker bruteForceDistances(const ProfileLines& lines, const S_LineEquation* lineCache,
                                      const S_ProfileView& points, double* distances,
                                      const Eigen::Vector2d& lmsCenter)
{
    C_ExtremesTracker extremes;
    for (std::uint32_t i = 0; i < points.numPoints; ++i) {
        const Eigen::Vector2d& x = points.points[i];
        double best;
        std::uint32_t line;
        // The search yields a signed squared distance, and the root is taken only for the winner.
        // A point with no usable line gets NaN and is not offered to the extremes.
        if (nearestOfAllLines(lines, lineCache, x, lmsCenter, best, line)) {
            distances[i] = signedRoot(best);
            extremes.offer(best, x, distances[i]);
        } else {
            distances[i] = quietNaN();
        }
    }
    return extremes;
}

} // namespace

// Zero parts are accepted and still allow calcDistances, while calcDistancesParallel refuses them.
// The part objects are created once here and prepared again for each parallel call.
C_DistanceCalculatorBruteForce::C_DistanceCalculatorBruteForce(std::uint32_t capacity, std::int32_t parts)
    : m_PointsCapacity(capacity), m_NumParts(parts), m_Pool(2, MAX_THREADS, 60)
{
    RAILMEAS_REQUIRE(parts >= 0);
    if (capacity != 0)
        m_Points = new Eigen::Vector2d[capacity];
    m_Parts.reserve(std::size_t(parts));
    for (std::int32_t i = 0; i < parts; ++i)
        m_Parts.push_back(std::make_unique<BruteForceDistanceCalcPart>());
}

C_DistanceCalculatorBruteForce::~C_DistanceCalculatorBruteForce()
{
    m_Parts.clear();
    delete[] m_Points;
}

void C_DistanceCalculatorBruteForce::refreshLineCache(const ProfileLines& lines)
{
    // m_NumCachedLines is the size of the array, not the number of lines in use. After 10 lines, a
    // call with 6 rewrites the first 6 entries and keeps the array, while a call with 12 replaces
    // it.
    if (std::size_t(m_NumCachedLines) < lines.size()) {
        // The count drops to 0 along with the array, so if the allocation throws, the next call
        // with lines allocates again instead of writing through a null pointer.
        m_LineCache.reset();
        m_NumCachedLines = 0;
        m_LineCache = std::make_unique<S_LineEquation[]>(lines.size());
        m_NumCachedLines = std::int32_t(lines.size());
    }
    // Recomputed on every call, even when the number of lines is unchanged, since the points may
    // have moved.
    for (std::size_t k = 0; k < lines.size(); ++k)
        m_LineCache[k] = lineEquation(lines[k].first, lines[k].second);
}

void C_DistanceCalculatorBruteForce::calcDistances(const ProfileLines& lines, const S_ProfileArrays& measured,
                                                   double* distances, S_DistanceExtremes& extremes,
                                                   const Eigen::Vector2d& lmsCenter)
{
    const S_ProfileView prf = toProfileView(measured, m_Points, m_PointsCapacity);
    refreshLineCache(lines);
    extremes = bruteForceDistances(lines, m_LineCache.get(), prf, distances, lmsCenter).extremes();
}

void C_DistanceCalculatorBruteForce::calcDistancesParallel(const ProfileLines& lines, const S_ProfileArrays& measured,
                                                           double* distances, S_DistanceExtremes& extremes,
                                                           const Eigen::Vector2d& lmsCenter)
{
    RAILMEAS_REQUIRE(m_NumParts > 0);
    if (m_NumParts > m_Pool.capacity()) {
        // Decided before anything starts: whether the pool would run out of
        // threads depends on how fast the first parts finish.
        markNoDistances(distances, measured.numPoints, extremes);
        throw Poco::NoThreadAvailableException("more brute-force parts than pool threads");
    }
    reserveProfileBuffer(measured, m_Points, m_PointsCapacity); // the parts copy their shares
    // Must finish before any part starts, because the parts read this one cache at the same time
    // without locking.
    refreshLineCache(lines);
    computeOnPool(m_Pool, m_Parts, measured, m_Points, distances, extremes,
                  [&](BruteForceDistanceCalcPart& part, const S_PartShare& share, double* shareDistances) {
                      // The part keeps the addresses of the lines and the cache, so neither may
                      // change or go away while it runs.
                      part.prepare(lines, share, shareDistances, m_LineCache.get(), lmsCenter);
                  });
}

void C_DistanceCalculatorBruteForce::BruteForceDistanceCalcPart::prepare(const ProfileLines& lines,
                                                                        const S_PartShare& share,
                                                                        double* distances,
                                                                        const S_LineEquation* lineCache,
                                                                        const Eigen::Vector2d& lmsCenter)
{
    m_Lines = &lines;
    m_Share = share;
    m_Distances = distances;
    m_LineCache = lineCache;
    m_LmsCenter = lmsCenter;
    // Parts are reused, so without this a run that fails would leave the extremes of an earlier
    // call in place.
    m_Extremes = C_ExtremesTracker();
}

void C_DistanceCalculatorBruteForce::BruteForceDistanceCalcPart::run()
{
    // Copying the share and computing both happen inside the guard, so an exception from either
    // goes through m_Failure and not straight out of run(). m_Extremes is assigned only once the
    // whole share is done and otherwise stays empty.
    m_Failure.guard([this] {
        m_Extremes = bruteForceDistances(*m_Lines, m_LineCache, copyShare(m_Share), m_Distances, m_LmsCenter);
    });
}

} // namespace railmeas

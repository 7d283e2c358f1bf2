#pragma once
// What both distance engines need to spread a computation over the parts of
// a thread pool: the cutting of the measured points into ranges, the
// tracking and merging of extremes, and carrying a part's failure back to
// the calling thread.

#include "distancecalculatorgeometry.h"

#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <cassert>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace railmeas {

// The consecutive range of measured points that one part computes.
struct S_PartRange
{
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Part 0 gets numPoints / numParts points and the remainder, every other part
// numPoints / numParts. numParts must be at least 1.
S_PartRange partRange(std::uint32_t numPoints, std::int32_t numParts, std::int32_t part);

// Running smallest and largest of a sequence of keyed points: the first point
// with the smallest key and the first with the largest. A NaN key never
// counts. Merging the trackers of consecutive ranges in order gives what one
// tracker over the whole sequence gives.
class C_ExtremesTracker
{
public:
    void offer(double key, const Eigen::Vector2d& point, double distance)
    {
        if (std::isnan(key))
            return;
        if (m_Empty || key < m_MinKey) {
            m_MinKey = key;
            m_Extremes.min = S_PointDistance{point.x(), point.y(), distance};
        }
        if (m_Empty || key > m_MaxKey) {
            m_MaxKey = key;
            m_Extremes.max = S_PointDistance{point.x(), point.y(), distance};
        }
        m_Empty = false;
    }
    // later must cover points after those of this tracker.
    void merge(const C_ExtremesTracker& later);
    const S_DistanceExtremes& extremes() const { return m_Extremes; }

private:
    bool m_Empty = true;
    double m_MinKey = 0;
    double m_MaxKey = 0;
    S_DistanceExtremes m_Extremes;
};

// A part's share of the caller's measured arrays and the place in the
// engine's point buffer where its points go. The engine makes the buffer
// large enough on the calling thread (reserveProfileBuffer); each part copies
// its own share (copyShare), so that the copy of a long profile is spread
// over the parts as well.
struct S_PartShare
{
    S_ProfileArrays source;
    Eigen::Vector2d* buffer = nullptr;
};

S_PartShare partShare(const S_ProfileArrays& profile, const S_PartRange& range, Eigen::Vector2d* buffer);
// The share's points in the buffer, as toProfileView makes them.
S_ProfileView copyShare(const S_PartShare& share);
// The share cut into consecutive pieces of at most PIECE_POINTS points, so
// that a part works on each piece while it is still in the processor's cache.
constexpr std::uint32_t PIECE_POINTS = 4096;
std::uint32_t numPieces(const S_PartShare& share);
S_PartShare piece(const S_PartShare& share, std::uint32_t index);
// Grows buffer as toProfileView does when it is too small for the profile.
void reserveProfileBuffer(const S_ProfileArrays& profile, Eigen::Vector2d*& buffer, std::uint32_t& capacity);

// Extremes of finished distances: keyed by the distance itself.
C_ExtremesTracker extremesOfDistances(const S_ProfileView& measured, const double* distances);

// Runs a part's work and keeps what it throws. Pool threads swallow an
// exception that leaves a runnable, so a part must catch it itself for the
// caller to learn of it.
class C_PartFailure
{
public:
    template <typename Work>
    void guard(Work&& work) noexcept
    {
        m_Error = nullptr;
        try {
            work();
        } catch (...) {
            m_Error = std::current_exception();
        }
    }
    const std::exception_ptr& error() const { return m_Error; }

private:
    std::exception_ptr m_Error;
};

// Starts the parts on the pool in order and waits for all of them. When a
// start fails (no thread available, no thread could be created), the parts
// already started are still joined before the start's error is rethrown;
// afterwards the first error a part caught is rethrown. Part must have
// failure() returning its C_PartFailure.
template <typename Part>
void runPartsOnPool(Poco::ThreadPool& pool, const std::vector<std::unique_ptr<Part>>& parts)
{
    std::exception_ptr startError;
    for (const std::unique_ptr<Part>& part : parts) {
        try {
            pool.start(*part);
        } catch (...) {
            startError = std::current_exception();
            break;
        }
    }
    pool.joinAll();
    if (startError)
        std::rethrow_exception(startError);
    for (const std::unique_ptr<Part>& part : parts)
        if (part->failure().error())
            std::rethrow_exception(part->failure().error());
}

// What a failed computation leaves behind: NaN for every distance of the
// call and NaN extremes, so that no partial result passes for a real one.
void markNoDistances(double* distances, std::uint32_t numPoints, S_DistanceExtremes& extremes);

// runPartsOnPool; when it throws, every distance of the call and the
// extremes are NaN before the error goes on.
template <typename Part>
void runPartsOrMarkNoDistances(Poco::ThreadPool& pool, const std::vector<std::unique_ptr<Part>>& parts,
                               double* distances, std::uint32_t numPoints, S_DistanceExtremes& extremes)
{
    try {
        runPartsOnPool(pool, parts);
    } catch (...) {
        markNoDistances(distances, numPoints, extremes);
        throw;
    }
}

// The whole parallel computation of an engine: cuts the measured points into
// the parts' ranges, has prepare(part, share, distances of the share) fill
// each part in, runs them on the pool and merges their extremes in part
// order. The engine's point buffer must hold measured.numPoints points. On
// failure every distance and the extremes are NaN and the error is rethrown.
// Part must have extremes() returning its C_ExtremesTracker.
template <typename Part, typename Prepare>
void computeOnPool(Poco::ThreadPool& pool, const std::vector<std::unique_ptr<Part>>& parts,
                   const S_ProfileArrays& measured, Eigen::Vector2d* buffer, double* distances,
                   S_DistanceExtremes& extremes, const Prepare& prepare)
{
    const S_ProfileView prf{buffer, measured.numPoints};
    const std::int32_t numParts = std::int32_t(parts.size());
    Eigen::Vector2d* points = prf.points;
    for (std::int32_t i = 0; i < numParts; ++i) {
        const S_PartRange range = partRange(prf.numPoints, numParts, i);
        prepare(*parts[std::size_t(i)], partShare(measured, range, prf.points), distances + range.first);
        points += range.count;
    }
    assert(points == &prf.points[prf.numPoints]);
    (void)points;

    runPartsOrMarkNoDistances(pool, parts, distances, prf.numPoints, extremes);
    // Each part found the first smallest and largest of its own range; merged
    // in range order they are those of the whole sequence.
    C_ExtremesTracker merged;
    for (const std::unique_ptr<Part>& part : parts)
        merged.merge(part->extremes());
    extremes = merged.extremes();
}

} // namespace railmeas

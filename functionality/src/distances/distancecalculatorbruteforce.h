#pragma once
// Brute-force distance engine: every measured point against every segment of
// the reference. Meant for short references (the front class uses it below
// 32 reference points).
//
// Thread safety: one engine serves one caller at a time; its buffers, cache
// and parts are reused from call to call. calcDistancesParallel spreads the
// points over the engine's own pool and returns only when all its parts have
// finished.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorparts.h"

#include <Poco/ThreadPool.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace railmeas {

class C_DistanceCalculatorBruteForce
{
public:
    // The pool runs at most this many parts at a time.
    static constexpr int MAX_THREADS = 16;

    class BruteForceDistanceCalcPart;

    // capacity: measured points the point buffer is first made for (0: none
    // until first use); parts: how many parts calcDistancesParallel cuts
    // the points into (at least 1 for it, at most MAX_THREADS).
    C_DistanceCalculatorBruteForce(std::uint32_t capacity, std::int32_t parts);
    ~C_DistanceCalculatorBruteForce();
    C_DistanceCalculatorBruteForce(const C_DistanceCalculatorBruteForce&) = delete;
    C_DistanceCalculatorBruteForce& operator=(const C_DistanceCalculatorBruteForce&) = delete;

    // One signed distance per measured point into distances (measured.numPoints
    // doubles, owned by the caller): NaN for a point with a NaN coordinate or
    // when there are no lines.
    void calcDistances(const ProfileLines& lines, const S_ProfileArrays& measured, double* distances,
                       S_DistanceExtremes& extremes, const Eigen::Vector2d& lmsCenter);

    // The same on the pool; the results do not depend on the number of parts.
    // With more parts than MAX_THREADS, or when a part cannot be started or
    // fails, it throws after every started part has finished, and leaves NaN
    // distances and extremes for the call.
    void calcDistancesParallel(const ProfileLines& lines, const S_ProfileArrays& measured, double* distances,
                               S_DistanceExtremes& extremes, const Eigen::Vector2d& lmsCenter);

private:
    void refreshLineCache(const ProfileLines& lines);

    std::int32_t m_NumCachedLines = 0;
    std::unique_ptr<S_LineEquation[]> m_LineCache;
    std::uint32_t m_PointsCapacity;
    Eigen::Vector2d* m_Points = nullptr; // new[], as toProfileView replaces it
    std::int32_t m_NumParts;
    Poco::ThreadPool m_Pool;
    std::vector<std::unique_ptr<BruteForceDistanceCalcPart>> m_Parts;
};

// One share of a parallel brute-force computation. The engine fills it in
// on the calling thread before each start; run writes only its share's range
// of the engine's point buffer and of the distances, and its own extremes.
// Each part on cache lines of its own: the parts write their records while
// the others run.
class alignas(64) C_DistanceCalculatorBruteForce::BruteForceDistanceCalcPart : public Poco::Runnable
{
public:
    void prepare(const ProfileLines& lines, const S_PartShare& share, double* distances,
                 const S_LineEquation* lineCache, const Eigen::Vector2d& lmsCenter);
    void run() override;

    // Keyed by the signed squared distance, as the sequential computation
    // compares them, so that merging gives exactly its extremes.
    const C_ExtremesTracker& extremes() const { return m_Extremes; }
    const C_PartFailure& failure() const { return m_Failure; }

private:
    const ProfileLines* m_Lines = nullptr;
    S_PartShare m_Share; // copied into the engine's buffer by run
    double* m_Distances = nullptr;
    const S_LineEquation* m_LineCache = nullptr;
    C_ExtremesTracker m_Extremes;
    Eigen::Vector2d m_LmsCenter = Eigen::Vector2d::Zero();
    C_PartFailure m_Failure;
};

} // namespace railmeas

#pragma once
// Nearest-points distance engine, for long references: it assumes that the
// measured points run along the reference in the same order, and searches
// for each point only a window of reference segments around the position
// where that order puts it.
//
// Thread safety: one engine serves one caller at a time; its buffers and
// parts are reused from call to call. calcDistancesParallel spreads the
// points over the engine's own pool (one thread per part) and returns only
// when all its parts have finished.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorparts.h"
#include "distancecalculatorwindow.h"

#include <Poco/ThreadPool.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace railmeas {

class C_DistanceCalculator
{
public:
    class DistanceCalcPart;

    // window: reference segments searched per point; capacity: points both
    // buffers are first made for (0: none until first use); parts: how many
    // parts calcDistancesParallel cuts the points into. The pool rejects
    // parts < 1 (Poco assertion).
    C_DistanceCalculator(std::int32_t window, std::uint32_t capacity, std::int32_t parts);
    ~C_DistanceCalculator();
    C_DistanceCalculator(const C_DistanceCalculator&) = delete;
    C_DistanceCalculator& operator=(const C_DistanceCalculator&) = delete;

    // One signed distance per measured point into distances (measured.numPoints
    // doubles, owned by the caller). NaN for points with a NaN coordinate, for
    // points whose whole window touches NaN reference points, and for every
    // point when the reference has fewer than two points.
    void calcDistances(const S_ProfileArrays& reference, const S_ProfileArrays& measured, double* distances,
                       S_DistanceExtremes& extremes, const Eigen::Vector2d& lmsCenter);

    // The same on the pool, with the same distances whatever the number of
    // parts: the window is anchored once, at the first finite point of all,
    // and each part goes on from where one run over all points would stand
    // at its first point. When a part cannot be
    // started or fails, it throws after every started part has finished and
    // leaves NaN distances and extremes for the call.
    void calcDistancesParallel(const S_ProfileArrays& reference, const S_ProfileArrays& measured, double* distances,
                               S_DistanceExtremes& extremes, const Eigen::Vector2d& lmsCenter);

    // Plain (unsigned) distance of every measured point from lmsCenter: the
    // answer when there is no reference.
    void calcDistancesFromCenter(const Eigen::Vector2d& lmsCenter, const S_ProfileArrays& measured,
                                 double* distances, S_DistanceExtremes& extremes);

private:
    std::int32_t m_NumParts;
    Poco::ThreadPool m_Pool;
    std::vector<std::unique_ptr<DistanceCalcPart>> m_Parts;
    std::int32_t m_Precision;
    C_ReferenceTables m_ReferenceTables; // of the reference of the running call
    std::uint32_t m_ReferenceCapacity;
    Eigen::Vector2d* m_Reference = nullptr; // new[], as toProfileView replaces it
    std::uint32_t m_MeasuredCapacity;
    Eigen::Vector2d* m_Measured = nullptr;
};

// One share of a parallel nearest-points computation. The engine fills it in
// on the calling thread before each start; run writes only its share's range
// of the engine's point buffer and of the distances, and its own extremes.
// Each part on cache lines of its own: the parts write their records while
// the others run.
class alignas(64) C_DistanceCalculator::DistanceCalcPart : public Poco::Runnable
{
public:
    // startPosition: where the run over all points stands at the share's
    // first point; none when the run is anchored in the share (or never).
    void prepare(const S_ProfileView& reference, const C_ReferenceTables& tables, const S_PartShare& share,
                 double* distances, std::int32_t window, double step, std::optional<double> startPosition);
    void run() override;

    const C_ExtremesTracker& extremes() const { return m_Extremes; }
    const C_PartFailure& failure() const { return m_Failure; }

private:
    S_ProfileView m_Reference;
    const C_ReferenceTables* m_Tables = nullptr; // line equations and centre distances, with lmsCenter
    S_PartShare m_Share; // copied into the engine's buffer by run
    double* m_Distances = nullptr;
    std::int32_t m_Window = 0;
    double m_Step = 0;
    std::optional<double> m_StartPosition;
    C_ExtremesTracker m_Extremes;
    C_PartFailure m_Failure;
};

} // namespace railmeas

#pragma once
// Exact distance engine: for every measured point the nearest reference
// segment found through a bounding-box tree over the segments, giving bit
// for bit what the brute-force engine gives (the same segment value, the
// first of equally near segments in line order, NaN for points with a NaN
// coordinate or when there are no lines), at any reference length and in
// any order of the measured points.
//
// Thread safety: one engine serves one caller at a time; its tree, cache
// and parts are reused from call to call. calcDistancesParallel cuts the
// points into chunks that the parts take one after the other from the
// engine's pool (one thread per part), so a slow core holds up only its
// current chunk; it returns when all parts have finished.

#include "distancecalculatorgeometry.h"
#include "distancecalculatorparts.h"
#include "distancecalculatorsegmenttree.h"

#include <Poco/ThreadPool.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace railmeas {

class C_DistanceCalculatorExact
{
public:
    class ExactDistanceCalcPart;

    // parts: how many parts calcDistancesParallel runs at once (at least 1;
    // the pool has a thread for each).
    explicit C_DistanceCalculatorExact(std::int32_t parts);
    ~C_DistanceCalculatorExact();
    C_DistanceCalculatorExact(const C_DistanceCalculatorExact&) = delete;
    C_DistanceCalculatorExact& operator=(const C_DistanceCalculatorExact&) = delete;

    // One signed distance per measured point into distances (measured.numPoints
    // doubles, owned by the caller), and the extremes, as the brute-force
    // engine gives them for the same lines.
    void calcDistances(const ProfileLines& lines, const S_ProfileArrays& measured, double* distances,
                       S_DistanceExtremes& extremes, const Eigen::Vector2d& lmsCenter);

    // The same on the pool; the results do not depend on the number of
    // parts or chunks. When a part cannot be started or fails, it throws
    // after every started part has finished and leaves NaN distances and
    // extremes for the call.
    void calcDistancesParallel(const ProfileLines& lines, const S_ProfileArrays& measured, double* distances,
                               S_DistanceExtremes& extremes, const Eigen::Vector2d& lmsCenter);

    // Points per chunk of a parallel call; 0 (the default) chooses some 16
    // chunks per part, between 256 and 16384 points each.
    void setChunkPoints(std::uint32_t points) { m_ChunkPoints = points; }

    // What the parts of one call share: the tree, the points, where their
    // distances go and the extremes of every chunk, merged in chunk order.
    struct S_Call
    {
        const C_SegmentTree* tree = nullptr;
        S_ProfileArrays measured;
        double* distances = nullptr;
        Eigen::Vector2d lmsCenter = Eigen::Vector2d::Zero();
        std::uint32_t chunkPoints = 1;
        std::uint32_t numChunks = 0;
        std::atomic<std::uint32_t> nextChunk{0};
        std::vector<C_ExtremesTracker> chunkExtremes;
    };

private:
    void prepare(const ProfileLines& lines, const S_ProfileArrays& measured, const Eigen::Vector2d& lmsCenter,
                 std::size_t parts);

    std::vector<S_LineEquation> m_LineCache;
    // Scratch of a call over points in no order, visited cell by cell.
    std::vector<std::uint32_t> m_Order;
    std::vector<std::uint32_t> m_Counts;
    std::vector<double> m_Sorted;
    C_SegmentTree m_Tree;
    std::uint32_t m_ChunkPoints = 0;
    S_Call m_Call;
    Poco::ThreadPool m_Pool;
    std::vector<std::unique_ptr<ExactDistanceCalcPart>> m_Parts;
};

// One part of a parallel exact computation: takes chunks of the call until
// none is left. Each part on cache lines of its own.
class alignas(64) C_DistanceCalculatorExact::ExactDistanceCalcPart : public Poco::Runnable
{
public:
    void prepare(S_Call& call) { m_Call = &call; }
    void run() override;
    const C_PartFailure& failure() const { return m_Failure; }

private:
    S_Call* m_Call = nullptr;
    C_PartFailure m_Failure;
};

} // namespace railmeas

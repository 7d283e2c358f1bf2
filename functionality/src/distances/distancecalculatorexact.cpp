#include "distancecalculatorexact.h"

#include "diagnostics.h"
#include "quietnan.h"

#include <algorithm>

namespace railmeas {

namespace {

// The distances of the points [first, first + count) of measured, and their
// extremes keyed by the signed squared distance as brute force keys them.
C_ExtremesTracker exactDistances(const C_SegmentTree& tree, const S_ProfileArrays& measured, std::uint32_t first,
                                 std::uint32_t count, double* distances, const Eigen::Vector2d& lmsCenter)
{
    C_ExtremesTracker extremes;
    C_SegmentTree::S_SearchState state;
    for (std::uint32_t i = first; i < first + count; ++i) {
        const Eigen::Vector2d x(measured.x[i], measured.y[i]);
        double signedSquare;
        if (tree.nearest(x, lmsCenter, state, signedSquare)) {
            distances[i] = signedRoot(signedSquare);
            extremes.offer(signedSquare, x, distances[i]);
        } else {
            distances[i] = quietNaN();
        }
    }
    return extremes;
}

std::uint32_t automaticChunkPoints(std::uint32_t numPoints, std::size_t parts)
{
    const std::uint64_t wanted = (std::uint64_t(numPoints) + 16 * parts - 1) / (16 * parts);
    return std::uint32_t(std::clamp<std::uint64_t>(wanted, 256, 16384));
}

} // namespace

C_DistanceCalculatorExact::C_DistanceCalculatorExact(std::int32_t parts) : m_Pool(1, parts, 60)
{
    // The pool has rejected parts < 1 by now.
    m_Parts.reserve(std::size_t(parts));
    for (std::int32_t i = 0; i < parts; ++i)
        m_Parts.push_back(std::make_unique<ExactDistanceCalcPart>());
}

C_DistanceCalculatorExact::~C_DistanceCalculatorExact() = default;

void C_DistanceCalculatorExact::prepare(const ProfileLines& lines, const S_ProfileArrays& measured,
                                        const Eigen::Vector2d& lmsCenter)
{
    m_LineCache.resize(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k)
        m_LineCache[k] = lineEquation(lines[k].first, lines[k].second);
    m_Tree.build(lines, m_LineCache.data(), measured);
    m_Call.tree = &m_Tree;
    m_Call.lmsCenter = lmsCenter;
}

void C_DistanceCalculatorExact::calcDistances(const ProfileLines& lines, const S_ProfileArrays& measured,
                                              double* distances, S_DistanceExtremes& extremes,
                                              const Eigen::Vector2d& lmsCenter)
{
    prepare(lines, measured, lmsCenter);
    extremes = exactDistances(m_Tree, measured, 0, measured.numPoints, distances, lmsCenter).extremes();
}

void C_DistanceCalculatorExact::calcDistancesParallel(const ProfileLines& lines, const S_ProfileArrays& measured,
                                                      double* distances, S_DistanceExtremes& extremes,
                                                      const Eigen::Vector2d& lmsCenter)
{
    prepare(lines, measured, lmsCenter);
    S_Call& call = m_Call;
    call.measured = measured;
    call.distances = distances;
    call.chunkPoints = m_ChunkPoints != 0 ? m_ChunkPoints : automaticChunkPoints(measured.numPoints, m_Parts.size());
    call.numChunks = std::uint32_t((std::uint64_t(measured.numPoints) + call.chunkPoints - 1) / call.chunkPoints);
    call.nextChunk.store(0, std::memory_order_relaxed);
    call.chunkExtremes.assign(call.numChunks, C_ExtremesTracker());
    for (const std::unique_ptr<ExactDistanceCalcPart>& part : m_Parts)
        part->prepare(call);
    runPartsOrMarkNoDistances(m_Pool, m_Parts, distances, measured.numPoints, extremes);
    // Each chunk found the first smallest and largest of its own range;
    // merged in range order they are those of the whole sequence.
    C_ExtremesTracker merged;
    for (const C_ExtremesTracker& chunk : call.chunkExtremes)
        merged.merge(chunk);
    extremes = merged.extremes();
}

void C_DistanceCalculatorExact::ExactDistanceCalcPart::run()
{
    m_Failure.guard([this] {
        S_Call& call = *m_Call;
        for (;;) {
            const std::uint32_t chunk = call.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= call.numChunks)
                break;
            const std::uint32_t first = chunk * call.chunkPoints;
            const std::uint32_t count = std::min(call.chunkPoints, call.measured.numPoints - first);
            call.chunkExtremes[chunk] =
                exactDistances(*call.tree, call.measured, first, count, call.distances, call.lmsCenter);
        }
    });
}

} // namespace railmeas

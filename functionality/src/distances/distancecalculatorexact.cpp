#include "distancecalculatorexact.h"

#include "diagnostics.h"
#include "quietnan.h"

#include <algorithm>
#include <cmath>

namespace railmeas {

namespace {

// Fewer points than this are searched in their own order whatever it is.
constexpr std::uint32_t UNORDERED_LEAST_POINTS = 4096;
// Fewer points than this in a parallel call: the index is built on the
// calling thread alone (starting threads for it would cost more than the
// build saves).
constexpr std::uint32_t PARALLEL_BUILD_POINTS = 1u << 16;
// Points in no order are visited cell by cell in blocks of this many.
constexpr std::uint32_t BY_CELL_BLOCK = 1u << 18;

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

// True when most of a sample of consecutive points lie cells apart: then
// their order gives the search nothing to lean on.
bool inNoOrder(const C_SegmentCells& cells, const S_ProfileArrays& measured)
{
    if (cells.cellCount() == 0 || measured.numPoints < 2 * UNORDERED_LEAST_POINTS)
        return false;
    const double apart = 4 * cells.cellWidth();
    std::uint32_t pairs = 0, far = 0;
    const std::uint32_t step = std::max<std::uint32_t>(1, (measured.numPoints - 1) / 256);
    for (std::uint32_t i = 0; i + 1 < measured.numPoints; i += step) {
        const double dx = measured.x[i + 1] - measured.x[i];
        const double dy = measured.y[i + 1] - measured.y[i];
        if (std::isnan(dx) || std::isnan(dy))
            continue;
        ++pairs;
        if (std::fabs(dx) + std::fabs(dy) > apart)
            ++far;
    }
    return pairs > 0 && 2 * far > pairs;
}

// As exactDistances for all points, visiting them cell by cell so that the
// cells' lists and terms stay in the cache; the extremes are still taken in
// point order. The signed squares go into distances first (NaN where no line
// gives a value: a found line always gives a finite one) and become
// distances in the pass that takes the extremes.
C_ExtremesTracker exactDistancesByCell(const C_SegmentTree& tree, const S_ProfileArrays& measured, double* distances,
                                       const Eigen::Vector2d& lmsCenter, std::vector<std::uint32_t>& order,
                                       std::vector<std::uint32_t>& counts, std::vector<double>& sorted)
{
    const C_SegmentCells& cells = tree.cells();
    const std::uint32_t n = measured.numPoints;
    const std::size_t buckets = cells.cellCount() + 1; // the last for points outside
    // Block by block, so that the reordering stays within the cache.
    for (std::uint32_t first = 0; first < n; first += BY_CELL_BLOCK) {
        const std::uint32_t count = std::min(BY_CELL_BLOCK, n - first);
        counts.assign(buckets + 1, 0);
        order.resize(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t i = first + k;
            const std::size_t cell = cells.cellOf(Eigen::Vector2d(measured.x[i], measured.y[i]));
            order[k] = std::uint32_t(cell == C_SegmentCells::NO_CELL ? buckets - 1 : cell);
            ++counts[order[k] + 1];
        }
        for (std::size_t c = 1; c <= buckets; ++c)
            counts[c] += counts[c - 1];
        // order[k] held point first + k's bucket; sorted gets the points,
        // bucket by bucket, with their numbers.
        sorted.resize(3 * std::size_t(count));
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t at = counts[order[k]]++;
            sorted[3 * std::size_t(at)] = measured.x[first + k];
            sorted[3 * std::size_t(at) + 1] = measured.y[first + k];
            sorted[3 * std::size_t(at) + 2] = double(first + k);
        }
        C_SegmentTree::S_SearchState state;
        for (std::uint32_t j = 0; j < count; ++j) {
            const Eigen::Vector2d x(sorted[3 * std::size_t(j)], sorted[3 * std::size_t(j) + 1]);
            const std::uint32_t i = std::uint32_t(sorted[3 * std::size_t(j) + 2]);
            double signedSquare;
            distances[i] = tree.nearest(x, lmsCenter, state, signedSquare) ? signedSquare : quietNaN();
        }
    }
    C_ExtremesTracker extremes;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double signedSquare = distances[i];
        if (std::isnan(signedSquare))
            continue;
        distances[i] = signedRoot(signedSquare);
        extremes.offer(signedSquare, Eigen::Vector2d(measured.x[i], measured.y[i]), distances[i]);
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
                                        const Eigen::Vector2d& lmsCenter, std::size_t parts)
{
    m_LineCache.resize(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k)
        m_LineCache[k] = lineEquation(lines[k].first, lines[k].second);
    m_Tree.build(lines, m_LineCache.data(), measured, parts);
    m_Call.tree = &m_Tree;
    m_Call.lmsCenter = lmsCenter;
}

void C_DistanceCalculatorExact::calcDistances(const ProfileLines& lines, const S_ProfileArrays& measured,
                                              double* distances, S_DistanceExtremes& extremes,
                                              const Eigen::Vector2d& lmsCenter)
{
    prepare(lines, measured, lmsCenter, 1);
    if (inNoOrder(m_Tree.cells(), measured))
        extremes = exactDistancesByCell(m_Tree, measured, distances, lmsCenter, m_Order, m_Counts, m_Sorted).extremes();
    else
        extremes = exactDistances(m_Tree, measured, 0, measured.numPoints, distances, lmsCenter).extremes();
}

void C_DistanceCalculatorExact::calcDistancesParallel(const ProfileLines& lines, const S_ProfileArrays& measured,
                                                      double* distances, S_DistanceExtremes& extremes,
                                                      const Eigen::Vector2d& lmsCenter)
{
    // The index is built on as many threads as the parts will search it,
    // where the points are enough for the threads' start to be worth it.
    prepare(lines, measured, lmsCenter, measured.numPoints >= PARALLEL_BUILD_POINTS ? m_Parts.size() : 1);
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

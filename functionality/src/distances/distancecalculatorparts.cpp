/*
 * Cuts a profile into per-part ranges and then into cache-sized pieces, and reduces the distances
 * computed for them to one pair of extremes. A share carries source and buffer pointers already
 * shifted to its first point, so a piece is simply a share of a share. The buffer must be large
 * enough before shares are taken, since they point into it.
 */
#include "distancecalculatorparts.h"

#include "diagnostics.h"
#include "quietnan.h"
#include "profiles.h"

#include <algorithm>
#include <limits>

namespace railmeas {

S_PartRange partRange(std::uint32_t numPoints, std::int32_t numParts, std::int32_t part)
{
    RAILMEAS_REQUIRE(numParts > 0 && part >= 0 && part < numParts);
    const std::uint32_t base = numPoints / std::uint32_t(numParts);
    const std::uint32_t remainder = numPoints % std::uint32_t(numParts);
    // With 10 points and 4 parts, part 0 takes points 0 to 3, and part 3 starts at 2 + 3 * 2 = 8.
    if (part == 0)
        return S_PartRange{0, base + remainder};
    return S_PartRange{remainder + std::uint32_t(part) * base, base};
}

void C_ExtremesTracker::merge(const C_ExtremesTracker& later)
{
    if (later.m_Empty)
        return;
    // Strict comparison keeps the earlier point on equal keys; m_Empty is tested first because the
    // initial keys are not real ones.
    if (m_Empty || later.m_MinKey < m_MinKey) {
        m_MinKey = later.m_MinKey;
        m_Extremes.min = later.m_Extremes.min;
    }
    if (m_Empty || later.m_MaxKey > m_MaxKey) {
        m_MaxKey = later.m_MaxKey;
        m_Extremes.max = later.m_Extremes.max;
    }
    m_Empty = false;
}

C_ExtremesTracker extremesOfDistances(const S_ProfileView& measured, const double* distances)
{
    C_ExtremesTracker tracker;
    for (std::uint32_t i = 0; i < measured.numPoints; ++i)
        tracker.offer(distances[i], measured.points[i], distances[i]);
    return tracker;
}

void markNoDistances(double* distances, std::uint32_t numPoints, S_DistanceExtremes& extremes)
{
    for (std::uint32_t i = 0; i < numPoints; ++i)
        distances[i] = quietNaN();
    extremes = S_DistanceExtremes{};
}

S_PartShare partShare(const S_ProfileArrays& profile, const S_PartRange& range, Eigen::Vector2d* buffer)
{
    return S_PartShare{S_ProfileArrays{range.count, profile.x + range.first, profile.y + range.first},
                       buffer + range.first};
}

S_ProfileView copyShare(const S_PartShare& share)
{
    Eigen::Vector2d* buffer = share.buffer;
    std::uint32_t capacity = share.source.numPoints; // large enough: toProfileView keeps the buffer
    return toProfileView(share.source, buffer, capacity);
}

std::uint32_t numPieces(const S_PartShare& share)
{
    // Rounds up: 4097 points give 2 pieces, none give 0.
    return (share.source.numPoints + PIECE_POINTS - 1) / PIECE_POINTS;
}

S_PartShare piece(const S_PartShare& share, std::uint32_t index)
{
    const std::uint32_t first = index * PIECE_POINTS;
    // index must be below numPieces, or the unsigned subtraction wraps; the last piece may be
    // shorter.
    const S_PartRange range{first, std::min(PIECE_POINTS, share.source.numPoints - first)};
    return partShare(share.source, range, share.buffer);
}

void reserveProfileBuffer(const S_ProfileArrays& profile, Eigen::Vector2d*& buffer, std::uint32_t& capacity)
{
    if (capacity < profile.numPoints)
        toProfileView(profile, buffer, capacity);
}

} // namespace railmeas

#include "raycrossingindex.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace railmeas {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Angular margin around each line's extent. Directions, crossing sides and
// angles are all computed from the same difference vectors, whose rounding
// moves a direction by far less than this.
constexpr double ANGLE_MARGIN = 1e-9;
// Lines seen under a wider angle are kept aside. Up to this width a line's
// every point is at least cos(1.4) times its nearer end's distance away from
// the centre, so a crossing behind the centre can never round to one in front.
constexpr double MAX_EXTENT = 1.4;
// A line end nearer to the centre than this share of the farther end's
// distance gives no trustworthy direction.
constexpr double MIN_DISTANCE_RATIO = 1e-6;
// Distances outside this range may underflow or overflow in the crossing test.
constexpr double MIN_SAFE = 1e-150;
constexpr double MAX_SAFE = 1e150;

bool safeDistance(double r)
{
    return r >= MIN_SAFE && r <= MAX_SAFE;
}

} // namespace

int RayCrossingIndex::bucketOf(double angle) const
{
    // Monotone in the angle, so an angle inside an extent falls into one of
    // the sectors the extent was filed under.
    const double position = (angle + PI) * (static_cast<double>(m_buckets) / TWO_PI);
    if (!(position > 0.0))
        return 0;
    return std::min(m_buckets - 1, static_cast<int>(position));
}

int RayCrossingIndex::rayBucket(const Eigen::Vector2d& end) const
{
    const Eigen::Vector2d v = end - m_centre;
    if (!v.allFinite() || !safeDistance(v.norm()))
        return -1;
    return bucketOf(std::atan2(v.y(), v.x()));
}

RayCrossingIndex::RayCrossingIndex(const ProfileLines& lines, const Eigen::Vector2d& centre)
    : m_centre(centre)
    , m_lineCount(static_cast<std::uint32_t>(lines.size()))
    , m_buckets(std::max<int>(1, static_cast<int>(std::min<std::size_t>(lines.size(), 1u << 24))))
{
    // Sector ranges of every filed line: [from, to] inclusive, up to two
    // ranges when the extent runs over the direction -pi / pi.
    struct Range { std::uint32_t line; int from, to; };
    std::vector<Range> ranges;
    ranges.reserve(lines.size() + 16);
    const bool centreFinite = centre.allFinite();
    for (std::uint32_t j = 0; j < m_lineCount; ++j) {
        const Eigen::Vector2d c = lines[j].first - centre;
        const Eigen::Vector2d d = lines[j].second - centre;
        if (!centreFinite || !c.allFinite() || !d.allFinite()) {
            m_aside.push_back(j);
            continue;
        }
        const double rc = c.norm();
        const double rd = d.norm();
        const double near = std::min(rc, rd);
        const double far = std::max(rc, rd);
        const double width = std::atan2(c.x() * d.y() - c.y() * d.x(), c.dot(d));
        if (!safeDistance(near) || !safeDistance(far) || near < MIN_DISTANCE_RATIO * far
            || !(std::fabs(width) <= MAX_EXTENT)) {
            m_aside.push_back(j);
            continue;
        }
        const double angleC = std::atan2(c.y(), c.x());
        const double from = (width >= 0.0 ? angleC : angleC + width) - ANGLE_MARGIN;
        const double to = from + std::fabs(width) + 2.0 * ANGLE_MARGIN;
        if (from < -PI) {
            ranges.push_back({j, bucketOf(from + TWO_PI), m_buckets - 1});
            ranges.push_back({j, 0, bucketOf(to)});
        } else if (to > PI) {
            ranges.push_back({j, bucketOf(from), m_buckets - 1});
            ranges.push_back({j, 0, bucketOf(to - TWO_PI)});
        } else {
            ranges.push_back({j, bucketOf(from), bucketOf(to)});
        }
    }

    // Both parts of a wrapped extent may meet in one sector only when there is
    // a single sector; filing the line twice there would count it twice.
    if (m_buckets == 1) {
        std::vector<std::uint32_t> filed;
        for (const Range& r : ranges)
            filed.push_back(r.line);
        filed.erase(std::unique(filed.begin(), filed.end()), filed.end());
        m_leaves = 1;
        m_start = {0, 0, static_cast<std::uint32_t>(filed.size())};
        m_entries = std::move(filed);
        return;
    }
    while (m_leaves < static_cast<std::size_t>(m_buckets))
        m_leaves *= 2;
    // The nodes that cover the sectors [from, to] exactly, each sector once.
    auto forEachNode = [&](const Range& r, auto file) {
        std::size_t lo = m_leaves + static_cast<std::size_t>(r.from);
        std::size_t hi = m_leaves + static_cast<std::size_t>(r.to) + 1;
        for (; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1)
                file(lo++);
            if (hi & 1)
                file(--hi);
        }
    };
    m_start.assign(2 * m_leaves + 1, 0);
    for (const Range& r : ranges)
        forEachNode(r, [&](std::size_t node) { ++m_start[node + 1]; });
    for (std::size_t node = 0; node < 2 * m_leaves; ++node)
        m_start[node + 1] += m_start[node];
    m_entries.resize(m_start.back());
    std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (const Range& r : ranges)
        forEachNode(r, [&](std::size_t node) { m_entries[fill[node]++] = r.line; });
}

} // namespace railmeas

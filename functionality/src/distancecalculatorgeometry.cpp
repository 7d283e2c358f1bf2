#include "distancecalculatorgeometry.h"

#include "diagnostics.h"

#include <algorithm>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double LARGEST = std::numeric_limits<double>::max();

// The body of segmentSignedSquaredDistance. lineOf yields the segment's line
// equation; it is asked only when the foot of the perpendicular falls inside
// the segment, so that the window search can build it on demand.
template <typename LineOf>
inline double signedSquaredDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const Eigen::Vector2d& x,
                                    const Eigen::Vector2d& centre, const LineOf& lineOf)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double alongP = dx * (x.x() - p.x()) + dy * (x.y() - p.y());
    const double alongQ = dx * (x.x() - q.x()) + dy * (x.y() - q.y());
    if (alongP > 0 && alongQ < 0) {
        const S_LineEquation line = lineOf();
        const double s = line.normalX * x.x() + line.normalY * x.y() + line.offset;
        return s * std::fabs(s);
    }
    // Nearest at an end. With a NaN involved neither rule holds and the
    // segment yields no value: taking the other end by default would give a
    // finite distance to a segment that does not exist.
    const Eigen::Vector2d* end;
    if (alongP <= 0)
        end = &p;
    else if (alongP > 0 && alongQ >= 0)
        end = &q;
    else
        return NaN;
    const double squared = (x - *end).squaredNorm();
    const bool outside = (x - centre).squaredNorm() >= (*end - centre).squaredNorm();
    return outside ? squared : -squared;
}

// Keeps the segment value of smallest magnitude; the first one on ties.
struct NearestValue
{
    double best = LARGEST;
    bool found = false;

    void offer(double v)
    {
        if (std::fabs(v) < std::fabs(best)) {
            best = v;
            found = true;
        }
    }
    double distance() const { return found ? signedRoot(best) : NaN; }
};

inline void offerSegment(NearestValue& nearest, const Eigen::Vector2d* points, std::int64_t i, const Eigen::Vector2d& x,
                         const Eigen::Vector2d& centre)
{
    const Eigen::Vector2d& p = points[i];
    const Eigen::Vector2d& q = points[i + 1];
    nearest.offer(signedSquaredDistance(p, q, x, centre, [&] { return lineEquation(p, q); }));
}

} // namespace

S_LineEquation lineEquation(const Eigen::Vector2d& p, const Eigen::Vector2d& q)
{
    const double dx = q.x() - p.x();
    const double dy = q.y() - p.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    const double normalX = dy / length;
    const double normalY = -dx / length;
    return S_LineEquation{normalX, normalY, -(normalX * q.x() + normalY * q.y())};
}

double segmentSignedSquaredDistance(const Eigen::Vector2d& p, const Eigen::Vector2d& q, const S_LineEquation& line,
                                    const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter)
{
    return signedSquaredDistance(p, q, x, lmsCenter, [&] { return line; });
}

double windowDistance(const S_WindowSearch& search, const S_ProfileView& reference, const Eigen::Vector2d& x,
                      const Eigen::Vector2d& lmsCenter)
{
    if (reference.numPoints < 2)
        return NaN; // no segment at all
    const std::int64_t segments = std::int64_t(reference.numPoints) - 1;
    const std::int64_t length = std::min<std::int64_t>(search.window, segments);
    // A true modulo: a start still negative after the caller's wrap would
    // otherwise index before the reference.
    std::int64_t first = search.startIndex % segments;
    if (first < 0)
        first += segments;
    const std::int64_t last = std::min(first + length, segments);

    NearestValue nearest;
    for (std::int64_t i = first; i < last; ++i)
        offerSegment(nearest, reference.points, i, x, lmsCenter);
    const std::int64_t wrapped = length - (last - first);
    for (std::int64_t i = 0; i < wrapped; ++i)
        offerSegment(nearest, reference.points, i, x, lmsCenter);
    return nearest.distance();
}

std::uint32_t nearestPointIndex(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    std::uint32_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < reference.numPoints; ++i) {
        const double squared = (reference.points[i] - x).squaredNorm();
        if (squared < best) {
            best = squared;
            nearest = i;
        }
    }
    return nearest;
}

double profileDistance(const S_ProfileView& reference, const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter)
{
    const S_WindowSearch everySegment{0, std::int32_t(reference.numPoints), 0};
    return windowDistance(everySegment, reference, x, lmsCenter);
}

int sideOfNearestPoint(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    REQUIRE(reference.numPoints > 0);
    const Eigen::Vector2d& nearest = reference.points[nearestPointIndex(reference, x)];
    return x.squaredNorm() - nearest.squaredNorm() >= 0 ? 1 : -1;
}

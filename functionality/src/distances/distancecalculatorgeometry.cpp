/*
 * Does the scalar arithmetic behind signed point-to-segment distances, plus two plain searches
 * over points and lines. A line equation is worked out once per segment and handed back in with
 * each point, so the search loop repeats no square root for it. Comparisons run on squared values;
 * the root is left to the caller.
 */
#include "distancecalculatorgeometry.h"

#include "diagnostics.h"
#include "distancecalculatorsegment.h"

namespace railmeas {

namespace {

inline double squaredDistance(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

} // namespace

S_LineEquation lineEquation(const Eigen::Vector2d& p, const Eigen::Vector2d& q)
{
    // For P (0,1) and Q (2,1) the normal is (0,-1) and the offset 1, so the point (1,-2), to the
    // right, gives 2 + 1 = +3.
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
    const S_SegmentTerms<double> terms =
        segmentTerms(x.x() - p.x(), x.y() - p.y(), x.x() - q.x(), x.y() - q.y(), q.x() - p.x(), q.y() - p.y(),
                     line.normalX, line.normalY, line.offset, x.x(), x.y());
    return segmentValue(terms, squaredDistance(x, lmsCenter), squaredDistance(p, lmsCenter),
                        squaredDistance(q, lmsCenter));
}

bool nearestOfAllLines(const ProfileLines& lines, const S_LineEquation* lineCache, const Eigen::Vector2d& x,
                       const Eigen::Vector2d& lmsCenter, double& signedSquare, std::uint32_t& line)
{
    // Strictly smaller keeps the first of equal lines, and a NaN value fails the comparison, so it
    // never wins. When nothing is found, line stays untouched and signedSquare holds the largest
    // double.
    const double largest = std::numeric_limits<double>::max();
    double best = largest;
    double bestMagnitude = largest;
    bool found = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const double v = segmentSignedSquaredDistance(lines[k].first, lines[k].second, lineCache[k], x, lmsCenter);
        if (std::fabs(v) < bestMagnitude) {
            best = v;
            bestMagnitude = std::fabs(v);
            line = std::uint32_t(k);
            found = true;
        }
    }
    signedSquare = best;
    return found;
}

std::uint32_t nearestPointIndex(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    std::uint32_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t i = 0; i < reference.numPoints; ++i) {
        const double squared = squaredDistance(reference.points[i], x);
        if (squared < best) {
            best = squared;
            nearest = i;
        }
    }
    return nearest;
}

int sideOfNearestPoint(const S_ProfileView& reference, const Eigen::Vector2d& x)
{
    RAILMEAS_REQUIRE(reference.numPoints > 0);
    const Eigen::Vector2d& nearest = reference.points[nearestPointIndex(reference, x)];
    // Squared norms order the same way as norms. A tie counts as outside; a NaN in x fails the
    // comparison and gives -1.
    return x.squaredNorm() - nearest.squaredNorm() >= 0 ? 1 : -1;
}

} // namespace railmeas

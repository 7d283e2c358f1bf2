// Geometric primitives of the wear calculator.

#include "ppwcprimitives.h"

#include "quietnan.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace railmeas {

namespace ppwc {

// ---------------------------------------------------------------- walking

namespace {

// Signed number of places from a to b.
inline std::ptrdiff_t placesFromTo(const S_PPWCPoint* a, const S_PPWCPoint* b)
{
    // Pointer subtraction is only defined inside one array, so both ends of a range must point
    // into the same one.
    return b - a;
}

} // namespace

S_PPWCPoint* firstValidPoint(S_PPWCPoint* from, S_PPWCPoint* to, int dir)
{
    // The checks that follow do arithmetic on both pointers, so a null end has to leave here.
    // Callers can therefore pass on a null result of an earlier walk.
    if (from == nullptr || to == nullptr)
        return nullptr;
    const std::ptrdiff_t step = dir > 0 ? 1 : (dir < 0 ? -1 : 0);
    // Walk only towards to: a to behind from (or no direction) leaves from alone.
    std::ptrdiff_t remaining = placesFromTo(from, to) * step;
    // With nothing remaining, the loop is skipped and only from itself is tested by the return.
    if (step == 0 || remaining < 0)
        remaining = 0;
    S_PPWCPoint* p = from;
    // The loop tests all points but the last, and the return tests that one. From place 2 to place
    // 5 remaining is 3: places 2, 3 and 4 are tested here, place 5 below.
    while (remaining > 0 && std::isnan(p->z)) {
        p += step;
        --remaining;
    }
    return std::isnan(p->z) ? nullptr : p;
}

S_PPWCPoint* nextValidPoint(S_PPWCPoint* p, S_PPWCPoint* to, int dir, int skip)
{
    if (p == nullptr || to == nullptr || dir == 0)
        return nullptr;
    const std::ptrdiff_t step = dir > 0 ? 1 : -1;
    // The neighbour p + dir must lie within the range.
    if (placesFromTo(p, to) * step < 1)
        return nullptr;
    S_PPWCPoint* q = p;
    int steps = 0;
    for (;;) {
        // q + step cannot pass to: the neighbour was checked before the loop, and the loop ends
        // once q reaches to.
        q = firstValidPoint(q + step, to, step);
        ++steps;
        // A skip of 0 or 1 gives the next point with a value. With places 0 to 5 all filled, a
        // skip of 10 from place 0 ends on place 4. If the values run out before the count is
        // reached, the result is null, not the last point met.
        if (steps >= skip || q == nullptr || q == to || placesFromTo(q, to) == step)
            break;
    }
    return q;
}

// ---------------------------------------------------------------- searching by height

S_PPWCPoint* locateZ(double z, S_PPWCPoint** before, S_PPWCPoint* from, S_PPWCPoint* to)
{
    S_PPWCPoint* unused = nullptr;
    // below is an alias of the caller's slot, or of a dummy when the caller passed null, so the
    // code can write it without further checks. It is cleared first so that the early returns
    // leave null in it.
    S_PPWCPoint*& below = before != nullptr ? *before : unused;
    below = nullptr;
    if (from == nullptr || to == nullptr)
        return nullptr;
    // The halving needs the smaller address, and with it the lower height, at the from end.
    if (to < from)
        std::swap(from, to);

    S_PPWCPoint* lo = firstValidPoint(from, to, +1);
    if (lo == nullptr)
        return nullptr;
    // This walk ends on lo at the latest, which has a value, so hi is never null.
    S_PPWCPoint* hi = firstValidPoint(to, lo, -1);
    // Above the topmost height there is no point to return, but the top point is still handed out
    // as the one below.
    if (z > hi->z) {
        below = hi;
        return nullptr;
    }

    // Invariant: r's height is below z, hi's is at least z.
    S_PPWCPoint* r = lo;
    while (std::isnan(r->z) || z > r->z) {
        if (hi - r <= 1) {
            r = hi;
            break;
        }
        // The middle may fall in a gap, so the walk goes up to the next value and, if that is only
        // hi, back down towards r. Take heights 10, 12 and 20 at places 0, 2 and 8, and z = 15.
        // The middle is place 4, up leads to 8, down to 2, and r moves to 2. Next the middle is 5,
        // and down leads back to r: nothing lies between, so the answer is place 8.
        S_PPWCPoint* mid = r + (hi - r) / 2;
        S_PPWCPoint* m = firstValidPoint(mid, hi, +1);
        if (m == hi) {
            m = firstValidPoint(mid, r, -1);
            if (m == r) {
                r = hi;
                break;
            }
        }
        if (z < m->z)
            hi = m;
        else
            r = m;
    }
    // Walking down from r no further than lo gives null when r is lo itself.
    below = nextValidPoint(r, lo, -1, 0);
    return r;
}

S_PPWCPoint* firstPointPast(double z, S_PPWCPoint* from, S_PPWCPoint* to, bool orBefore)
{
    S_PPWCPoint* before = nullptr;
    S_PPWCPoint* r = locateZ(z, &before, from, to);
    // Take heights 10, 12 and 15. For z = 11, orBefore false gives 12 and orBefore true gives 10.
    // For z = 20, r is null and before is the 15, so false gives null and true gives 15.
    if (r != nullptr && (r->z == z || (!orBefore && z < r->z)))
        return r;
    if (orBefore && before != nullptr && z >= before->z)
        return before;
    return nullptr;
}

S_PPWCPoint* nearestPointZ(double z, S_PPWCPoint* from, S_PPWCPoint* to)
{
    S_PPWCPoint* before = nullptr;
    S_PPWCPoint* r = locateZ(z, &before, from, to);
    // Either z lies above all heights and before is the top point, or the range holds no values
    // and before is null.
    if (r == nullptr)
        return before;
    if (before != nullptr && std::fabs(r->z - z) > std::fabs(before->z - z))
        return before;
    return r;
}

S_PPWCPoint* windowPoints(double zLow, double zHigh, S_PPWCPoint** top, S_PPWCPoint* from, S_PPWCPoint* to)
{
    S_PPWCPoint* below = nullptr;
    S_PPWCPoint* p = locateZ(zLow, &below, from, to);
    S_PPWCPoint* bottom = nullptr;
    S_PPWCPoint* t = nullptr;
    if (p != nullptr || below != nullptr) {
        // The bracket opens outwards unless a height matches exactly. With heights 10, 12 and 15,
        // a window from 11 to 14 gives bottom 10 and top 15; from 12 to 14 the bottom is 12
        // itself.
        bottom = (below == nullptr || (p != nullptr && p->z == zLow)) ? p : below;
        S_PPWCPoint* below2 = nullptr;
        t = locateZ(zHigh, &below2, bottom, to);
        // No point reaches zHigh, so the topmost point with a value closes the bracket.
        if (t == nullptr)
            t = below2 != nullptr ? below2 : bottom;
        // The searches clamp to the ends of the range, so a window that misses it still yields
        // points. For heights 10 to 15 and a window from 20 to 25 both are the 15, and 20 > 15
        // rejects them.
        if (zLow > t->z || zHigh < bottom->z) {
            bottom = nullptr;
            t = nullptr;
        }
    }
    if (top != nullptr)
        *top = t;
    return bottom;
}

// ---------------------------------------------------------------- averages

S_PPWCPoint centerPoint(S_PPWCPoint& out, S_PPWCPoint* from, S_PPWCPoint* to, int dropOdd)
{
    const int dir = from < to ? +1 : -1;
    S_PPWCPoint* first = firstValidPoint(from, to, dir);
    if (first == nullptr) {
        out = S_PPWCPoint();
        return out;
    }
    // The last point is sought back towards first, so it is first at worst. The count is then at
    // least 1, and the division below is never by zero.
    S_PPWCPoint* last = firstValidPoint(to, first, -dir);
    double sumY = 0.0;
    double sumZ = 0.0;
    int64_t count = 0;
    for (S_PPWCPoint* p = first; p != nullptr; p = nextValidPoint(p, last, dir, 0)) {
        sumY += p->y;
        sumZ += p->z;
        ++count;
    }
    // Heights 1, 2 and 6 average 3 with dropOdd 0, 4 with dropOdd 1 and 1.5 with dropOdd 2. A
    // single point is kept, or nothing would be left to average.
    if (dropOdd != 0 && count % 2 == 1 && count > 1) {
        const S_PPWCPoint* dropped = dropOdd == 1 ? first : last;
        sumY -= dropped->y;
        sumZ -= dropped->z;
        --count;
    }
    out = S_PPWCPoint(sumY / static_cast<double>(count), sumZ / static_cast<double>(count));
    return out;
}

S_PPWCPoint* centerLine(S_PPWCPoint* from, S_PPWCPoint* to, S_PPWCPoint* line)
{
    if (from == nullptr || to == nullptr || from == to || line == nullptr)
        return nullptr;
    const bool reversed = to < from;
    if (reversed)
        std::swap(from, to);
    S_PPWCPoint* lo = firstValidPoint(from, to, +1);
    // A null lo makes this walk return null too, so the check below covers an empty run.
    S_PPWCPoint* hi = firstValidPoint(to, lo, -1);
    if (lo == nullptr || hi == nullptr || lo == hi)
        return nullptr;
    // The run is split at half its height, not half its number of points.
    const double mid = lo->z + (hi->z - lo->z) / 2;
    S_PPWCPoint* below = nullptr;
    S_PPWCPoint* m = locateZ(mid, &below, lo, hi);
    // With every height equal (or the half height rounding onto the lowest
    // one) no point lies below the middle to start the upper half: there is
    // no line to split the run by height.
    if (m == nullptr || below == nullptr)
        return nullptr;
    S_PPWCPoint lower;
    S_PPWCPoint upper;
    // Both halves take in below and m, and an odd count sheds the point on the far side of the
    // middle. For heights 0, 4, 6 and 10 the middle is 5: the lower half 0, 4, 6 drops 6 and gives
    // 2, the upper half 4, 6, 10 drops 4 and gives 8.
    centerPoint(lower, lo, m, 2);
    centerPoint(upper, below, hi, 1);
    line[0] = reversed ? upper : lower;
    line[1] = reversed ? lower : upper;
    return line;
}

// ---------------------------------------------------------------- lines and points

S_PPWCPoint* setLine(S_PPWCPoint* line, double y0, double z0, double y1, double z1)
{
    line[0] = S_PPWCPoint(y0, z0);
    line[1] = S_PPWCPoint(y1, z1);
    return line;
}

bool lineSinCos(const S_PPWCPoint* line, double& sin, double& cos, double& length)
{
    const double dy = line[1].y - line[0].y;
    const double dz = line[1].z - line[0].z;
    length = std::sqrt(dy * dy + dz * dz);
    if (length == 0)
        return false;
    sin = dz / length;
    cos = dy / length;
    return true;
}

double invSlope(S_PPWCPoint a, S_PPWCPoint b)
{
    // The NaN fails every range comparison, which is how straightSegment turns down a window whose
    // ends are level.
    if (a.z == b.z)
        return quietNaN();
    return (b.y - a.y) / (b.z - a.z);
}

double pointDistance(const S_PPWCPoint& a, const S_PPWCPoint& b)
{
    const double dy = b.y - a.y;
    const double dz = b.z - a.z;
    return std::sqrt(dy * dy + dz * dz);
}

double distPointLineSC(const S_PPWCPoint& p, const S_PPWCPoint* line, double sin, double cos)
{
    const double dy = line[1].y - line[0].y;
    const double dz = line[1].z - line[0].z;
    // Dividing by the larger difference keeps the divisor away from zero for any line with a
    // length. The factor turns the offset along one axis into a perpendicular one: for the line
    // (0, 0) to (3, 4) and the point (5, 0) it is 0.8 * 5 = 4.
    if (std::fabs(dy) >= std::fabs(dz))
        return cos * (p.z - (line[0].z + (p.y - line[0].y) * dz / dy));
    return sin * (p.y - (line[0].y + (p.z - line[0].z) * dy / dz));
}

double distPointLine(const S_PPWCPoint& p, const S_PPWCPoint* line)
{
    double sin = 0.0;
    double cos = 0.0;
    double length = 0.0;
    if (lineSinCos(line, sin, cos, length))
        return distPointLineSC(p, line, sin, cos);
    return pointDistance(line[0], p);
}

double lineBent(S_PPWCPoint p0, S_PPWCPoint p1, S_PPWCPoint p2)
{
    const S_PPWCPoint chord[2] = {p0, p2};
    double sin = 0.0;
    double cos = 0.0;
    double length = 0.0;
    if (!lineSinCos(chord, sin, cos, length))
        return quietNaN();
    const double d = std::fabs(distPointLineSC(p1, chord, sin, cos));
    if (d == 0)
        return 0.0;
    // Radius from chord length and sagitta. A chord of 2 with d = 1 gives 4 / 8 + 1 / 2 = 1, a
    // half circle. The d == 0 case has to leave first, as it would divide by zero.
    const double radius = length * length / (8 * d) + d / 2;
    if (radius == 0)
        return 0.0;
    return 1 / radius;
}

// ---------------------------------------------------------------- straight stretch

S_PPWCPoint* straightSegment(double maxBent, double minInvSlope, double maxInvSlope, S_PPWCPoint* from,
                             S_PPWCPoint* to, S_PPWCPoint** end)
{
    const int dir = from < to ? +1 : -1;
    S_PPWCPoint* a = firstValidPoint(from, to, dir);
    S_PPWCPoint* b = nextValidPoint(a, to, dir, 0);
    S_PPWCPoint* c = nextValidPoint(b, to, dir, 0);
    if (a == nullptr || b == nullptr || c == nullptr)
        return nullptr;
    minInvSlope -= epsilon;
    maxInvSlope += epsilon;
    maxBent += bendMargin;
    for (;;) {
        const double s = invSlope(*a, *c);
        // A NaN slope or bend compares false, so such a window is passed over. The slope is the
        // same in either walking direction, since both differences change sign.
        if (minInvSlope <= s && s <= maxInvSlope && std::fabs(lineBent(*a, *b, *c)) <= maxBent) {
            if (end != nullptr)
                *end = c;
            return a;
        }
        S_PPWCPoint* next = nextValidPoint(c, to, dir, 0);
        if (next == nullptr)
            break;
        // The window slides by one point with a value, so neighbouring windows share two points.
        a = b;
        b = c;
        c = next;
    }
    if (end != nullptr)
        *end = nullptr;
    return nullptr;
}

} // namespace ppwc

} // namespace railmeas

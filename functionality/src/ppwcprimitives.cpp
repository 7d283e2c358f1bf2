// Range operations and static geometry of the wear calculator.

#include "powerprofilewearcalculator.h"

#include <cmath>
#include <utility>

// ---------------------------------------------------------------- searching by height

S_PPWCPoint* C_PowerProfileWearCalculator::locateZ(double z, S_PPWCPoint** before, S_PPWCPoint* from,
                                                   S_PPWCPoint* to) const
{
    S_PPWCPoint* unused = nullptr;
    S_PPWCPoint*& below = before != nullptr ? *before : unused;
    below = nullptr;
    if (points == nullptr || numPoints <= 0)
        return nullptr;
    if (from == nullptr)
        from = firstPoint();
    if (to == nullptr)
        to = lastPoint();
    if (to < from)
        std::swap(from, to);

    S_PPWCPoint* lo = firstValidPoint(from, to, +1);
    if (lo == nullptr)
        return nullptr;
    S_PPWCPoint* hi = firstValidPoint(to, lo, -1);
    if (z > hi->z) {
        below = hi;
        return nullptr;
    }

    // Invariant: r's height is below z, hi's is at least z.
    S_PPWCPoint* r = lo;
    while (Poco::FPE::isNaN(r->z) || z > r->z) {
        if (hi - r <= 1) {
            r = hi;
            break;
        }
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
    below = nextValidPoint(r, lo, -1, 0);
    return r;
}

S_PPWCPoint* C_PowerProfileWearCalculator::firstPointPast(double z, S_PPWCPoint* from, S_PPWCPoint* to,
                                                          bool orBefore) const
{
    S_PPWCPoint* before = nullptr;
    S_PPWCPoint* r = locateZ(z, &before, from, to);
    if (r != nullptr && (r->z == z || (!orBefore && z < r->z)))
        return r;
    if (orBefore && before != nullptr && z >= before->z)
        return before;
    return nullptr;
}

S_PPWCPoint* C_PowerProfileWearCalculator::nearestPointZ(double z, S_PPWCPoint* from, S_PPWCPoint* to) const
{
    S_PPWCPoint* before = nullptr;
    S_PPWCPoint* r = locateZ(z, &before, from, to);
    if (r == nullptr)
        return before;
    if (before != nullptr && std::fabs(r->z - z) > std::fabs(before->z - z))
        return before;
    return r;
}

S_PPWCPoint* C_PowerProfileWearCalculator::windowPoints(double zLow, double zHigh, S_PPWCPoint** top,
                                                        S_PPWCPoint* from, S_PPWCPoint* to) const
{
    S_PPWCPoint* below = nullptr;
    S_PPWCPoint* p = locateZ(zLow, &below, from, to);
    S_PPWCPoint* bottom = nullptr;
    S_PPWCPoint* t = nullptr;
    if (p != nullptr || below != nullptr) {
        bottom = (below == nullptr || (p != nullptr && p->z == zLow)) ? p : below;
        S_PPWCPoint* below2 = nullptr;
        t = locateZ(zHigh, &below2, bottom, to);
        if (t == nullptr)
            t = below2 != nullptr ? below2 : bottom;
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

S_PPWCPoint C_PowerProfileWearCalculator::centerPoint(S_PPWCPoint& out, S_PPWCPoint* from, S_PPWCPoint* to,
                                                      int dropOdd) const
{
    const int dir = from < to ? +1 : -1;
    S_PPWCPoint* first = firstValidPoint(from, to, dir);
    if (first == nullptr) {
        out = S_PPWCPoint();
        return out;
    }
    S_PPWCPoint* last = firstValidPoint(to, first, -dir);
    double sumY = 0.0;
    double sumZ = 0.0;
    int64_t count = 0;
    for (S_PPWCPoint* p = first; p != nullptr; p = nextValidPoint(p, last, dir, 0)) {
        sumY += p->y;
        sumZ += p->z;
        ++count;
    }
    if (dropOdd != 0 && count % 2 == 1 && count > 1) {
        const S_PPWCPoint* dropped = dropOdd == 1 ? first : last;
        sumY -= dropped->y;
        sumZ -= dropped->z;
        --count;
    }
    out = S_PPWCPoint(sumY / static_cast<double>(count), sumZ / static_cast<double>(count));
    return out;
}

S_PPWCPoint* C_PowerProfileWearCalculator::centerLine(S_PPWCPoint* from, S_PPWCPoint* to,
                                                      S_PPWCPoint* line) const
{
    if (from == nullptr || to == nullptr || from == to || line == nullptr)
        return nullptr;
    const bool reversed = to < from;
    if (reversed)
        std::swap(from, to);
    S_PPWCPoint* lo = firstValidPoint(from, to, +1);
    S_PPWCPoint* hi = firstValidPoint(to, lo, -1);
    if (lo == nullptr || hi == nullptr || lo == hi)
        return nullptr;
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
    centerPoint(lower, lo, m, 2);
    centerPoint(upper, below, hi, 1);
    line[0] = reversed ? upper : lower;
    line[1] = reversed ? lower : upper;
    return line;
}

// ---------------------------------------------------------------- lines and points

S_PPWCPoint* C_PowerProfileWearCalculator::setLine(S_PPWCPoint* line, double y0, double z0, double y1, double z1)
{
    line[0] = S_PPWCPoint(y0, z0);
    line[1] = S_PPWCPoint(y1, z1);
    return line;
}

bool C_PowerProfileWearCalculator::lineSinCos(const S_PPWCPoint* line, double& sin, double& cos, double& length)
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

double C_PowerProfileWearCalculator::invSlope(S_PPWCPoint a, S_PPWCPoint b)
{
    if (a.z == b.z)
        return PPWC_NAN;
    return (b.y - a.y) / (b.z - a.z);
}

double C_PowerProfileWearCalculator::pointDistance(const S_PPWCPoint& a, const S_PPWCPoint& b)
{
    const double dy = b.y - a.y;
    const double dz = b.z - a.z;
    return std::sqrt(dy * dy + dz * dz);
}

double C_PowerProfileWearCalculator::distPointLineSC(const S_PPWCPoint& p, const S_PPWCPoint* line, double sin,
                                                     double cos)
{
    const double dy = line[1].y - line[0].y;
    const double dz = line[1].z - line[0].z;
    if (std::fabs(dy) >= std::fabs(dz))
        return cos * (p.z - (line[0].z + (p.y - line[0].y) * dz / dy));
    return sin * (p.y - (line[0].y + (p.z - line[0].z) * dy / dz));
}

double C_PowerProfileWearCalculator::distPointLine(const S_PPWCPoint& p, const S_PPWCPoint* line)
{
    double sin = 0.0;
    double cos = 0.0;
    double length = 0.0;
    if (lineSinCos(line, sin, cos, length))
        return distPointLineSC(p, line, sin, cos);
    return pointDistance(line[0], p);
}

double C_PowerProfileWearCalculator::lineBent(S_PPWCPoint p0, S_PPWCPoint p1, S_PPWCPoint p2)
{
    const S_PPWCPoint chord[2] = {p0, p2};
    double sin = 0.0;
    double cos = 0.0;
    double length = 0.0;
    if (!lineSinCos(chord, sin, cos, length))
        return PPWC_NAN;
    const double d = std::fabs(distPointLineSC(p1, chord, sin, cos));
    if (d == 0)
        return 0.0;
    const double radius = length * length / (8 * d) + d / 2;
    if (radius == 0)
        return 0.0;
    return 1 / radius;
}

// ---------------------------------------------------------------- straight stretch

S_PPWCPoint* C_PowerProfileWearCalculator::straightSegment(double maxBent, double minInvSlope, double maxInvSlope,
                                                           S_PPWCPoint* from, S_PPWCPoint* to,
                                                           S_PPWCPoint** end) const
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
        if (minInvSlope <= s && s <= maxInvSlope && std::fabs(lineBent(*a, *b, *c)) <= maxBent) {
            if (end != nullptr)
                *end = c;
            return a;
        }
        S_PPWCPoint* next = nextValidPoint(c, to, dir, 0);
        if (next == nullptr)
            break;
        a = b;
        b = c;
        c = next;
    }
    if (end != nullptr)
        *end = nullptr;
    return nullptr;
}

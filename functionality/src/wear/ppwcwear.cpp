// Wear of the main face of a power rail: the distance by which the scanned
// profile lies off the face line (extended face bottom to face top), and
// the outputs built on it, converted back into the caller's frame.

#include "powerprofilewearcalculator.h"

#include "diagnostics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace railmeas {

namespace {

// Without a centre point every point above height 0 counts for the centre
// wear (the bound is the smallest positive double, not the most negative).
constexpr double NO_CENTER_Z_LOW = std::numeric_limits<double>::min();
constexpr double NO_CENTER_Z_HIGH = std::numeric_limits<double>::max();

bool hasNaN(const S_PPWCPoint& p)
{
    return std::isnan(p.y) || std::isnan(p.z);
}

} // namespace

bool C_PowerProfileWearCalculator::keepsY() const
{
    return options.rightSide ? options.rightKeepY : options.leftKeepY;
}

bool C_PowerProfileWearCalculator::flipsZ() const
{
    return options.rightSide ? options.rightFlipZ : options.leftFlipZ;
}

int32_t C_PowerProfileWearCalculator::computeWearProfile(std::vector<std::pair<double, double>>& profile,
                                                         double& maxWearOut, S_PPWCPoint& maxWearPointOut,
                                                         double& minY, double& centerWearOut, double zLow,
                                                         double zHigh)
{
    const S_PPWCPoint bottom = getExtFaceBottom();
    const S_PPWCPoint top = getFaceTopCoords();
    if (std::isnan(bottom.z) || std::isnan(top.z))
        return 0;
    S_PPWCPoint* topPoint = getFaceTop();
    S_PPWCPoint* start = nearestPointZ(bottom.z);
    if (topPoint == nullptr || start == nullptr)
        return 0;

    S_PPWCPoint wearPoint;
    profile.clear();
    const S_PPWCPoint line[2] = {bottom, top};
    // distPointLine for every point, with the line's sine and cosine taken once.
    double sin = 0.0;
    double cos = 0.0;
    double length = 0.0;
    const bool hasDirection = lineSinCos(line, sin, cos, length);
    double largest = 0.0;
    double largestInWindow = 0.0;
    double smallestY = std::min(top.y, bottom.y);
    int32_t visited = 0;
    // Upwards from start to topPoint inclusive (start alone when it lies above).
    for (S_PPWCPoint* p = start; p != nullptr; p = p < topPoint ? firstValidPoint(p + 1, topPoint, +1) : nullptr) {
        smallestY = std::min(smallestY, p->y);
        // Positive where the profile lies at larger y than the upward line.
        const double w = hasDirection ? distPointLineSC(*p, line, sin, cos) : pointDistance(line[0], *p);
        if (largest < w) {
            largest = w;
            wearPoint = *p;
        }
        if (zLow <= p->z && p->z <= zHigh && largestInWindow < w)
            largestInWindow = w;
        profile.emplace_back(p->z, w);
        ++visited;
    }
    maxWearOut = largest;
    maxWearPointOut = wearPoint;
    minY = smallestY;
    centerWearOut = largestInWindow;
    return visited;
}

const std::vector<std::pair<double, double>>& C_PowerProfileWearCalculator::computeWear()
{
    if (wearComputed)
        return wearProfile;
    double zLow = NO_CENTER_Z_LOW;
    double zHigh = NO_CENTER_Z_HIGH;
    const S_PPWCPoint c = getWearCenter();
    if (!std::isnan(c.z)) {
        zLow = c.z - options.wearWindow / 2;
        zHigh = c.z + options.wearWindow / 2;
    }
    S_PPWCPoint m;
    computeWearProfile(wearProfile, maxWear, m, minWearY, centerWear, zLow, zHigh);
    wearComputed = true;
    if (!std::isnan(maxWear)) {
        if (!keepsY())
            m.y = -m.y;
        if (flipsZ())
            m.z = -m.z;
        maxWearPoint.set(m);
    }
    return wearProfile;
}

S_PPWCPoint C_PowerProfileWearCalculator::windowCenter(S_PPWCPoint& out, double z, double height,
                                                       S_PPWCPoint* from, S_PPWCPoint* to)
{
    if (from == nullptr)
        from = firstPoint();
    if (to == nullptr)
        to = lastPoint();
    out = S_PPWCPoint();
    S_PPWCPoint* s = nearestPointZ(z, from, to);
    if (s == nullptr)
        return out;
    S_PPWCPoint* hi = nearestPointZ(z + height / 2, s, to);
    S_PPWCPoint* lo = nearestPointZ(z - height / 2, from, s);
    if (hi == nullptr || lo == nullptr)
        return out;
    if (hi == lo)
        out = *hi;
    else
        centerPoint(out, lo, hi, 0);
    return out;
}

S_PPWCPoint C_PowerProfileWearCalculator::getWearCenter()
{
    S_PPWCPoint out;
    S_PPWCPoint* e = getEdgePoint();
    if (e == nullptr)
        return out;
    // Halfway up the face height above the edge point.
    return windowCenter(out, e->z + options.faceHeight / 2, options.centerWindow, e, lastPoint());
}

// ---------------------------------------------------------------- outputs

double C_PowerProfileWearCalculator::getMaxWear()
{
    if (!wearComputed)
        computeWear();
    return maxWear;
}

double C_PowerProfileWearCalculator::getMaxWearDeviation()
{
    return -getMaxWear();
}

double C_PowerProfileWearCalculator::getCenterWear()
{
    if (!wearComputed)
        computeWear();
    return centerWear;
}

double C_PowerProfileWearCalculator::getCenterWearDeviation()
{
    return -getCenterWear();
}

bool C_PowerProfileWearCalculator::getMaxWearPoint(S_PPWCWearPoint& out)
{
    getCenterWear();
    if (std::isnan(maxWear)) {
        out = {quietNaN(), quietNaN(), quietNaN()};
        return false;
    }
    const S_PPWCPoint& p = maxWearPoint.get();
    out = {-maxWear, p.y, p.z};
    return true;
}

double C_PowerProfileWearCalculator::getMinWearY()
{
    if (!wearComputed)
        computeWear();
    return minWearY;
}

double C_PowerProfileWearCalculator::getCenterY()
{
    const S_PPWCPoint c = getWearCenter();
    return keepsY() ? c.y : -c.y;
}

double C_PowerProfileWearCalculator::getEdgeHeight()
{
    const S_PPWCPoint* e = getEdgePoint();
    if (e == nullptr)
        return quietNaN();
    return flipsZ() ? -e->z : e->z;
}

bool C_PowerProfileWearCalculator::getFaceLine(S_PPWCFaceLine& out)
{
    S_PPWCPoint bottom = getExtFaceBottom();
    S_PPWCPoint top = getFaceTopCoords();
    if (hasNaN(bottom) || hasNaN(top))
        bottom = top = S_PPWCPoint();
    const double ySign = keepsY() ? 1.0 : -1.0;
    const double zSign = flipsZ() ? -1.0 : 1.0;
    out = {ySign * bottom.y, ySign * top.y, zSign * bottom.z, zSign * top.z};
    return flipsZ();
}

double C_PowerProfileWearCalculator::getFaceTilt()
{
    const S_PPWCPoint bottom = getExtFaceBottom();
    const S_PPWCPoint top = getFaceTopCoords();
    if (std::isnan(bottom.z) || std::isnan(top.z) || top.z == bottom.z)
        return quietNaN();
    return (top.y - bottom.y) / (top.z - bottom.z) * options.faceTiltHeight;
}

int32_t C_PowerProfileWearCalculator::getWearDeviations(double* out, int32_t count)
{
    RAILMEAS_REQUIRE(count >= 0);
    RAILMEAS_REQUIRE(out != nullptr || count == 0);
    computeWear();
    const int32_t n = std::min(count, rawCount);
    if (wearProfile.empty()) {
        std::fill(out, out + n, quietNaN());
        return n;
    }

    // Raw points are visited in the order the intake read them; out is
    // filled in step, so that out[k] belongs to raw point k (from the end on
    // a side read backwards).
    const bool inOrder = options.rightSide ? options.rightInOrder : options.leftInOrder;
    const double zSign = flipsZ() ? -1.0 : 1.0;  // into the normalised frame, as the intake takes it
    const std::ptrdiff_t zStride = options.interleaved ? 2 : 1;
    const double* firstZ = options.interleaved ? rawPoints + 1 : rawPoints + rawCount;
    const double* zAt = inOrder ? firstZ : firstZ + (rawCount - 1) * zStride;
    const std::ptrdiff_t zStep = inOrder ? zStride : -zStride;
    double* outAt = inOrder ? out : out + (n - 1);
    const std::ptrdiff_t outStep = inOrder ? 1 : -1;

    int32_t j = 0;  // raw points visited
    int32_t skipped = 0;
    double lastWrittenZ = quietNaN();
    double lastWrittenW = quietNaN();
    for (const auto& [z, w] : wearProfile) {
        if (j >= n)
            break;
        // A raw point below the sample (or without a height) gets no sample.
        double h = zSign * *zAt;
        while (std::isnan(h) || h < z) {
            *outAt = quietNaN();
            ++skipped;
            if (++j >= n)
                break;
            zAt += zStep;
            outAt += outStep;
            h = zSign * *zAt;
        }
        if (j >= n)
            break;
        // A sample lands on the first raw point at or above its height; the
        // points skipped since the previous sample are interpolated by position.
        const double value = -w;
        *outAt = value;
        if (skipped > 0 && h > lastWrittenZ) {
            for (int32_t k = 1; k <= skipped; ++k)
                outAt[(k - skipped - 1) * outStep] = lastWrittenW + (value - lastWrittenW) * k / (skipped + 1);
        }
        skipped = 0;
        lastWrittenZ = z;
        lastWrittenW = value;
        if (++j < n) {
            zAt += zStep;
            outAt += outStep;
        }
    }
    for (; j < n; ++j)
        out[inOrder ? j : n - 1 - j] = quietNaN();
    return n;
}

// ---------------------------------------------------------------- caller's frame

S_PPWCPoint C_PowerProfileWearCalculator::toCallerFrame(S_PPWCPoint p) const
{
    if (!keepsY())
        p.y = -p.y;
    if (flipsZ())
        p.z = -p.z;
    return p;
}

S_PPWCSideResults C_PowerProfileWearCalculator::getSideResults()
{
    S_PPWCSideResults r;
    r.faceTop = toCallerFrame(getFaceTopCoords());
    r.extFaceBottom = toCallerFrame(getExtFaceBottom());
    const S_PPWCPoint* edge = getEdgePoint();
    r.edgePoint = edge != nullptr ? toCallerFrame(*edge) : S_PPWCPoint();
    r.wearCenter = toCallerFrame(getWearCenter());
    S_PPWCWearPoint maxPoint;
    getMaxWearPoint(maxPoint);
    r.maxWear = getMaxWear();
    r.maxWearPoint = S_PPWCPoint(maxPoint.y, maxPoint.z);
    r.centerWear = getCenterWear();
    getFaceLine(r.faceLine);
    r.faceTilt = getFaceTilt();
    r.faceTiltHeight = options.faceTiltHeight;
    return r;
}

} // namespace railmeas

/*
 * Takes raw profile coordinates into a point buffer the calculator owns and answers geometric
 * queries on them. setPoints drops the derived results, makes room, then merges the raw runs into
 * the buffer with the order and signs chosen for the rail side. The searches by z refuse to run
 * without points and fall back to the whole profile for a missing range end. They and the line
 * helpers hand the actual work to the free functions in ppwc.
 */
#include "powerprofilewearcalculator.h"

#include "diagnostics.h"
#include "ppwcfinders.h"
#include "ppwcintake.h"
#include "ppwcprimitives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace railmeas {

// The face limits may come in either order: faceZ1 = 10 and faceZ2 = 4 give faceZLow = 4 and
// faceZSpan = 6.
C_PowerProfileWearCalculator::C_PowerProfileWearCalculator(S_PPWCOpts options_)
    : options(options_),
      faceZLow(std::min(options_.faceZ1, options_.faceZ2)),
      faceZSpan(std::fabs(options_.faceZ2 - options_.faceZ1))
{
    // Must precede the reservation, where a negative count cast to size_t would become a huge
    // request.
    RAILMEAS_REQUIRE(options_.pointCount >= 0);
    reserveDerivedResults(options.pointCount);
    buildFinderOptionSets(options, edgeOpts, faceOpts);
    // These are addresses of this object's own option sets, so they hold only as long as the
    // object stays where it is.
    featureOpts = {&faceOpts[0], &faceOpts[1], &edgeOpts[0], &edgeOpts[1]};
    topFaceOpts = {&faceOpts[2], &faceOpts[3]};
    topFaces.setCapacity(PPWC_FEATURE_LIST_CAPACITY);
    features.setCapacity(PPWC_FEATURE_LIST_CAPACITY);
    // A new calculator starts as a fresh intake leaves it.
    resetDerivedResults();
}

C_PowerProfileWearCalculator::~C_PowerProfileWearCalculator()
{
    releaseBuffer();
}

// Lowers the flags but leaves the topFaces and features lists as they are, so their contents mean
// nothing until the matching flag is set again.
void C_PowerProfileWearCalculator::resetDerivedResults()
{
    featuresFound = false;
    topFacesFound = false;
    // Face search and wear results.
    featuresComputed = false;
    resultsComputed = false;
    faceTop.invalidate();
    extFaceBottom.invalidate();
    faceTopCoords.invalidate();
    edgePoint = nullptr;
    wearComputed = false;
    maxWearPoint.invalidate();
    wearProfile.clear();
    // NaN keeps a wear that was not computed distinct from a wear of zero.
    maxWear = quietNaN();
    centerWear = quietNaN();
    minWearY = quietNaN();
}

void C_PowerProfileWearCalculator::reserveDerivedResults(int32_t n)
{
    // The wear profile holds at most one entry per taken-in point.
    wearProfile.reserve(static_cast<size_t>(n));
}

// Nulling the pointers makes a repeated call harmless. pointCapacity keeps its old value here,
// which is why obtainBuffer tests the pointer as well and resets the capacity itself.
void C_PowerProfileWearCalculator::releaseBuffer()
{
    delete[] pointBuffer;
    pointBuffer = nullptr;
    points = nullptr;
}

// The buffer only grows: one made for 500 points also serves 300, while 800 replaces it. Old
// points are not carried over.
bool C_PowerProfileWearCalculator::obtainBuffer(int32_t n)
{
    if (pointBuffer != nullptr && pointCapacity >= n)
        return true;
    // Freeing first avoids holding two buffers at once, and a failed allocation then leaves no
    // stale points behind.
    releaseBuffer();
    pointCapacity = 0;
    pointBuffer = new (std::nothrow) S_PPWCPoint[static_cast<size_t>(n)];
    if (pointBuffer == nullptr)
        return false;
    pointCapacity = n;
    return true;
}

bool C_PowerProfileWearCalculator::setPoints(const double* raw, uint32_t count)
{
    // Beyond this limit the cast to int32_t below could not keep the value.
    RAILMEAS_REQUIRE(count <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    // A count of zero means the configured number of points, not an empty profile.
    const int32_t n = count > 0 ? static_cast<int32_t>(count) : options.pointCount;
    const bool right = options.rightSide;

    // Done before anything can fail, so a refused intake does not leave the previous profile's
    // wear looking current.
    resetDerivedResults();

    if (!obtainBuffer(n)) {
        numPoints = 0;
        return false;
    }
    reserveDerivedResults(n);
    // Only the pointer is kept, so rawPoints is usable no longer than the caller's array.
    rawPoints = raw;
    rawCount = n;

    // The InOrder and KeepY options switch a change off, FlipZ switches one on: with all three
    // false, a side is read backwards with y negated and z unchanged.
    const bool backwards = right ? !options.rightInOrder : !options.leftInOrder;
    const bool negateY = right ? !options.rightKeepY : !options.leftKeepY;
    const bool negateZ = right ? options.rightFlipZ : options.leftFlipZ;

    C_PPWCRawReader reader(raw, n, options.interleaved, backwards, negateY, negateZ);
    C_PPWCPointWriter writer(pointBuffer, n);
    numPoints = mergeRuns(reader, writer);
    // With a reused buffer, points may still be non-null here, so numPoints = 0 is what marks the
    // profile as empty.
    if (numPoints == 0)
        return false;
    points = pointBuffer;
    return true;
}

// ---------------------------------------------------------------- primitives

S_PPWCPoint* C_PowerProfileWearCalculator::firstValidPoint(S_PPWCPoint* from, S_PPWCPoint* to, int dir)
{
    return ppwc::firstValidPoint(from, to, dir);
}

S_PPWCPoint* C_PowerProfileWearCalculator::nextValidPoint(S_PPWCPoint* p, S_PPWCPoint* to, int dir, int skip)
{
    return ppwc::nextValidPoint(p, to, dir, skip);
}

// A null from or to stands for that end of the profile. Without points, before is cleared too, so
// the caller never reads a leftover neighbour.
S_PPWCPoint* C_PowerProfileWearCalculator::locateZ(double z, S_PPWCPoint** before, S_PPWCPoint* from,
                                                   S_PPWCPoint* to) const
{
    if (points == nullptr || numPoints <= 0) {
        if (before != nullptr)
            *before = nullptr;
        return nullptr;
    }
    return ppwc::locateZ(z, before, from != nullptr ? from : firstPoint(), to != nullptr ? to : lastPoint());
}

S_PPWCPoint* C_PowerProfileWearCalculator::firstPointPast(double z, S_PPWCPoint* from, S_PPWCPoint* to,
                                                          bool orBefore) const
{
    if (points == nullptr || numPoints <= 0)
        return nullptr;
    return ppwc::firstPointPast(z, from != nullptr ? from : firstPoint(), to != nullptr ? to : lastPoint(),
                                orBefore);
}

S_PPWCPoint* C_PowerProfileWearCalculator::nearestPointZ(double z, S_PPWCPoint* from, S_PPWCPoint* to) const
{
    if (points == nullptr || numPoints <= 0)
        return nullptr;
    return ppwc::nearestPointZ(z, from != nullptr ? from : firstPoint(), to != nullptr ? to : lastPoint());
}

S_PPWCPoint* C_PowerProfileWearCalculator::windowPoints(double zLow, double zHigh, S_PPWCPoint** top,
                                                        S_PPWCPoint* from, S_PPWCPoint* to) const
{
    if (points == nullptr || numPoints <= 0) {
        if (top != nullptr)
            *top = nullptr;
        return nullptr;
    }
    return ppwc::windowPoints(zLow, zHigh, top, from != nullptr ? from : firstPoint(),
                              to != nullptr ? to : lastPoint());
}

// Unlike in the z searches, from and to are passed on as given here and in centerLine and
// straightSegment: null does not select the whole profile.
S_PPWCPoint C_PowerProfileWearCalculator::centerPoint(S_PPWCPoint& out, S_PPWCPoint* from, S_PPWCPoint* to,
                                                      int dropOdd) const
{
    return ppwc::centerPoint(out, from, to, dropOdd);
}

S_PPWCPoint* C_PowerProfileWearCalculator::centerLine(S_PPWCPoint* from, S_PPWCPoint* to,
                                                      S_PPWCPoint* line) const
{
    return ppwc::centerLine(from, to, line);
}

S_PPWCPoint* C_PowerProfileWearCalculator::setLine(S_PPWCPoint* line, double y0, double z0, double y1, double z1)
{
    return ppwc::setLine(line, y0, z0, y1, z1);
}

// Delivers the sin and cos that distPointLineSC expects, so one line's direction can be worked out
// once and used for many points.
bool C_PowerProfileWearCalculator::lineSinCos(const S_PPWCPoint* line, double& sin, double& cos, double& length)
{
    return ppwc::lineSinCos(line, sin, cos, length);
}

double C_PowerProfileWearCalculator::invSlope(S_PPWCPoint a, S_PPWCPoint b)
{
    return ppwc::invSlope(a, b);
}

double C_PowerProfileWearCalculator::pointDistance(const S_PPWCPoint& a, const S_PPWCPoint& b)
{
    return ppwc::pointDistance(a, b);
}

double C_PowerProfileWearCalculator::distPointLineSC(const S_PPWCPoint& p, const S_PPWCPoint* line, double sin,
                                                     double cos)
{
    return ppwc::distPointLineSC(p, line, sin, cos);
}

double C_PowerProfileWearCalculator::distPointLine(const S_PPWCPoint& p, const S_PPWCPoint* line)
{
    return ppwc::distPointLine(p, line);
}

double C_PowerProfileWearCalculator::lineBent(S_PPWCPoint p0, S_PPWCPoint p1, S_PPWCPoint p2)
{
    return ppwc::lineBent(p0, p1, p2);
}

S_PPWCPoint* C_PowerProfileWearCalculator::straightSegment(double maxBent, double minInvSlope, double maxInvSlope,
                                                           S_PPWCPoint* from, S_PPWCPoint* to,
                                                           S_PPWCPoint** end) const
{
    return ppwc::straightSegment(maxBent, minInvSlope, maxInvSlope, from, to, end);
}

} // namespace railmeas

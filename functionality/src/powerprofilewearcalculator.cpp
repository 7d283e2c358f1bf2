#include "powerprofilewearcalculator.h"

#include "diagnostics.h"
#include "ppwcfinders.h"
#include "ppwcintake.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

// One unit in the last place above the nearest double to 1/6.
static_assert(std::bit_cast<uint64_t>(0.16666666666666669) == 0x3FC5555555555556ULL);

S_PPWCOpts S_PPWCOpts::getDefaultOptions()
{
    S_PPWCOpts o{};
    o.pointCount = 1536;
    o.rightSide = true;
    o.faceTiltHeight = 0.12;
    o.faceHeight = 0.12;
    o.faceY1 = 0.9;
    o.faceZ1 = 0.19;
    o.faceY2 = 1.1;
    o.faceZ2 = 0.21;
    o.maxFaceSlope = 0.16666666666666669;
    o.edgeTolerance = 0.002;
    o.edgeMinLength = 0.003;
    o.edgeMaxRise = 0.0005;
    o.shortEdgeMinLength = 0.0005;
    o.faceMaxDeviation = 0.0001;
    o.faceMinLength = 0.001;
    o.vertFaceMaxSlope = 0.1;
    o.tailMaxHeight = 0.002;
    o.tailMaxWidth = 0.001;
    o.reservedA = 0.003;
    o.reservedB = 0.003;
    o.topFaceWindow = 0.02;
    o.reservedCount = 3;
    o.centerWindow = 0.002;
    o.reservedC = 0.003;
    o.reservedD = 0;
    o.wearWindow = 0.03;
    o.interleaved = false;
    o.leftInOrder = false;
    o.rightInOrder = true;
    o.leftKeepY = false;
    o.rightKeepY = true;
    o.rightFlipZ = false;
    o.leftFlipZ = false;
    return o;
}

// The face limits may come in either order: faceZ1 = 30 and faceZ2 = 10 give faceZLow 10 and
// faceZSpan 20.
C_PowerProfileWearCalculator::C_PowerProfileWearCalculator(S_PPWCOpts options_)
    : options(options_),
      faceZLow(std::min(options_.faceZ1, options_.faceZ2)),
      faceZSpan(std::fabs(options_.faceZ2 - options_.faceZ1))
{
    // A negative count would become a huge size in the cast to size_t in reserveDerivedResults().
    REQUIRE(options_.pointCount >= 0);
    reserveDerivedResults(options.pointCount);
    buildFinderOptionSets(options, edgeOpts, faceOpts);
    // Both lists hold addresses of elements of faceOpts and edgeOpts, so a later change to a set
    // shows through them.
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
    maxWear = PPWC_NAN;
    centerWear = PPWC_NAN;
    minWearY = PPWC_NAN;
}

void C_PowerProfileWearCalculator::reserveDerivedResults(int32_t n)
{
    // The wear profile holds at most one entry per taken-in point.
    wearProfile.reserve(static_cast<size_t>(n));
}

void C_PowerProfileWearCalculator::releaseBuffer()
{
    delete[] pointBuffer;
    pointBuffer = nullptr;
    // points refers to the same array and would dangle if it were kept.
    points = nullptr;
}

// Makes room for n points and keeps a buffer that is large enough: with capacity 1000 a request
// for 800 changes nothing, while one for 1200 replaces the buffer. The old points are not carried
// over, and points is null after a replacement until setPoints() sets it again.
bool C_PowerProfileWearCalculator::obtainBuffer(int32_t n)
{
    if (pointBuffer != nullptr && pointCapacity >= n)
        return true;
    releaseBuffer();
    // Cleared before the allocation, so that a failed one leaves a null buffer with capacity 0.
    pointCapacity = 0;
    pointBuffer = new (std::nothrow) S_PPWCPoint[static_cast<size_t>(n)];
    if (pointBuffer == nullptr)
        return false;
    pointCapacity = n;
    return true;
}

bool C_PowerProfileWearCalculator::setPoints(const double* raw, uint32_t count)
{
    // Guards the cast to a signed 32-bit count on the next line.
    REQUIRE(count <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    // A count of 0 means the count from the options, so raw must then hold that many points.
    const int32_t n = count > 0 ? static_cast<int32_t>(count) : options.pointCount;
    const bool right = options.rightSide;

    resetDerivedResults();

    if (!obtainBuffer(n)) {
        numPoints = 0;
        return false;
    }
    reserveDerivedResults(n);
    rawPoints = raw;
    rawCount = n;

    // The order and y options say what to keep and are inverted here, while the z options already
    // say what to flip. On the right side, rightInOrder = false, rightKeepY = true and rightFlipZ
    // = true read the points backwards, leave y as it is and negate z.
    const bool backwards = right ? !options.rightInOrder : !options.leftInOrder;
    const bool negateY = right ? !options.rightKeepY : !options.leftKeepY;
    const bool negateZ = right ? options.rightFlipZ : options.leftFlipZ;

    C_PPWCRawReader reader(raw, n, options.interleaved, backwards, negateY, negateZ);
    C_PPWCPointWriter writer(pointBuffer, n);
    numPoints = mergeRuns(reader, writer);
    // With a reused buffer points may still be set from an earlier intake here, which is why the
    // lookups test numPoints as well.
    if (numPoints == 0)
        return false;
    points = pointBuffer;
    return true;
}

// ---------------------------------------------------------------- walking

namespace {

// Signed number of places from a to b.
inline std::ptrdiff_t placesFromTo(const S_PPWCPoint* a, const S_PPWCPoint* b)
{
    return b - a;
}

} // namespace

S_PPWCPoint* C_PowerProfileWearCalculator::firstValidPoint(S_PPWCPoint* from, S_PPWCPoint* to, int dir)
{
    if (from == nullptr || to == nullptr)
        return nullptr;
    const std::ptrdiff_t step = dir > 0 ? 1 : (dir < 0 ? -1 : 0);
    // Walk only towards to: a to behind from (or no direction) leaves from alone.
    std::ptrdiff_t remaining = placesFromTo(from, to) * step;
    if (step == 0 || remaining < 0)
        remaining = 0;
    S_PPWCPoint* p = from;
    while (remaining > 0 && Poco::FPE::isNaN(p->z)) {
        p += step;
        --remaining;
    }
    return Poco::FPE::isNaN(p->z) ? nullptr : p;
}

S_PPWCPoint* C_PowerProfileWearCalculator::nextValidPoint(S_PPWCPoint* p, S_PPWCPoint* to, int dir, int skip)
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
        q = firstValidPoint(q + step, to, step);
        ++steps;
        if (steps >= skip || q == nullptr || q == to || placesFromTo(q, to) == step)
            break;
    }
    return q;
}

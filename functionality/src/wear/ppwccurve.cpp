/*
 * Turns straight and bent segments into points at even steps along each chord and stores them as
 * interleaved pairs in one block of memory. Sizing comes before writing: pointsFor gives a
 * segment's count, grow reserves that many pairs, and the append methods write through end without
 * checking for room, so both steps must use the same count. The bulk constructor adds up its
 * segments' counts first and allocates once. A count that does not fit or a failed allocation ends
 * the process.
 */
#include "ppwccurve.h"

#include "diagnostics.h"
#include "ppwcpoint.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace railmeas {

namespace {

constexpr double PI = 3.141592653589793;

[[noreturn]] void failAllocation()
{
    std::cout << "FAILED to allocate points for a new curve.";
    std::exit(1);
}

} // namespace

C_Curve::C_Curve(const S_CurveSegment* segments, uint32_t sizeInBytes, int32_t vertPPU_, bool swapYZ_)
    : vertPPU(vertPPU_), swapYZ(swapYZ_)
{
    RAILMEAS_REQUIRE(vertPPU_ >= 0);
    if (segments == nullptr)
        return;
    const uint32_t k = sizeInBytes / sizeof(S_CurveSegment);
    int64_t total = 0;
    for (uint32_t i = 0; i < k; ++i) {
        const int64_t n = pointsFor(segments[i].a0, segments[i].b0);
        if (n < 0 || total + n > std::numeric_limits<int32_t>::max())
            failAllocation();
        total += n;
    }
    grow(total);
    for (uint32_t i = 0; i < k; ++i)
        appendStraight(segments[i].a0, segments[i].a1, segments[i].b0, segments[i].b1);
}

C_Curve::~C_Curve()
{
    std::free(pts);
    pts = nullptr;
}

int64_t C_Curve::pointsFor(double a0, double b0) const
{
    // A NaN end would give no count at all; it is treated like a NaN start.
    if (std::isnan(a0) || std::isnan(b0))
        return 1;
    // Rounded up: 0 to 0.25 at 10 points per unit is 2.5, hence 3 points. Zero extent gives 0
    // points.
    const double n = std::ceil(std::fabs(b0 - a0) * vertPPU);
    // Written as a negated test so that a NaN product, as from two infinite ends, is refused too
    // before the cast.
    if (!(n <= std::numeric_limits<int32_t>::max()))
        return -1;
    return static_cast<int64_t>(n);
}

void C_Curve::grow(int64_t k)
{
    if (k <= 0)
        return;
    // The count is a 32-bit number: a curve never holds more points than it.
    if (static_cast<int64_t>(capacity) + k > std::numeric_limits<int32_t>::max())
        failAllocation();
    const uint32_t newCapacity = capacity + static_cast<uint32_t>(k);
    void* grown = std::realloc(pts, sizeof(double) * 2 * static_cast<size_t>(newCapacity));
    if (grown == nullptr)
        failAllocation();
    pts = static_cast<double*>(grown);
    // realloc may have moved the block, so the write position is rebuilt from the number of points
    // stored.
    end = pts + 2 * static_cast<size_t>(count);
    capacity = newCapacity;
}

void C_Curve::append(double first, double second)
{
    if (swapYZ) {
        end[0] = second;
        end[1] = first;
    } else {
        end[0] = first;
        end[1] = second;
    }
    end += 2;
    ++count;
}

void C_Curve::appendStraight(double a0, double a1, double b0, double b1)
{
    const int64_t n = pointsFor(a0, b0);
    if (std::isnan(a0) || std::isnan(b0)) {
        append(quietNaN(), quietNaN());
        return;
    }
    // A single point goes to the middle, since steps below would be 0. With 3 points from 0 to
    // 0.25, steps is 2 and the values are 0, 0.125 and 0.25.
    if (n == 1) {
        append(a0 + (b0 - a0) / 2, a1 + (b1 - a1) / 2);
        return;
    }
    const double d0 = b0 - a0;
    const double d1 = b1 - a1;
    const double steps = static_cast<double>(n - 1);
    for (int64_t i = 0; i < n; ++i) {
        const double di = static_cast<double>(i);
        append(a0 + (di * d0) / steps, a1 + (di * d1) / steps);
    }
}

void C_Curve::appendBent(double a0, double a1, double b0, double b1, double bulge)
{
    const int64_t n = pointsFor(a0, b0);
    // Past this test n is at least 2, so the ends differ in the first coordinate and length cannot
    // be 0.
    if (std::isnan(a0) || std::isnan(b0) || n <= 1) {
        appendStraight(a0, a1, b0, b1);
        return;
    }
    const double d0 = b0 - a0;
    const double d1 = b1 - a1;
    const double length = std::sqrt(d0 * d0 + d1 * d1);
    const double u0 = d0 / length;
    const double u1 = d1 / length;
    // The unit chord turned a quarter clockwise, times bulge: a chord along +first is pushed
    // towards -second.
    const double o0 = bulge * u1;
    const double o1 = -bulge * u0;
    const double steps = static_cast<double>(n - 1);
    for (int64_t i = 0; i < n; ++i) {
        const double di = static_cast<double>(i);
        // The weight is 0 at the start, 1 halfway and practically 0 at the end, so the bow leaves
        // the chord's ends in place.
        const double w = std::sin(di * PI / steps);
        append(a0 + di * d0 / steps + o0 * w, a1 + di * d1 / steps + o1 * w);
    }
}

void C_Curve::addStraightSegment(double a0, double a1, double b0, double b1)
{
    const int64_t n = pointsFor(a0, b0);
    if (n < 0)
        failAllocation();
    grow(n);
    appendStraight(a0, a1, b0, b1);
}

void C_Curve::addBentSegment(double a0, double a1, double b0, double b1, double bulge)
{
    const int64_t n = pointsFor(a0, b0);
    if (n < 0)
        failAllocation();
    grow(n);
    appendBent(a0, a1, b0, b1, bulge);
}

} // namespace railmeas

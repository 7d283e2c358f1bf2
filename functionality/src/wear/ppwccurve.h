#pragma once
// A growable C-style array of points drawn from straight and bent line
// segments at a fixed density. It synthesises small model profiles (rail
// edges, lines) whose points feed the wear calculator's intake as an
// interleaved raw array.
//
// Segments are given in (first, second) coordinates. With swapYZ set a
// segment is written as (z, y) pairs and stored as (y, z) points, so that the
// density applies to the vertical extent. A curve is used by one thread at a
// time; it cannot be copied.

#include <cstdint>

namespace railmeas {

// One segment of the bulk constructor: start (a0, a1), end (b0, b1).
struct S_CurveSegment
{
    double a0;
    double a1;
    double b0;
    double b1;
};

class C_Curve
{
public:
    // Adds sizeInBytes / sizeof(S_CurveSegment) straight segments from
    // segments (null adds none); the remainder of the size is ignored.
    C_Curve(const S_CurveSegment* segments, uint32_t sizeInBytes, int32_t vertPPU, bool swapYZ);
    ~C_Curve();
    C_Curve(const C_Curve&) = delete;
    C_Curve& operator=(const C_Curve&) = delete;

    void addStraightSegment(double a0, double a1, double b0, double b1);
    // The chord from (a0, a1) to (b0, b1) bowed by a half sine of amplitude
    // bulge, towards the side a quarter turn clockwise of the chord.
    void addBentSegment(double a0, double a1, double b0, double b1, double bulge);

    int32_t getCount() const { return count; }
    // The points as consecutive (y, z) pairs of doubles; null while empty.
    const double* getPoints() const { return pts; }
    uint32_t getCapacity() const { return capacity; }

    // Points a segment gets: one for a NaN start, else the extent along the
    // first coordinate times vertPPU, rounded up; -1 when that is no number
    // a curve can hold.
    int64_t pointsFor(double a0, double b0) const;

    int32_t vertPPU; // points per unit of extent along the first coordinate

private:
    double* pts = nullptr;    // capacity pairs of doubles
    uint32_t capacity = 0;
    double* end = nullptr;    // next pair to write
    int32_t count = 0;
    bool swapYZ;

    void grow(int64_t k);
    void append(double first, double second);
    void appendStraight(double a0, double a1, double b0, double b1);
    void appendBent(double a0, double a1, double b0, double b1, double bulge);
};

} // namespace railmeas

#pragma once
// Points of the power-rail wear calculator and the no-value convention.
//
// A coordinate without a value is quietNaN(). Comparisons with NaN are
// false, and the geometry of the wear calculator leans on that (a > b is
// false, !(a <= b) is true).

#include "quietnan.h"

#include <cmath>

namespace railmeas {

// One profile point: y lateral, z vertical (height). A point has a value when
// its z is not NaN; the intake's gap marker has both coordinates NaN.
struct S_PPWCPoint
{
    double y = quietNaN();
    double z = quietNaN();

    S_PPWCPoint() = default;
    S_PPWCPoint(double y_, double z_) : y(y_), z(z_) {}

    bool hasValue() const { return !std::isnan(z); }
    bool isIncomplete() const { return std::isnan(y) || std::isnan(z); }
};

// Holder of one optional value: a point, or a pointer to a taken-in point.
// A new holder is invalid and holds a default value ((NaN, NaN), or null).
// invalidate clears the flag only; the value stays as it was.
template <typename T>
struct S_PPWCOptional
{
    bool valid = false;
    T value{};

    void set(const T& v)
    {
        value = v;
        valid = true;
    }
    const T& get() const { return value; }
    bool isValid() const { return valid; }
    void invalidate() { valid = false; }
};

} // namespace railmeas

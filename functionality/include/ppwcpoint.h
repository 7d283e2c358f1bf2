#pragma once
// Points of the power-rail wear calculator and the no-value convention.
//
// A coordinate without a value is the quiet NaN of doubles; the one test for
// it is Poco::FPE::isNaN. Comparisons with NaN are false, and the geometry of
// the wear calculator leans on that (a > b is false, !(a <= b) is true).

#include <Poco/FPEnvironment.h>

#include <limits>

// The quiet NaN that marks every missing coordinate and absent result.
inline constexpr double PPWC_NAN = std::numeric_limits<double>::quiet_NaN();

// One profile point: y lateral, z vertical (height). A point has a value when
// its z is not NaN; the intake's gap marker has both coordinates NaN.
struct S_PPWCPoint
{
    double y = PPWC_NAN;
    double z = PPWC_NAN;

    S_PPWCPoint() = default;
    S_PPWCPoint(double y_, double z_) : y(y_), z(z_) {}

    bool hasValue() const { return !Poco::FPE::isNaN(z); }
    bool isIncomplete() const { return Poco::FPE::isNaN(y) || Poco::FPE::isNaN(z); }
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

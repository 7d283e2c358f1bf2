#pragma once
// How a scanned cross-section profile is held in memory.
//
// Points are Eigen::Vector2d (coefficient 0 is x, 1 is y); a point with NaN
// coordinates marks a gap. The containers use Eigen's aligned allocator so
// that the vectorised 16-byte point type is always correctly aligned.

#include <Eigen/Core>
#include <Eigen/StdVector>

#include <cmath>
#include <cstdint>
#include <vector>

namespace railmeas {

// Coordinates of profiles, points and scans must be finite and below this in
// magnitude: beyond it squared distances overflow and results mean nothing.
// The readers and the Python package refuse a coordinate that is not; a
// point whose coordinates are all NaN is a missing point (a scanner's gap),
// where a point list allows one.
constexpr double COORDINATE_LIMIT = 1e150;

inline bool isUsableCoordinate(double v)
{
    return std::fabs(v) < COORDINATE_LIMIT; // false for NaN and infinities
}

// One straight piece of a scanned profile, directed from first to second.
struct ProfileLine
{
    Eigen::Vector2d first;
    Eigen::Vector2d second;
};

using ProfileLines = std::vector<ProfileLine, Eigen::aligned_allocator<ProfileLine>>;

// A polyline: consecutive points are joined, a NaN point separates runs that
// are not joined. A list whose last point equals its first is closed.
using ProfilePoints = std::vector<Eigen::Vector2d, Eigen::aligned_allocator<Eigen::Vector2d>>;

// A profile in plain-array form, owned by the caller: point i is (x[i], y[i]).
struct S_ProfileArrays
{
    std::uint32_t numPoints = 0;
    double* x = nullptr;
    double* y = nullptr;
};

// A non-owning view of contiguous points.
struct S_ProfileView
{
    Eigen::Vector2d* points = nullptr;
    std::uint32_t numPoints = 0;
};

} // namespace railmeas

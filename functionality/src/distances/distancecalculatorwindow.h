#pragma once
// The window search of the nearest-points engine: for each measured point
// only `window` reference segments are searched, beginning where the order
// of the measured points puts the point along the reference.
//
// Thread safety: prepared tables are only read by the searches, so several
// threads may search the same tables at once.

#include "distancecalculatorgeometry.h"

#include <cstdint>
#include <vector>

namespace railmeas {

// Where the search looks for the segment nearest to a point: `window`
// segments of the reference, beginning at segment startIndex (taken modulo
// the number of segments) and wrapping round to segment 0. step is how far
// the window moves along the reference from one measured point to the next.
struct S_WindowSearch
{
    std::int32_t startIndex = 0;
    std::int32_t window = 0;
    double step = 0;
};

// What the search needs of a reference again and again, made once per
// computation: the coordinates, the line equation of every segment and the
// squared distance of every point from the centre, each in its own column.
// The values are exactly those the search would otherwise compute on the
// spot.
class C_ReferenceTables
{
public:
    // The storage grows to the largest reference seen and is kept.
    void prepare(const S_ProfileView& reference, const Eigen::Vector2d& lmsCenter);

    std::uint32_t numPoints() const { return m_NumPoints; }
    const double* x() const { return m_X.data(); }
    const double* y() const { return m_Y.data(); }
    const double* normalX() const { return m_NormalX.data(); }
    const double* normalY() const { return m_NormalY.data(); }
    const double* offset() const { return m_Offset.data(); }
    const double* directionX() const { return m_DirectionX.data(); }
    const double* directionY() const { return m_DirectionY.data(); }
    const double* centreDistances() const { return m_CentreDistances.data(); }
    const Eigen::Vector2d& lmsCenter() const { return m_LmsCenter; }

    // Each value of point / segment k twice over, for searches of two
    // measured points at a time (one per vector lane). The line terms of
    // the last entry are 0.
    struct alignas(16) S_Doubled
    {
        double x[2], y[2], directionX[2], directionY[2], normalX[2], normalY[2], offset[2];
    };
    const S_Doubled* doubled() const { return m_Doubled.data(); }

private:
    std::vector<S_Doubled> m_Doubled;
    std::uint32_t m_NumPoints = 0;
    std::vector<double> m_X;
    std::vector<double> m_Y;
    std::vector<double> m_NormalX;
    std::vector<double> m_NormalY;
    std::vector<double> m_Offset;
    std::vector<double> m_DirectionX;
    std::vector<double> m_DirectionY;
    std::vector<double> m_CentreDistances;
    Eigen::Vector2d m_LmsCenter = Eigen::Vector2d::Zero();
};

// Signed distance of x from the nearest segment of the search window, the
// first of equally near ones; NaN when no segment of the window gives a
// value (all of them touch a NaN reference point, or the reference has fewer
// than two points).
double windowDistance(const S_WindowSearch& search, const C_ReferenceTables& tables, const Eigen::Vector2d& x);
// The same for a single search: prepares the tables itself.
double windowDistance(const S_WindowSearch& search, const S_ProfileView& reference, const Eigen::Vector2d& x,
                      const Eigen::Vector2d& lmsCenter);

// The search over one run of measured points, fed in consecutive pieces:
// leading NaN points get NaN; the window is anchored window / 2 segments
// before the reference point nearest to the first finite point of the run
// and moves on by step for every point from there. tables must be prepared
// for reference; both must outlive the run.
class C_WindowSearchRun
{
public:
    C_WindowSearchRun(const S_ProfileView& reference, const C_ReferenceTables& tables, std::int32_t window,
                      double step);
    // The distances of the next points of the run.
    void distances(const S_ProfileView& points, double* distances);

    // Where the window of a run is anchored when firstPoint is its first
    // finite point.
    static double anchorPosition(const S_ProfileView& reference, const Eigen::Vector2d& firstPoint,
                                 std::int32_t window);
    // The position `steps` points after one at `position`, summed one step at
    // a time exactly as a run sums it.
    static double positionAfter(double position, double step, std::uint64_t steps);
    // Goes on as a run anchored before that has reached position: a later
    // piece of a longer run, computed on its own, gives that run's distances
    // bit for bit.
    void continueAt(double position);

private:
    const S_ProfileView m_Reference;
    const C_ReferenceTables& m_Tables;
    S_WindowSearch m_Search;
    bool m_Anchored = false;
    double m_Position = 0;
};

// A whole run in one piece.
void windowSearchDistances(const S_ProfileView& reference, const C_ReferenceTables& tables,
                           const S_ProfileView& points, double* distances, std::int32_t window, double step);

// Signed distance of x from the nearest of all segments of the reference.
double profileDistance(const S_ProfileView& reference, const Eigen::Vector2d& x, const Eigen::Vector2d& lmsCenter);

} // namespace railmeas

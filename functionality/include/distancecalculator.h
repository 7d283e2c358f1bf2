#pragma once
// Signed distances of measured profile points from a reference profile:
// positive outside the reference outline, negative inside (for a reference
// that runs counter-clockwise, as the scan-line segmentation delivers it).
//
// C_ProfilesDistanceCalculator holds the parameters and the engines. By
// default it picks the engine by the size of the reference: the brute-force
// engine for fewer than BRUTE_FORCE_REFERENCE_LIMIT points, the
// nearest-points engine for longer references. The parameters can name an
// engine instead; the exact engine gives what brute force gives at the
// speed of an index search. An empty reference always gives the plain
// distance from the measurement centre.
//
// Coordinates must stay well below 1e150 in magnitude: beyond it squared
// distances overflow and the results mean nothing. Distances carry a
// rounding error of some 1e-15 times the coordinates' magnitude, so a
// distance below that has no reliable sign.
//
// Thread safety: a calculator serves one caller at a time. Parallel
// computations run on the engines' own pools and are finished when a call
// returns.

#include "distancetypes.h"
#include "profiletypes.h"
#include "quietnan.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>

namespace railmeas {

class C_DistanceCalculatorBruteForce;
class C_DistanceCalculator;
class C_DistanceCalculatorExact;

// References shorter than this are measured by the brute-force engine.
constexpr std::uint32_t BRUTE_FORCE_REFERENCE_LIMIT = 32;

// The engine a calculator measures with.
enum class DistanceEngine
{
    // Brute force below BRUTE_FORCE_REFERENCE_LIMIT reference points, the
    // window search from there on.
    automatic,
    // The nearest segment through a spatial index: exactly what brute force
    // gives, for any reference and any order of the measured points.
    exact,
    // The window search: assumes that the measured points follow the
    // reference evenly and in its order; searches `precision` segments.
    nearestPoints,
    // Every measured point against every segment.
    bruteForce,
};

// The scanner centre the tool and the Python package measure with unless
// told otherwise.
constexpr double DEFAULT_LMS_CENTER_X = 0.0;
constexpr double DEFAULT_LMS_CENTER_Y = 1.0;

// The most parts the tool and the Python package let a computation be cut
// into: beyond it each part costs a thread and memory for nothing.
constexpr std::int32_t MAX_DISTANCE_PARTS = 256;

struct S_DistanceCalcParameters
{
    // Parts a parallel computation is cut into; more than one makes the
    // brute-force and the exact engine run on their pools as well. The
    // brute-force engine runs at most as many parts as its pool holds.
    std::int32_t numParts = defaultNumParts();
    // Reference segments the nearest-points engine searches per point; > 0
    // whichever engine is chosen.
    std::int32_t precision = 0;
    // Points the engines' buffers are first made for (0: none until used).
    std::uint32_t pointsCapacity = 0;
    // The scanner centre; must not hold NaN.
    Eigen::Vector2d lmsCenter = Eigen::Vector2d::Constant(quietNaN());
    DistanceEngine engine = DistanceEngine::automatic;

    // The number of processors of the machine.
    static std::int32_t defaultNumParts();
};

class C_ProfilesDistanceCalculator
{
public:
    C_ProfilesDistanceCalculator();
    ~C_ProfilesDistanceCalculator();
    C_ProfilesDistanceCalculator(const C_ProfilesDistanceCalculator&) = delete;
    C_ProfilesDistanceCalculator& operator=(const C_ProfilesDistanceCalculator&) = delete;

    // Replaces the engines. Throws PreconditionError when lmsCenter holds
    // NaN (checked first) or precision is not positive; then no engine is
    // left. numParts < 1 is rejected while the engines are made (no
    // nearest-points engine is left then).
    void setup(const S_DistanceCalcParameters& parameters);

    // The engine that measures against a reference of referencePoints points
    // with the parameters of the last setup.
    enum class Engine { fromCenter, bruteForce, nearestPoints, exact };
    Engine engineFor(std::uint32_t referencePoints) const;
    // The parts that call runs at once (1: on the calling thread).
    std::int32_t partsFor(std::uint32_t referencePoints) const;

    // One signed distance per measured point into distances (measured.numPoints
    // doubles, owned by the caller), and the points with the smallest and the
    // largest of them. Throws PreconditionError before a successful setup.
    void calcProfilesDistances(const S_ProfileArrays& reference, const S_ProfileArrays& measured, double* distances,
                               S_DistanceExtremes& extremes);

private:
    ProfileLines lines; // the reference's segments, for brute force and the exact engine
    std::unique_ptr<C_DistanceCalculatorBruteForce> m_BruteForceEngine;
    std::unique_ptr<C_DistanceCalculator> m_NearestPointsEngine;
    std::unique_ptr<C_DistanceCalculatorExact> m_ExactEngine; // only when chosen
    S_DistanceCalcParameters m_Parameters;
};

} // namespace railmeas

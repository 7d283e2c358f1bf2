#pragma once
// Signed distances of measured profile points from a reference profile:
// positive outside the reference outline, negative inside (for a reference
// that runs counter-clockwise, as the scan-line segmentation delivers it).
//
// C_ProfilesDistanceCalculator holds the parameters and the one engine they
// name: exact by default (what brute force gives, at the speed of an index
// search), the window search, or brute force. An empty reference always
// gives the plain distance from the measurement centre.
//
// Coordinates must stay below COORDINATE_LIMIT (1e150) in magnitude: beyond
// it squared distances overflow and the results mean nothing. Distances carry a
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

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace railmeas {

class C_DistanceCalculatorBruteForce;
class C_DistanceCalculator;
class C_DistanceCalculatorExact;

// Below this many reference points brute force costs less than building an
// index or a window search.
constexpr std::uint32_t BRUTE_FORCE_REFERENCE_LIMIT = 32;

// The engine a calculator measures with; the tool (--engine) and the Python
// package (engine=) name them by the same words (distanceEngineName).
enum class DistanceEngine
{
    // The nearest segment through a spatial index: exactly what brute force
    // gives, for any reference and any order of the measured points.
    exact,
    // The window search: assumes that the measured points follow the
    // reference evenly and in its order; searches `precision` segments.
    window,
    // Every measured point against every segment.
    brute,
};

// The window the window engine searches unless told otherwise, in
// reference segments.
constexpr std::int32_t DEFAULT_DISTANCE_WINDOW = 10;

// Every engine, the default first.
constexpr std::array<DistanceEngine, 3> DISTANCE_ENGINES = {DistanceEngine::exact, DistanceEngine::window,
                                                            DistanceEngine::brute};
constexpr DistanceEngine DEFAULT_DISTANCE_ENGINE = DistanceEngine::exact;

// "exact", "window" or "brute".
const char* distanceEngineName(DistanceEngine engine);
// The engine of that name; false (engine untouched) for any other text.
bool distanceEngineNamed(std::string_view name, DistanceEngine& engine);
// "exact, window or brute": the words a user can give.
std::string_view distanceEngineWords();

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
    // Reference segments the window engine searches per point; > 0
    // whichever engine is chosen.
    std::int32_t precision = 0;
    // Points the engines' buffers are first made for (0: none until used).
    std::uint32_t pointsCapacity = 0;
    // The scanner centre; must not hold NaN.
    Eigen::Vector2d lmsCenter = Eigen::Vector2d::Constant(quietNaN());
    DistanceEngine engine = DEFAULT_DISTANCE_ENGINE;

    // The processors this process may run on (usableProcessors).
    static std::int32_t defaultNumParts();
};

class C_ProfilesDistanceCalculator
{
public:
    C_ProfilesDistanceCalculator();
    ~C_ProfilesDistanceCalculator();
    C_ProfilesDistanceCalculator(const C_ProfilesDistanceCalculator&) = delete;
    C_ProfilesDistanceCalculator& operator=(const C_ProfilesDistanceCalculator&) = delete;

    // Replaces the engine by the one the parameters name; no other engine is
    // built. Throws PreconditionError when lmsCenter holds NaN (checked
    // first) or precision is not positive; then no engine is left. numParts
    // < 1 is rejected while the engine is made (by the pool of the exact and
    // the window engine, by a PreconditionError for brute force); none is
    // left then.
    void setup(const S_DistanceCalcParameters& parameters);

    // The engine of the last setup (an empty reference is measured from the
    // centre whatever it is).
    DistanceEngine engine() const { return m_Parameters.engine; }
    // The parts a call against a reference of referencePoints points runs
    // at once (1: on the calling thread).
    std::int32_t partsFor(std::uint32_t referencePoints) const;

    // One signed distance per measured point into distances (measured.numPoints
    // doubles, owned by the caller), and the points with the smallest and the
    // largest of them. Throws PreconditionError before a successful setup.
    void calcProfilesDistances(const S_ProfileArrays& reference, const S_ProfileArrays& measured, double* distances,
                               S_DistanceExtremes& extremes);

private:
    // Distances of the measured points from the centre, for an empty reference.
    void calcDistancesFromCenter(const S_ProfileArrays& measured, double* distances, S_DistanceExtremes& extremes);

    ProfileLines lines; // the reference's segments, for brute force and the exact engine
    // The engine the parameters name; the others stay null.
    std::unique_ptr<C_DistanceCalculatorBruteForce> m_BruteForceEngine;
    std::unique_ptr<C_DistanceCalculator> m_NearestPointsEngine;
    std::unique_ptr<C_DistanceCalculatorExact> m_ExactEngine;
    std::vector<Eigen::Vector2d> m_Measured; // the measured points, for distances from the centre
    S_DistanceCalcParameters m_Parameters;
};

} // namespace railmeas

/*
 * Computes measured-to-reference distances with the one engine named in the parameters: exact,
 * window or brute. A successful setup builds that engine alone, and calcProfilesDistances checks
 * for it before dispatching on the same stored choice. An empty reference bypasses the engines and
 * measures from lmsCenter. The lines and m_Measured buffers are members reused from call to call,
 * so two calls on one object must not overlap.
 */
#include "distancecalculator.h"

#include "diagnostics.h"
#include "distancecalculatorbruteforce.h"
#include "distancecalculatorexact.h"
#include "distancecalculatornearestpoints.h"
#include "distancecalculatorparts.h"
#include "processors.h"
#include "profiles.h"

#include <algorithm>
#include <string>

namespace railmeas {

const char* distanceEngineName(DistanceEngine engine)
{
    switch (engine) {
    case DistanceEngine::exact:
        return "exact";
    case DistanceEngine::window:
        return "window";
    case DistanceEngine::brute:
        return "brute";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "exact";
}

// Compares with the names from distanceEngineName, so parsing and printing cannot drift apart. The
// match is exact, including case, and engine is left untouched when nothing matches.
bool distanceEngineNamed(std::string_view name, DistanceEngine& engine)
{
    for (const DistanceEngine e : DISTANCE_ENGINES)
        if (name == distanceEngineName(e)) {
            engine = e;
            return true;
        }
    return false;
}

std::string_view distanceEngineWords()
{
    // Built once, on the first call; being static, the string outlives the returned view's users
    // during normal running.
    static const std::string words = [] {
        std::string text;
        // Three entries a, b, c give "a, b or c". The test for i == 0 comes first, so a single
        // entry gets no " or ".
        for (std::size_t i = 0; i < DISTANCE_ENGINES.size(); ++i)
            text += std::string(i == 0 ? "" : i + 1 == DISTANCE_ENGINES.size() ? " or " : ", ") +
                    distanceEngineName(DISTANCE_ENGINES[i]);
        return text;
    }();
    return words;
}

std::int32_t S_DistanceCalcParameters::defaultNumParts()
{
    return std::int32_t(usableProcessors());
}

C_ProfilesDistanceCalculator::C_ProfilesDistanceCalculator() = default;

C_ProfilesDistanceCalculator::~C_ProfilesDistanceCalculator() = default;

namespace {

// The brute-force engine runs no more parts than its pool holds; its results
// do not depend on the number of parts.
std::int32_t bruteForceParts(std::int32_t numParts)
{
    return std::min(numParts, std::int32_t(C_DistanceCalculatorBruteForce::MAX_THREADS));
}

} // namespace

// Reports the parts a calculation would use: the centre distances are computed in one plain loop
// on the calling thread, and brute force is capped at its pool size.
std::int32_t C_ProfilesDistanceCalculator::partsFor(std::uint32_t referencePoints) const
{
    if (referencePoints == 0)
        return 1;
    if (m_Parameters.engine == DistanceEngine::brute)
        return bruteForceParts(m_Parameters.numParts);
    return m_Parameters.numParts;
}

void C_ProfilesDistanceCalculator::setup(const S_DistanceCalcParameters& parameters)
{
    // All engines are dropped before the checks, so a failed setup cannot leave one behind that
    // runs with the previous parameters.
    m_BruteForceEngine.reset();
    m_NearestPointsEngine.reset();
    m_ExactEngine.reset();
    RAILMEAS_REQUIRE(!parameters.lmsCenter.hasNaN());
    RAILMEAS_REQUIRE(parameters.precision > 0);
    lines.reserve(BRUTE_FORCE_REFERENCE_LIMIT);
    // Stored before the engine is built: if building fails, the new choice meets a null pointer
    // and calcProfilesDistances stops at its check.
    m_Parameters = parameters;
    switch (parameters.engine) {
    case DistanceEngine::exact:
        m_ExactEngine = std::make_unique<C_DistanceCalculatorExact>(parameters.numParts);
        break;
    case DistanceEngine::window:
        m_NearestPointsEngine = std::make_unique<C_DistanceCalculator>(parameters.precision, parameters.pointsCapacity,
                                                                       parameters.numParts);
        break;
    case DistanceEngine::brute:
        // The other engines' pools refuse no parts; this one would run them
        // on the calling thread.
        RAILMEAS_REQUIRE(parameters.numParts >= 1);
        // The engine gets the capped number, because its parallel calculation throws when it has
        // more parts than pool threads.
        m_BruteForceEngine = std::make_unique<C_DistanceCalculatorBruteForce>(parameters.pointsCapacity,
                                                                              bruteForceParts(parameters.numParts));
        break;
    }
}

void C_ProfilesDistanceCalculator::calcDistancesFromCenter(const S_ProfileArrays& measured, double* distances,
                                                           S_DistanceExtremes& extremes)
{
    // The separate x and y arrays are gathered into points because extremesOfDistances takes a
    // profile view. These distances are norms, so they carry no inside or outside sign, and a NaN
    // coordinate gives a NaN distance.
    m_Measured.resize(measured.numPoints);
    for (std::uint32_t i = 0; i < measured.numPoints; ++i) {
        m_Measured[i] = Eigen::Vector2d(measured.x[i], measured.y[i]);
        distances[i] = (m_Parameters.lmsCenter - m_Measured[i]).norm();
    }
    extremes = extremesOfDistances(S_ProfileView{m_Measured.data(), measured.numPoints}, distances).extremes();
}

void C_ProfilesDistanceCalculator::calcProfilesDistances(const S_ProfileArrays& reference,
                                                         const S_ProfileArrays& measured, double* distances,
                                                         S_DistanceExtremes& extremes)
{
    // Checked in every build: before a successful setup the engine is null.
    switch (m_Parameters.engine) {
    case DistanceEngine::brute:
        RAILMEAS_REQUIRE(m_BruteForceEngine);
        break;
    case DistanceEngine::window:
        RAILMEAS_REQUIRE(m_NearestPointsEngine);
        break;
    case DistanceEngine::exact:
        RAILMEAS_REQUIRE(m_ExactEngine);
        break;
    }
    const Eigen::Vector2d& lmsCenter = m_Parameters.lmsCenter;
    const bool parallel = m_Parameters.numParts > 1;
    // Comes after the engine check, so a missing setup is noticed even when the reference is
    // empty.
    if (reference.numPoints == 0) {
        calcDistancesFromCenter(measured, distances, extremes);
        return;
    }
    switch (m_Parameters.engine) {
    case DistanceEngine::brute:
        linesFromPoints(reference, lines);
        if (parallel)
            m_BruteForceEngine->calcDistancesParallel(lines, measured, distances, extremes, lmsCenter);
        else
            m_BruteForceEngine->calcDistances(lines, measured, distances, extremes, lmsCenter);
        break;
    case DistanceEngine::window:
        // Unlike the other two engines, this one takes the parallel call even with a single part,
        // and it reads the reference points directly instead of lines.
        m_NearestPointsEngine->calcDistancesParallel(reference, measured, distances, extremes, lmsCenter);
        break;
    case DistanceEngine::exact:
        linesFromPoints(reference, lines);
        if (parallel)
            m_ExactEngine->calcDistancesParallel(lines, measured, distances, extremes, lmsCenter);
        else
            m_ExactEngine->calcDistances(lines, measured, distances, extremes, lmsCenter);
        break;
    }
}

} // namespace railmeas

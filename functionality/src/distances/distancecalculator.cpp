#include "distancecalculator.h"

#include "diagnostics.h"
#include "distancecalculatorbruteforce.h"
#include "distancecalculatorexact.h"
#include "distancecalculatornearestpoints.h"
#include "profiles.h"

#include <Poco/Environment.h>

#include <algorithm>

namespace railmeas {

std::int32_t S_DistanceCalcParameters::defaultNumParts()
{
    return std::int32_t(Poco::Environment::processorCount());
}

C_ProfilesDistanceCalculator::C_ProfilesDistanceCalculator() = default;

C_ProfilesDistanceCalculator::~C_ProfilesDistanceCalculator() = default;

C_ProfilesDistanceCalculator::Engine C_ProfilesDistanceCalculator::engineFor(std::uint32_t referencePoints) const
{
    if (referencePoints == 0)
        return Engine::fromCenter;
    switch (m_Parameters.engine) {
    case DistanceEngine::exact:
        return Engine::exact;
    case DistanceEngine::nearestPoints:
        return Engine::nearestPoints;
    case DistanceEngine::bruteForce:
        return Engine::bruteForce;
    case DistanceEngine::automatic:
        break;
    }
    return referencePoints < BRUTE_FORCE_REFERENCE_LIMIT ? Engine::bruteForce : Engine::nearestPoints;
}

namespace {

// The brute-force engine runs no more parts than its pool holds; its results
// do not depend on the number of parts.
std::int32_t bruteForceParts(std::int32_t numParts)
{
    return std::min(numParts, std::int32_t(C_DistanceCalculatorBruteForce::MAX_THREADS));
}

} // namespace

std::int32_t C_ProfilesDistanceCalculator::partsFor(std::uint32_t referencePoints) const
{
    switch (engineFor(referencePoints)) {
    case Engine::fromCenter:
        return 1;
    case Engine::bruteForce:
        return bruteForceParts(m_Parameters.numParts);
    case Engine::nearestPoints:
    case Engine::exact:
        break;
    }
    return m_Parameters.numParts;
}

void C_ProfilesDistanceCalculator::setup(const S_DistanceCalcParameters& parameters)
{
    m_BruteForceEngine.reset();
    m_NearestPointsEngine.reset();
    m_ExactEngine.reset();
    RAILMEAS_REQUIRE(!parameters.lmsCenter.hasNaN());
    RAILMEAS_REQUIRE(parameters.precision > 0);
    lines.reserve(BRUTE_FORCE_REFERENCE_LIMIT);
    m_Parameters = parameters;
    m_BruteForceEngine = std::make_unique<C_DistanceCalculatorBruteForce>(parameters.pointsCapacity,
                                                                          bruteForceParts(parameters.numParts));
    m_NearestPointsEngine = std::make_unique<C_DistanceCalculator>(parameters.precision, parameters.pointsCapacity,
                                                                   parameters.numParts);
    if (parameters.engine == DistanceEngine::exact)
        m_ExactEngine = std::make_unique<C_DistanceCalculatorExact>(parameters.numParts);
}

void C_ProfilesDistanceCalculator::calcProfilesDistances(const S_ProfileArrays& reference,
                                                         const S_ProfileArrays& measured, double* distances,
                                                         S_DistanceExtremes& extremes)
{
    // Checked in every build: a null engine would be dereferenced below.
    RAILMEAS_REQUIRE(m_BruteForceEngine);
    RAILMEAS_REQUIRE(m_NearestPointsEngine);
    const Eigen::Vector2d& lmsCenter = m_Parameters.lmsCenter;
    const bool parallel = m_Parameters.numParts > 1;
    switch (engineFor(reference.numPoints)) {
    case Engine::fromCenter:
        m_NearestPointsEngine->calcDistancesFromCenter(lmsCenter, measured, distances, extremes);
        break;
    case Engine::bruteForce:
        linesFromPoints(reference, lines);
        if (parallel)
            m_BruteForceEngine->calcDistancesParallel(lines, measured, distances, extremes, lmsCenter);
        else
            m_BruteForceEngine->calcDistances(lines, measured, distances, extremes, lmsCenter);
        break;
    case Engine::nearestPoints:
        m_NearestPointsEngine->calcDistancesParallel(reference, measured, distances, extremes, lmsCenter);
        break;
    case Engine::exact:
        RAILMEAS_REQUIRE(m_ExactEngine);
        linesFromPoints(reference, lines);
        if (parallel)
            m_ExactEngine->calcDistancesParallel(lines, measured, distances, extremes, lmsCenter);
        else
            m_ExactEngine->calcDistances(lines, measured, distances, extremes, lmsCenter);
        break;
    }
}

} // namespace railmeas

/*
 * Picks a distance method by the size of the reference profile and passes the work on. Without
 * reference points the distances are taken from lmsCenter, below BRUTE_FORCE_REFERENCE_LIMIT
 * points the reference becomes lines for the brute-force engine, and from that limit on the
 * nearest-points engine gets the points themselves. A successful setup has to come before
 * calcProfilesDistances, because it creates both engines and stores the centre and part count used
 * there.
 */
#include "distancecalculator.h"

#include "diagnostics.h"
#include "distancecalculatorbruteforce.h"
#include "distancecalculatornearestpoints.h"
#include "profiles.h"

#include <Poco/Environment.h>

#include <limits>

std::int32_t S_DistanceCalcParameters::defaultNumParts()
{
    return std::int32_t(Poco::Environment::processorCount());
}

C_ProfilesDistanceCalculator::C_ProfilesDistanceCalculator() = default;

C_ProfilesDistanceCalculator::~C_ProfilesDistanceCalculator() = default;

C_ProfilesDistanceCalculator::Engine C_ProfilesDistanceCalculator::engineFor(std::uint32_t referencePoints)
{
    if (referencePoints == 0)
        return Engine::fromCenter;
    return referencePoints < BRUTE_FORCE_REFERENCE_LIMIT ? Engine::bruteForce : Engine::nearestPoints;
}

// Only the brute-force range has an upper bound on parts; an empty reference also reports the
// largest int32.
std::int32_t C_ProfilesDistanceCalculator::maxPartsFor(std::uint32_t referencePoints)
{
    return engineFor(referencePoints) == Engine::bruteForce ? std::int32_t(C_DistanceCalculatorBruteForce::MAX_THREADS)
                                                            : std::numeric_limits<std::int32_t>::max();
}

void C_ProfilesDistanceCalculator::setup(const S_DistanceCalcParameters& parameters)
{
    // Both engines go before the checks, so parameters that fail them leave no engine with old
    // settings for calcProfilesDistances to run on.
    m_BruteForceEngine.reset();
    m_NearestPointsEngine.reset();
    REQUIRE(!parameters.lmsCenter.hasNaN());
    // A NaN precision fails here too, since a comparison with NaN is false.
    REQUIRE(parameters.precision > 0);
    lines.reserve(BRUTE_FORCE_REFERENCE_LIMIT);
    m_Parameters = parameters;
    m_BruteForceEngine = std::make_unique<C_DistanceCalculatorBruteForce>(parameters.pointsCapacity,
                                                                          parameters.numParts);
    m_NearestPointsEngine = std::make_unique<C_DistanceCalculator>(parameters.precision, parameters.pointsCapacity,
                                                                   parameters.numParts);
}

void C_ProfilesDistanceCalculator::calcProfilesDistances(const S_ProfileArrays& reference,
                                                         const S_ProfileArrays& measured, double* distances,
                                                         S_DistanceExtremes& extremes)
{
    // Checked in every build: a null engine would be dereferenced below.
    REQUIRE(m_BruteForceEngine);
    REQUIRE(m_NearestPointsEngine);
    const std::uint32_t n = reference.numPoints;
    const Eigen::Vector2d& lmsCenter = m_Parameters.lmsCenter;
    // These branches repeat the thresholds of engineFor, on which maxPartsFor also relies, so a
    // changed limit or order must be changed in both places.
    if (n == 0) {
        m_NearestPointsEngine->calcDistancesFromCenter(lmsCenter, measured, distances, extremes);
    } else if (n < BRUTE_FORCE_REFERENCE_LIMIT) {
        linesFromPoints(reference, lines);
        if (m_Parameters.numParts > 1)
            m_BruteForceEngine->calcDistancesParallel(lines, measured, distances, extremes, lmsCenter);
        else
            m_BruteForceEngine->calcDistances(lines, measured, distances, extremes, lmsCenter);
    } else {
        m_NearestPointsEngine->calcDistancesParallel(reference, measured, distances, extremes, lmsCenter);
    }
}

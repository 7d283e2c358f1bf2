#include "distancecalculator.h"

#include "diagnostics.h"
#include "distancecalculatorbruteforce.h"
#include "distancetestsupport.h"
#include "preconditioncheck.h"

#include <Poco/Exception.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace railmeas {

namespace {

using distancetest::NaN;
using ::testing::HasSubstr;
using Eigen::Vector2d;

S_DistanceCalcParameters parameters(std::int32_t numParts, std::int32_t precision, const Vector2d& lmsCenter)
{
    S_DistanceCalcParameters p;
    p.numParts = numParts;
    p.precision = precision;
    p.lmsCenter = lmsCenter;
    return p;
}

std::vector<double> calc(C_ProfilesDistanceCalculator& calculator, const ProfilePoints& reference,
                         const ProfilePoints& measured, S_DistanceExtremes* extremesOut = nullptr)
{
    const ProfileArraysCopy ref(reference);
    const ProfileArraysCopy prf(measured);
    std::vector<double> distances(measured.size(), 0.0);
    S_DistanceExtremes extremes;
    calculator.calcProfilesDistances(ref.profile(), prf.profile(), distances.data(), extremes);
    if (extremesOut)
        *extremesOut = extremes;
    return distances;
}

std::string setupError(const S_DistanceCalcParameters& p)
{
    C_ProfilesDistanceCalculator calculator;
    try {
        calculator.setup(p);
    } catch (const PreconditionError& e) {
        return e.what();
    }
    return "no error";
}

TEST(ProfilesDistanceCalculator, DefaultsAskForSetup)
{
    const S_DistanceCalcParameters defaults;
    EXPECT_GE(defaults.numParts, 1);
    EXPECT_EQ(0, defaults.precision);
    EXPECT_EQ(0u, defaults.pointsCapacity);
    EXPECT_TRUE(std::isnan(defaults.lmsCenter.x()) && std::isnan(defaults.lmsCenter.y()));
    EXPECT_THAT(setupError(defaults), HasSubstr("\"!parameters.lmsCenter.hasNaN()\""));
}

TEST(ProfilesDistanceCalculator, SetupRejectsBadParametersInOrder)
{
    const struct {
        S_DistanceCalcParameters p;
        const char* expression;
    } cases[] = {
        {parameters(1, 0, {0, 1}), "\"parameters.precision > 0\""},
        {parameters(1, -3, {0, 1}), "\"parameters.precision > 0\""},
        {parameters(1, 0, {NaN, 0}), "\"!parameters.lmsCenter.hasNaN()\""}, // checked first
        {parameters(1, 10, {0, NaN}), "\"!parameters.lmsCenter.hasNaN()\""},
    };
    for (const auto& c : cases) {
        const std::string error = setupError(c.p);
        EXPECT_THAT(error, HasSubstr(std::string("Expression ") + c.expression + " failed in file "));
        EXPECT_THAT(error, HasSubstr("distancecalculator.cpp on line "));
    }
}

TEST(ProfilesDistanceCalculator, NoComputationWithoutASuccessfulSetup)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    C_ProfilesDistanceCalculator calculator;
    EXPECT_PRECONDITION(calc(calculator, triangle, {{0, 0}}), "m_BruteForceEngine");

    EXPECT_PRECONDITION(calculator.setup(parameters(1, 0, {0, 1})), "parameters.precision > 0");
    EXPECT_PRECONDITION(calc(calculator, triangle, {{0, 0}}), "m_BruteForceEngine");

    // No parts: the nearest-points pool refuses, the brute-force engine was
    // made already.
    EXPECT_THROW(calculator.setup(parameters(0, 10, {0, 1})), Poco::AssertionViolationException);
    EXPECT_PRECONDITION(calc(calculator, triangle, {{0, 0}}), "m_NearestPointsEngine");

    calculator.setup(parameters(1, 10, {0, 1}));
    EXPECT_NEAR(-1, calc(calculator, triangle, {{0, 0}})[0], 1e-12) << "usable after a good setup";
}

// Three measured points all at one place beside reference point 0, but
// spread over the reference by their order: the brute-force engine finds the
// true distance for each, the nearest-points engine with window 1 looks for
// the later ones far along the reference.
TEST(ProfilesDistanceCalculator, BruteForceBelow32ReferencePointsNearestPointsFrom32)
{
    for (int n : {31, 32}) {
        const ProfilePoints reference = distancetest::ellipsePoints({0, 0}, 5, 5, n, true);
        const Vector2d beside = reference[0] * 1.1;
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters(1, 1, {0, 0}));
        const std::vector<double> d = calc(calculator, reference, {beside, beside, beside});
        EXPECT_NEAR(0.5, d[0], 1e-12) << n;
        if (n == 31)
            EXPECT_EQ(d[0], d[2]) << "brute force";
        else
            EXPECT_GT(d[2], 1) << "nearest points";
    }
}

// More than one part sends short references to the brute-force pool. Its
// pool holds MAX_THREADS threads; asking for more parts (as the default of
// one part per processor does on a large machine) runs as many as it holds.
TEST(ProfilesDistanceCalculator, PartsBeyondTheBruteForcePoolRunCapped)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    const std::int32_t pool = C_DistanceCalculatorBruteForce::MAX_THREADS;
    for (std::int32_t parts : {4, pool + 1, 4 * pool}) {
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters(parts, 10, {0, 1}));
        EXPECT_EQ(std::min(parts, pool), calculator.partsFor(std::uint32_t(triangle.size()))) << parts;
        EXPECT_EQ(parts, calculator.partsFor(200)) << "nearest points: one thread per part";
        const std::vector<double> d = calc(calculator, triangle, measured);
        EXPECT_NEAR(1, d[0], 1e-12) << parts;
        EXPECT_NEAR(std::sqrt(2.0), d[1], 1e-12) << parts;
        EXPECT_NEAR(std::sqrt(0.5), d[2], 1e-12) << parts;
        EXPECT_NEAR(-1, d[3], 1e-12) << parts;
    }
}

// Named engines: exact and brute force agree bit for bit on any reference;
// the window search assumes that the points follow the reference in order
// and misses where they do not; the automatic choice stays by size.
TEST(ProfilesDistanceCalculator, TheParametersNameTheEngine)
{
    const ProfilePoints reference = distancetest::ellipsePoints({0, 0}, 5, 5, 200, true);
    const Vector2d beside = reference[0] * 1.1;
    const ProfilePoints measured = {beside, beside, beside, reference[100] * 0.9};
    const struct {
        DistanceEngine engine;
        C_ProfilesDistanceCalculator::Engine used;
    } cases[] = {
        {DistanceEngine::automatic, C_ProfilesDistanceCalculator::Engine::nearestPoints},
        {DistanceEngine::nearestPoints, C_ProfilesDistanceCalculator::Engine::nearestPoints},
        {DistanceEngine::bruteForce, C_ProfilesDistanceCalculator::Engine::bruteForce},
        {DistanceEngine::exact, C_ProfilesDistanceCalculator::Engine::exact},
    };
    std::vector<double> bruteForce;
    for (const auto& c : cases) {
        for (std::int32_t parts : {1, 3}) {
            S_DistanceCalcParameters p = parameters(parts, 1, {0, 0});
            p.engine = c.engine;
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(p);
            EXPECT_EQ(c.used, calculator.engineFor(std::uint32_t(reference.size())));
            EXPECT_EQ(C_ProfilesDistanceCalculator::Engine::fromCenter, calculator.engineFor(0));
            const std::vector<double> d = calc(calculator, reference, measured);
            if (c.used == C_ProfilesDistanceCalculator::Engine::nearestPoints) {
                if (parts == 1) {
                    EXPECT_GT(d[2], 1) << "the window has moved on along the reference";
                }
                continue;
            }
            if (bruteForce.empty())
                bruteForce = d;
            for (std::size_t i = 0; i < d.size(); ++i)
                EXPECT_EQ(bruteForce[i], d[i]) << int(c.engine) << " point " << i;
            EXPECT_NEAR(0.5, d[2], 1e-12);
            EXPECT_NEAR(-0.5, d[3], 1e-3);
        }
    }
    // A short reference in automatic mode: brute force.
    C_ProfilesDistanceCalculator calculator;
    calculator.setup(parameters(1, 1, {0, 0}));
    EXPECT_EQ(C_ProfilesDistanceCalculator::Engine::bruteForce,
              calculator.engineFor(BRUTE_FORCE_REFERENCE_LIMIT - 1));
}

// A worn profile wholly inside its reference: every distance is negative,
// so the largest is negative too. The parallel calls merge the extremes of
// their parts; each must give the extremes of the sequential brute force.
TEST(ProfilesDistanceCalculator, ExtremesOfAProfileWhollyInsideItsReference)
{
    const ProfilePoints reference = distancetest::ellipsePoints({0, 2}, 3, 2, 400, true);
    std::vector<double> wear(97);
    for (std::size_t i = 0; i < wear.size(); ++i)
        wear[i] = -0.05 - 0.3 * double((i * 37) % 97) / 97;
    const ProfilePoints worn = distancetest::ellipsePoints({0, 2}, 3, 2, 1000, false, wear);
    ProfilePoints shortReference; // every 20th point: brute force below 32 points
    for (std::size_t i = 0; i < reference.size(); i += 20)
        shortReference.push_back(reference[i]);
    shortReference.push_back(reference.back());
    for (const ProfilePoints* ref : std::initializer_list<const ProfilePoints*>{&reference, &shortReference}) {
        S_DistanceExtremes sequential;
        {
            S_DistanceCalcParameters p = parameters(1, 20, {0, 1});
            p.engine = DistanceEngine::bruteForce;
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(p);
            calc(calculator, *ref, worn, &sequential);
        }
        ASSERT_LT(sequential.max.distance, 0);
        ASSERT_LT(sequential.min.distance, sequential.max.distance);
        for (DistanceEngine engine : {DistanceEngine::automatic, DistanceEngine::bruteForce, DistanceEngine::exact,
                                      DistanceEngine::nearestPoints}) {
            S_DistanceCalcParameters p = parameters(7, 20, {0, 1});
            p.engine = engine;
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(p);
            S_DistanceExtremes extremes;
            const std::vector<double> d = calc(calculator, *ref, worn, &extremes);
            const double largest = *std::max_element(d.begin(), d.end());
            const double smallest = *std::min_element(d.begin(), d.end());
            EXPECT_EQ(largest, extremes.max.distance) << int(engine) << ", " << ref->size() << " reference points";
            EXPECT_EQ(smallest, extremes.min.distance) << int(engine) << ", " << ref->size() << " reference points";
            if (calculator.engineFor(std::uint32_t(ref->size())) != C_ProfilesDistanceCalculator::Engine::nearestPoints) {
                EXPECT_TRUE(distancetest::sameExtremes(sequential, extremes)) << int(engine);
            }
        }
    }
}

TEST(ProfilesDistanceCalculator, EmptyReferenceGivesDistancesFromTheCentre)
{
    C_ProfilesDistanceCalculator calculator;
    calculator.setup(parameters(3, 10, {0, 1}));
    S_DistanceExtremes extremes;
    const std::vector<double> d = calc(calculator, {}, {{3, 5}, {0, 1}, {NaN, NaN}}, &extremes);
    EXPECT_EQ(5, d[0]);
    EXPECT_EQ(0, d[1]);
    EXPECT_TRUE(std::isnan(d[2]));
    EXPECT_EQ(0, extremes.min.distance);
    EXPECT_EQ(5, extremes.max.distance);
}

TEST(ProfilesDistanceCalculator, HouseScenarioWithBothEngines)
{
    const ProfilePoints house = {{-2, -1}, {2, -1}, {2, 2}, {NaN, NaN}, {0, 3}, {-2, 2}, {-2, -1}};
    const ProfilePoints measured = {{2, 4}, {-1, 3}, {0.5, 2.5}};
    const double expected[] = {2, 1 / std::sqrt(5.0), -std::sqrt(0.5)};
    ProfilePoints denseHouse; // the same outline with every segment cut into 8: nearest-points engine
    for (std::size_t i = 0; i + 1 < house.size(); ++i)
        for (int k = 0; k < 8; ++k)
            denseHouse.push_back(k == 0 ? house[i] : Vector2d(house[i] + (house[i + 1] - house[i]) * (k / 8.0)));
    denseHouse.push_back(house.back());
    ASSERT_GE(denseHouse.size(), BRUTE_FORCE_REFERENCE_LIMIT);
    for (const ProfilePoints* reference : std::initializer_list<const ProfilePoints*>{&house, &denseHouse}) {
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters(1, 50, {0, 1}));
        const std::vector<double> d = calc(calculator, *reference, measured);
        for (std::size_t i = 0; i < measured.size(); ++i)
            EXPECT_NEAR(expected[i], d[i], 1e-12) << reference->size() << " reference points, point " << i;
    }
}

} // namespace

} // namespace railmeas

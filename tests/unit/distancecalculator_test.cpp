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
#include <filesystem>
#include <string>

namespace railmeas {

namespace {

using distancetest::NaN;
using ::testing::HasSubstr;
using Eigen::Vector2d;

S_DistanceCalcParameters parameters(std::int32_t numParts, std::int32_t precision, const Vector2d& lmsCenter,
                                    DistanceEngine engine = DEFAULT_DISTANCE_ENGINE)
{
    S_DistanceCalcParameters p;
    p.numParts = numParts;
    p.precision = precision;
    p.lmsCenter = lmsCenter;
    p.engine = engine;
    return p;
}

// The calculator writes one distance per measured point into a plain array, so the vector gets its
// full size beforehand. Exceptions pass through to the caller, which the precondition tests rely
// on.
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

// A setup that is wrongly accepted gives "no error", which then fails the caller's substring
// check. Exceptions of other types are not caught here.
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
    EXPECT_EQ(DistanceEngine::exact, defaults.engine);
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
        // The text stops before the line number, so the test survives edits that move the checks
        // within their file.
        EXPECT_THAT(error, HasSubstr("distancecalculator.cpp on line "));
    }
}

TEST(ProfilesDistanceCalculator, NoComputationWithoutASuccessfulSetup)
{
    const ProfilePoints triangle = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    C_ProfilesDistanceCalculator calculator;
    EXPECT_PRECONDITION(calc(calculator, triangle, {{0, 0}}), "m_ExactEngine");
    EXPECT_PRECONDITION(calc(calculator, {}, {{0, 0}}), "m_ExactEngine") << "from the centre too";

    EXPECT_PRECONDITION(calculator.setup(parameters(1, 0, {0, 1})), "parameters.precision > 0");
    EXPECT_PRECONDITION(calc(calculator, triangle, {{0, 0}}), "m_ExactEngine");

    // No parts: each engine refuses, and none is left.
    for (const DistanceEngine engine : {DistanceEngine::exact, DistanceEngine::window})
        EXPECT_THROW(calculator.setup(parameters(0, 10, {0, 1}, engine)), Poco::AssertionViolationException);
    EXPECT_PRECONDITION(calculator.setup(parameters(0, 10, {0, 1}, DistanceEngine::brute)),
                        "parameters.numParts >= 1");
    EXPECT_PRECONDITION(calc(calculator, triangle, {{0, 0}}), "m_BruteForceEngine");

    calculator.setup(parameters(1, 10, {0, 1}));
    EXPECT_NEAR(-1, calc(calculator, triangle, {{0, 0}})[0], 1e-12) << "usable after a good setup";
}

// Three measured points all at one place beside reference point 0, but
// spread over the reference by their order: the default engine finds the
// true distance for each, short reference or long, where the window search
// with window 1 looks for the later ones far along the reference.
TEST(ProfilesDistanceCalculator, TheDefaultEngineIsExactForAnyReferenceLength)
{
    for (int n : {31, 32, 400}) {
        const ProfilePoints reference = distancetest::ellipsePoints({0, 0}, 5, 5, n, true);
        const Vector2d beside = reference[0] * 1.1;
        C_ProfilesDistanceCalculator calculator;
        S_DistanceCalcParameters p;
        p.numParts = 1;
        p.precision = 1;
        p.lmsCenter = {0, 0};
        calculator.setup(p);
        EXPECT_EQ(DistanceEngine::exact, calculator.engine());
        const std::vector<double> d = calc(calculator, reference, {beside, beside, beside});
        EXPECT_NEAR(0.5, d[0], 1e-12) << n;
        EXPECT_EQ(d[0], d[2]) << n;
        calculator.setup(parameters(1, 1, {0, 0}, DistanceEngine::window));
        EXPECT_GT(calc(calculator, reference, {beside, beside, beside})[2], 1) << n << ": the window moved on";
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
        for (const DistanceEngine engine : {DistanceEngine::window, DistanceEngine::exact}) {
            calculator.setup(parameters(parts, 10, {0, 1}, engine));
            EXPECT_EQ(parts, calculator.partsFor(200)) << "one thread per part";
            EXPECT_EQ(1, calculator.partsFor(0)) << "from the centre, on the calling thread";
        }
        calculator.setup(parameters(parts, 10, {0, 1}, DistanceEngine::brute));
        EXPECT_EQ(std::min(parts, pool), calculator.partsFor(std::uint32_t(triangle.size()))) << parts;
        const std::vector<double> d = calc(calculator, triangle, measured);
        EXPECT_NEAR(1, d[0], 1e-12) << parts;
        EXPECT_NEAR(std::sqrt(2.0), d[1], 1e-12) << parts;
        EXPECT_NEAR(std::sqrt(0.5), d[2], 1e-12) << parts;
        EXPECT_NEAR(-1, d[3], 1e-12) << parts;
    }
}

// Named engines: exact and brute force agree bit for bit on any reference;
// the window search assumes that the points follow the reference in order
// and misses where they do not.
TEST(ProfilesDistanceCalculator, TheParametersNameTheEngine)
{
    const ProfilePoints reference = distancetest::ellipsePoints({0, 0}, 5, 5, 200, true);
    const Vector2d beside = reference[0] * 1.1;
    const ProfilePoints measured = {beside, beside, beside, reference[100] * 0.9};
    std::vector<double> bruteForce;
    for (const DistanceEngine engine : DISTANCE_ENGINES) {
        for (std::int32_t parts : {1, 3}) {
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(parameters(parts, 1, {0, 0}, engine));
            EXPECT_EQ(engine, calculator.engine());
            const std::vector<double> d = calc(calculator, reference, measured);
            if (engine == DistanceEngine::window) {
                if (parts == 1) {
                    EXPECT_GT(d[2], 1) << "the window has moved on along the reference";
                }
                continue;
            }
            if (bruteForce.empty())
                bruteForce = d;
            for (std::size_t i = 0; i < d.size(); ++i)
                EXPECT_EQ(bruteForce[i], d[i]) << distanceEngineName(engine) << " point " << i;
            EXPECT_NEAR(0.5, d[2], 1e-12);
            EXPECT_NEAR(-0.5, d[3], 1e-3);
        }
    }
}

// The threads of this process.
std::size_t threadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Setting up builds the named engine alone: only its pool starts threads
// (its minimum: 2 for brute force, 1 for the others), and a new setup stops
// the old engine's.
TEST(ProfilesDistanceCalculator, SetupBuildsOnlyTheNamedEngine)
{
    const struct {
        DistanceEngine engine;
        std::size_t threads;
    } cases[] = {{DistanceEngine::exact, 1}, {DistanceEngine::window, 1}, {DistanceEngine::brute, 2}};
    {
        // A thread sanitizer starts a helper thread of its own with the
        // first thread the process starts: counted from here on.
        C_ProfilesDistanceCalculator first;
        first.setup(parameters(1, 10, {0, 1}, DistanceEngine::window));
    }
    const std::size_t before = threadCount();
    C_ProfilesDistanceCalculator calculator;
    for (const auto& c : cases) {
        calculator.setup(parameters(4, 10, {0, 1}, c.engine));
        EXPECT_EQ(before + c.threads, threadCount()) << distanceEngineName(c.engine);
    }
}

// The words of the tool and the Python package, both ways.
TEST(ProfilesDistanceCalculator, EnginesHaveOneWordEach)
{
    for (const DistanceEngine engine : DISTANCE_ENGINES) {
        DistanceEngine named = engine == DistanceEngine::exact ? DistanceEngine::brute : DistanceEngine::exact;
        EXPECT_TRUE(distanceEngineNamed(distanceEngineName(engine), named));
        EXPECT_EQ(engine, named);
    }
    EXPECT_EQ(std::string_view("exact, window or brute"), distanceEngineWords());
    for (const char* word : {"auto", "automatic", "Exact", "", "bruteForce", "nearestPoints"}) {
        DistanceEngine untouched = DistanceEngine::window;
        EXPECT_FALSE(distanceEngineNamed(word, untouched)) << word;
        EXPECT_EQ(DistanceEngine::window, untouched) << word;
    }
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
            S_DistanceCalcParameters p = parameters(1, 20, {0, 1}, DistanceEngine::brute);
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(p);
            calc(calculator, *ref, worn, &sequential);
        }
        ASSERT_LT(sequential.max.distance, 0);
        ASSERT_LT(sequential.min.distance, sequential.max.distance);
        for (const DistanceEngine engine : DISTANCE_ENGINES) {
            S_DistanceCalcParameters p = parameters(7, 20, {0, 1}, engine);
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(p);
            S_DistanceExtremes extremes;
            const std::vector<double> d = calc(calculator, *ref, worn, &extremes);
            const double largest = *std::max_element(d.begin(), d.end());
            const double smallest = *std::min_element(d.begin(), d.end());
            const char* name = distanceEngineName(engine);
            EXPECT_EQ(largest, extremes.max.distance) << name << ", " << ref->size() << " reference points";
            EXPECT_EQ(smallest, extremes.min.distance) << name << ", " << ref->size() << " reference points";
            if (engine != DistanceEngine::window) {
                EXPECT_TRUE(distancetest::sameExtremes(sequential, extremes)) << name;
            }
        }
    }
}

TEST(ProfilesDistanceCalculator, EmptyReferenceGivesDistancesFromTheCentre)
{
    for (const DistanceEngine engine : DISTANCE_ENGINES) {
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters(3, 10, {0, 1}, engine));
        S_DistanceExtremes extremes;
        const std::vector<double> d = calc(calculator, {}, {{3, 5}, {NaN, NaN}, {0, 1}, {-4, 4}}, &extremes);
        const char* name = distanceEngineName(engine);
        EXPECT_EQ(5, d[0]) << name;
        EXPECT_TRUE(std::isnan(d[1])) << name;
        EXPECT_EQ(0, d[2]) << name;
        EXPECT_EQ(5, d[3]) << name;
        EXPECT_EQ(0, extremes.min.distance) << name;
        EXPECT_EQ(0, extremes.min.x) << name;
        EXPECT_EQ(1, extremes.min.y) << name;
        EXPECT_EQ(5, extremes.max.distance) << name;
        EXPECT_EQ(3, extremes.max.x) << name << ": the first of the largest";
    }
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
        // Brute force for the short outline, the window search for the dense one.
        const DistanceEngine named =
            reference->size() < BRUTE_FORCE_REFERENCE_LIMIT ? DistanceEngine::brute : DistanceEngine::window;
        for (const DistanceEngine engine : {named, DistanceEngine::exact}) {
            C_ProfilesDistanceCalculator calculator;
            calculator.setup(parameters(1, 50, {0, 1}, engine));
            const std::vector<double> d = calc(calculator, *reference, measured);
            for (std::size_t i = 0; i < measured.size(); ++i)
                EXPECT_NEAR(expected[i], d[i], 1e-12)
                    << distanceEngineName(engine) << ", " << reference->size() << " reference points, point " << i;
        }
    }
}

} // namespace

} // namespace railmeas

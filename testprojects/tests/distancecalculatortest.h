#pragma once
// The distance suite: both distance engines on two hand-made scenarios with
// known signed distances, and the distances of a synthetic circle from an
// example profile file when present.
// The tests live in this header, so a failed check reports a line of it.

#include "testsuite.h"

#include "checks.h"
#include "distancecalculator.h"
#include "exampleoutput.h"
#include "distancecalculatorbruteforce.h"
#include "distancecalculatornearestpoints.h"
#include "fileutils.h"
#include "profiles.h"
#include "signalfiles.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace railmeas {

// A plain-array copy of a point list. It owns the arrays its profile points
// into, so they are released with it; not copyable, since a copy would share
// the arrays.
class ProfileArraysCopy
{
public:
    explicit ProfileArraysCopy(const ProfilePoints& points)
    {
        m_X.reserve(points.size());
        m_Y.reserve(points.size());
        for (const Eigen::Vector2d& p : points) {
            m_X.push_back(p.x());
            m_Y.push_back(p.y());
        }
        m_Profile = S_ProfileArrays{std::uint32_t(points.size()), m_X.data(), m_Y.data()};
    }
    ProfileArraysCopy(const ProfileArraysCopy&) = delete;
    ProfileArraysCopy& operator=(const ProfileArraysCopy&) = delete;
    ProfileArraysCopy(ProfileArraysCopy&&) = default; // the arrays move with their storage

    const S_ProfileArrays& profile() const { return m_Profile; }

private:
    std::vector<double> m_X;
    std::vector<double> m_Y;
    S_ProfileArrays m_Profile;
};

class DistanceCalculatorTest : public TestSuite
{
public:
    void run() override;

    static ProfileArraysCopy toProfileArrays(const ProfilePoints& points) { return ProfileArraysCopy(points); }

    // Element-wise comparison: one line per mismatching pair (expected value
    // first), then a failed check. Values match when closer than tolerance or
    // both NaN.
    static void compareDistances(const std::vector<double>& distances, const std::vector<double>& expectedDistances,
                                 double tolerance);

    // Both engines, single-threaded, on the same scenario: brute force over
    // the reference's lines, nearest points with window 10.
    static void checkCalcProfilesDistances(const ProfilePoints& reference, const ProfilePoints& measured,
                                           const std::vector<double>& expectedDistances, double tolerance);

    static void testCalcProfilesDistancesTriangle();
    static void testCalcProfilesDistancesHouse();
    // Distances of a circle from the profile in Profile.csv -> Distances.csv;
    // skipped when the profile file is absent.
    static void computeAndExportCSVOfCircle();

private:
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
};

inline void DistanceCalculatorTest::compareDistances(const std::vector<double>& distances,
                                                     const std::vector<double>& expectedDistances, double tolerance)
{
    CHECK(expectedDistances.size() == distances.size());
    bool same = true;
    for (std::size_t i = 0; i < expectedDistances.size(); ++i) {
        const double expected = expectedDistances[i];
        const double actual = distances[i];
        const bool match = std::fabs(expected - actual) < tolerance || (std::isnan(expected) && std::isnan(actual));
        if (!match) {
            std::cout << "elements at index " << i << " don't match: " << expected << " != " << actual << std::endl;
            same = false;
        }
    }
    CHECK_MESSAGE(same, "distances are not the same");
}

inline void DistanceCalculatorTest::checkCalcProfilesDistances(const ProfilePoints& reference,
                                                               const ProfilePoints& measured,
                                                               const std::vector<double>& expectedDistances,
                                                               double tolerance)
{
    const Eigen::Vector2d lmsCenter(0, 1);
    const std::int32_t windowLength = 10;
    const std::uint32_t capacity = 4000;
    const std::int32_t parts = 1;

    const ProfileArraysCopy referenceArrays = toProfileArrays(reference);
    const ProfileArraysCopy measuredArrays = toProfileArrays(measured);
    ProfileLines lines;
    linesFromPoints(referenceArrays.profile(), lines);
    S_DistanceExtremes extremes;

    std::vector<double> bruteForceDistances(measured.size(), 0.0);
    C_DistanceCalculatorBruteForce bruteForce(capacity, parts);
    bruteForce.calcDistances(lines, measuredArrays.profile(), bruteForceDistances.data(), extremes, lmsCenter);
    compareDistances(bruteForceDistances, expectedDistances, tolerance);

    std::vector<double> nearestPointsDistances(measured.size(), 0.0);
    C_DistanceCalculator nearestPoints(windowLength, capacity, parts);
    nearestPoints.calcDistances(referenceArrays.profile(), measuredArrays.profile(), nearestPointsDistances.data(),
                                extremes, lmsCenter);
    compareDistances(nearestPointsDistances, expectedDistances, tolerance);
}

// A closed counter-clockwise triangle.
inline void DistanceCalculatorTest::testCalcProfilesDistancesTriangle()
{
    const ProfilePoints reference = {{-3, -1}, {3, -1}, {0, 2}, {-3, -1}};
    const ProfilePoints measured = {{0, -2}, {4, -2}, {-2, 1}, {0, 0}};
    checkCalcProfilesDistances(reference, measured, {1, 1.41, 0.71, -1}, 0.01);
}

// A house whose right roof slope is missing: the brute-force engine gets four
// lines, the nearest-points engine has to skip the gap.
inline void DistanceCalculatorTest::testCalcProfilesDistancesHouse()
{
    const ProfilePoints reference = {{-2, -1}, {2, -1}, {2, 2}, {NaN, NaN}, {0, 3}, {-2, 2}, {-2, -1}};
    const ProfilePoints measured = {{-3, -2}, {0, -2}, {3, -2}, {3, 1},    {3, 3},  {2, 4},  {0, 5},   {-1, 3},
                                    {-3, 3},  {-3, 1}, {1, 0},  {1, 1},    {1, 2},  {0.5, 2.5}, {-1, 1}, {-1, 0}};
    const std::vector<double> expected = {1.41, 1, 1.41, 1, 1.41, 2,  2,     0.45,
                                          1.41, 1, -1,   -1, -1,   -0.71, -1, -1};
    checkCalcProfilesDistances(reference, measured, expected, 0.01);
}

inline void DistanceCalculatorTest::computeAndExportCSVOfCircle()
{
    const std::string inputName = "Profile.csv";
    const std::string outputName = "Distances.csv";
    if (!fileExists(inputName)) {
        std::cout << "File " << inputName << " not found, skipping.";
        return;
    }
    ProfileLines lines;
    readProfileCsv(lines, inputName, ',');
    ProfilePoints referencePoints;
    scanLineSegments(lines, referencePoints, 0.05);
    const ProfileArraysCopy reference = toProfileArrays(referencePoints);

    const std::uint32_t numPoints = 2000;
    const Eigen::Vector2d centre(0, 2.4);
    const double radius = 1.8;
    ProfilePoints circle;
    circle.reserve(numPoints);
    for (std::uint32_t j = 0; j < numPoints; ++j) {
        const double a = (2 * std::numbers::pi / numPoints) * j;
        circle.emplace_back(std::cos(a) * radius + centre.x(), std::sin(a) * radius + centre.y());
    }
    const ProfileArraysCopy measured = toProfileArrays(circle);

    S_DistanceCalcParameters parameters;
    parameters.numParts = 1;
    parameters.pointsCapacity = 4000;
    parameters.precision = 10;
    parameters.lmsCenter = Eigen::Vector2d(0, 1);
    // The export measures as it always has: brute force for a short
    // reference, the window search for a long one.
    parameters.engine = reference.profile().numPoints < BRUTE_FORCE_REFERENCE_LIMIT ? DistanceEngine::brute
                                                                                   : DistanceEngine::window;
    C_ProfilesDistanceCalculator calculator;
    std::vector<double> distances(numPoints, 0.0);
    S_DistanceExtremes extremes;
    calculator.setup(parameters);
    calculator.calcProfilesDistances(reference.profile(), measured.profile(), distances.data(), extremes);

    if (writeExampleOutput(
            outputName, [&](const std::string& temporary) { return writeValues(temporary, distances); },
            "Error opening output file "))
        std::cout << "Exported " << outputName << " containing distances of the circle with center at " << centre.x()
                  << ", " << centre.y() << ", radius " << radius << " to the reference profile read from "
                  << inputName << "...";
}

} // namespace railmeas

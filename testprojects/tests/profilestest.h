#pragma once
// The profile suite: scan-line segmentation of hand-made scans with known
// results, and the conversion of an example profile file when present.
// The tests live in this header, so a failed check reports a line of it.

#include "testsuite.h"

#include "checks.h"
#include "fileutils.h"
#include "exampleoutput.h"
#include "profiles.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

namespace railmeas {

class ProfilesTest : public TestSuite
{
public:
    void run() override;

    // Element-wise comparison: one line per mismatching point (actual first),
    // then a failed check. Values match when closer than tolerance or both NaN.
    static void compareProfiles(const ProfilePoints& actual, const ProfilePoints& expected, double tolerance);

    static void testScanLineSegmentsEmpty();
    static void testScanLineSegmentsSimple();
    static void testScanLineSegmentsConcave();
    static void testScanLineSegmentsGlueImperfectlyJoinedEdges();
    // Profile.csv in the working directory -> ProfilePoints.csv; skipped when absent.
    static void convertProfileCSVToPoints();

private:
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    static ProfileLine line(double x1, double y1, double x2, double y2)
    {
        return ProfileLine{Eigen::Vector2d(x1, y1), Eigen::Vector2d(x2, y2)};
    }

    static bool valuesMatch(double a, double b, double tolerance)
    {
        return std::fabs(a - b) < tolerance || (std::isnan(a) && std::isnan(b));
    }
};

inline void ProfilesTest::compareProfiles(const ProfilePoints& actual, const ProfilePoints& expected, double tolerance)
{
    CHECK(expected.size() == actual.size());
    bool same = true;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool match = valuesMatch(actual[i].x(), expected[i].x(), tolerance)
                           && valuesMatch(actual[i].y(), expected[i].y(), tolerance);
        if (!match) {
            std::cout << "elements at index " << i << " don't match: " << actual[i] << " != " << expected[i]
                      << std::endl;
            same = false;
        }
    }
    CHECK_MESSAGE(same, "profiles are not the same");
}

inline void ProfilesTest::testScanLineSegmentsEmpty()
{
    const ProfileLines lines;
    ProfilePoints scannedProfile;
    scanLineSegments(lines, scannedProfile, 0.05);
    CHECK(scannedProfile.empty());
}

// A four-sided outline with two open joints.
inline void ProfilesTest::testScanLineSegmentsSimple()
{
    const ProfileLines lines = {
        line(3, -1, 3, 4),
        line(0, -1, -1, 3),
        line(4, 2, 0, 4),
        line(0, -1, 3, -1),
    };
    const ProfilePoints expected = {
        {0, -1}, {3, -1}, {3, 4}, {NaN, NaN}, {4, 2}, {0, 4}, {NaN, NaN}, {-1, 3}, {0, -1},
    };
    ProfilePoints scannedProfile;
    scanLineSegments(lines, scannedProfile, 0.05);
    compareProfiles(scannedProfile, expected, 0.001);
}

// A notch in the bottom edge and a step on the left side; the lines come out
// of order and partly reversed.
inline void ProfilesTest::testScanLineSegmentsConcave()
{
    const ProfileLines lines = {
        line(2, -4, 2, 3),
        line(-2, -4, -2, 0),
        line(-3, 2, -3, 0),
        line(1.8, -2, -1.8, -2),
        line(-2, 2, -2, 3),
        line(2, 3, -2, 3),
        line(-2, 0, -3, 0),
        line(1.8, -2, 1.8, -4),
        line(2, -4, 1.8, -4),
        line(-2, -4, -1.8, -4),
        line(-1.8, -4, -1.8, -2),
    };
    const ProfilePoints expected = {
        {-1.8, -4}, {-1.8, -2}, {1.8, -2}, {1.8, -4}, {2, -4}, {2, 3}, {-2, 3},
        {-2, 2}, {NaN, NaN}, {-3, 2}, {-3, 0}, {-2, 0}, {-2, -4}, {-1.8, -4},
    };
    ProfilePoints scannedProfile;
    scanLineSegments(lines, scannedProfile, 0.05);
    compareProfiles(scannedProfile, expected, 0.001);
}

// Joints that miss each other by small amounts: some close enough to glue.
inline void ProfilesTest::testScanLineSegmentsGlueImperfectlyJoinedEdges()
{
    const ProfileLines lines = {
        line(1, -4, 3, -1),
        line(-4.1, 2, -2.6, 0.26),
        line(5.1, 2, 1.58, 4.58),
        line(5, 2, 3.08, -0.88),
        line(-1, 4.9, -4, 2),
        line(-1.32, -1.21, 1.1, -4),
        line(1.1, 5, -1, 5),
    };
    const ProfilePoints expected = {
        {1.1, 5}, {-0.9, 5}, {-4.1, 2}, {-2.6, 0.26}, {NaN, NaN}, {-1.3, -1.2}, {1, -4},
        {3, -1}, {NaN, NaN}, {3.1, -0.88}, {5, 2}, {1.6, 4.6}, {NaN, NaN},
    };
    ProfilePoints scannedProfile;
    scanLineSegments(lines, scannedProfile, 0.2);
    compareProfiles(scannedProfile, expected, 0.1);
}

inline void ProfilesTest::convertProfileCSVToPoints()
{
    const std::string inputName = "Profile.csv";
    const std::string outputName = "ProfilePoints.csv";
    if (!fileExists(inputName)) {
        std::cout << "File " << inputName << " not found, skipping.";
        return;
    }
    ProfileLines lines;
    readProfileCsv(lines, inputName, ',');
    ProfilePoints points;
    scanLineSegments(lines, points, 0.05);
    writeExampleOutput(outputName, [&](const std::string& temporary) { return writePointsCsv(points, temporary); });
    std::cout << "Converted " << inputName << " to " << outputName << " ";
}

} // namespace railmeas

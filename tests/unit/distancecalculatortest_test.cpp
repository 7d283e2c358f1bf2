/*
 * Tests the scenario suite itself: its comparison of distances, its built-in scenarios and its
 * export of a circle's distances to CSV. Calls that may end the process or write to standard
 * output run in a child, and the tests then judge its exit code and exact output. The export cases
 * use a scratch folder as the child's working directory, write Profile.csv there and read
 * Distances.csv back.
 */
#include "distancecalculatortest.h"

#include "childprocess.h"
#include "scratchfolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

namespace railmeas {

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(DistanceCalculatorTestSuite, CompareDistancesListsMismatchesExpectedFirst)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ChildResult child = runInChild([&] {
        // The second list holds the expected values, which are printed first. Index 2 is NaN in
        // both lists and counts as equal, while NaN against a number is a mismatch on either side.
        // The mismatches are listed together before the child ends with code 6.
        DistanceCalculatorTest::compareDistances({1, 2.5, nan, 4, nan}, {1, 2, nan, nan, 5}, 0.01);
    });
    EXPECT_EQ(6, child.exitCode);
    // Only the beginning is compared, because the message goes on with a source position that
    // changes with the header.
    EXPECT_THAT(child.out, StartsWith("elements at index 1 don't match: 2 != 2.5\n"
                                      "elements at index 3 don't match: nan != 4\n"
                                      "elements at index 4 don't match: 5 != nan\n"
                                      "distances are not the same at "));
    EXPECT_THAT(child.out, HasSubstr("distancecalculatortest.h:"));
    EXPECT_EQ('\n', child.out.back());
}

TEST(DistanceCalculatorTestSuite, CompareDistancesChecksTheSizesFirst)
{
    // The sizes have to agree before elements are compared, or the loop would run past the shorter
    // list.
    const ChildResult child = runInChild([] { DistanceCalculatorTest::compareDistances({1, 2, 3}, {1, 2}, 0.01); });
    EXPECT_EQ(6, child.exitCode);
    EXPECT_THAT(child.out, StartsWith("Condition failed: expectedDistances.size() == distances.size() at "));

    // The difference of 0.005 is within the tolerance of 0.01, so the child ends normally and
    // prints nothing.
    const ChildResult same = runInChild([] { DistanceCalculatorTest::compareDistances({1, 2.005}, {1, 2}, 0.01); });
    EXPECT_EQ(0, same.exitCode);
    EXPECT_EQ("", same.out);
}

TEST(DistanceCalculatorTestSuite, ScenariosPass)
{
    const ChildResult child = runInChild([] {
        DistanceCalculatorTest::testCalcProfilesDistancesTriangle();
        DistanceCalculatorTest::testCalcProfilesDistancesHouse();
    });
    EXPECT_EQ(0, child.exitCode);
    EXPECT_EQ("", child.out);
}

TEST(DistanceCalculatorTestSuite, ToProfileArraysCopiesTheCoordinates)
{
    const ProfilePoints points = {{1, 2}, {-3, 4.5}};
    ProfileArraysCopy arrays = DistanceCalculatorTest::toProfileArrays(points);
    // Moving must leave the new object's profile pointing at valid coordinates, since the old
    // object is no longer to be used.
    const ProfileArraysCopy moved(std::move(arrays));
    ASSERT_EQ(2u, moved.profile().numPoints);
    EXPECT_EQ(-3, moved.profile().x[1]);
    EXPECT_EQ(4.5, moved.profile().y[1]);
    EXPECT_EQ(0u, DistanceCalculatorTest::toProfileArrays({}).profile().numPoints);
}

// The square of half side 3 around the circle's centre (0, 2.4), every side
// cut into piecesPerSide line pieces.
std::string squareProfileCsv(int piecesPerSide)
{
    // The corners are 2.4 - 3 = -0.6 and 2.4 + 3 = 5.4 in y. They run counter-clockwise, which
    // puts the outside on the right, and the first is repeated to close the square.
    const double corners[5][2] = {{-3, -0.6}, {3, -0.6}, {3, 5.4}, {-3, 5.4}, {-3, -0.6}};
    std::ostringstream csv;
    csv << "x1,y1,x2,y2\n";
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < piecesPerSide; ++k) {
            // Both ends are computed from k, so a piece ends at the very parameter where the next
            // one starts. With 10 pieces, k = 1 on the first side runs from x = -2.4 to x = -1.8.
            const double t0 = double(k) / piecesPerSide;
            const double t1 = double(k + 1) / piecesPerSide;
            const auto at = [&](double t, int c) { return corners[side][c] + (corners[side + 1][c] - corners[side][c]) * t; };
            csv << at(t0, 0) << "," << at(t0, 1) << "," << at(t1, 0) << "," << at(t1, 1) << "\n";
        }
    return csv.str();
}

class CircleExport : public ::testing::Test
{
protected:
    void SetUp() override { dir = scratch.path(); }

    ChildResult exportIn()
    {
        return runInChild([this] {
            // The export uses bare file names, and the working directory belongs to the whole
            // process, so it is changed only inside the child.
            fs::current_path(dir);
            DistanceCalculatorTest::computeAndExportCSVOfCircle();
        });
    }

    ScratchFolder scratch;
    fs::path dir;
};

TEST_F(CircleExport, SkipsWithoutAProfile)
{
    // A missing profile is not an error: the child ends with 0 and leaves no output file behind.
    const ChildResult child = exportIn();
    EXPECT_EQ(0, child.exitCode);
    EXPECT_EQ("File Profile.csv not found, skipping.", child.out);
    EXPECT_FALSE(fs::exists(dir / "Distances.csv"));
}

// Every circle point lies inside the square: its distance is that to the
// nearer side, 3 - 1.8 max(|cos a|, |sin a|), negative. Four pieces make a
// short reference (brute force), forty a long one (nearest points).
TEST_F(CircleExport, WritesTheCircleDistancesFromTheProfile)
{
    for (int piecesPerSide : {1, 10}) {
        // The temporary stream is closed at the end of this statement, so the profile is complete
        // on disk before the child reads it. The second pass replaces the profile of the first.
        std::ofstream(dir / "Profile.csv") << squareProfileCsv(piecesPerSide);
        const ChildResult child = exportIn();
        EXPECT_EQ(0, child.exitCode);
        EXPECT_EQ("Exported Distances.csv containing distances of the circle with center at 0, 2.4, radius 1.8 to "
                  "the reference profile read from Profile.csv...",
                  child.out);

        std::ifstream in(dir / "Distances.csv");
        std::vector<double> distances;
        for (std::string line; std::getline(in, line);)
            distances.push_back(std::stod(line));
        ASSERT_EQ(2000u, distances.size()) << piecesPerSide;
        for (std::size_t j = 0; j < distances.size(); ++j) {
            const double a = 2 * std::numbers::pi / 2000 * double(j);
            // At j = 0 the larger of the two is 1, so -(3 - 1.8) = -1.2; at j = 250, 45 degrees,
            // it is about 0.7071, so about -1.7272.
            const double expected = -(3 - 1.8 * std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a))));
            // The tolerance leaves room for the digits lost when coordinates and distances pass
            // through text.
            ASSERT_NEAR(expected, distances[j], 1e-5) << piecesPerSide << " pieces per side, point " << j;
        }
    }
}

} // namespace

} // namespace railmeas

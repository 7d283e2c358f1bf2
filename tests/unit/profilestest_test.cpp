#include "profilestest.h"

#include "childprocess.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace railmeas {

namespace {

namespace fs = std::filesystem;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The report ends with the location of the check inside the suite's header.
const std::regex AT_HEADER_LINE(" at [^ ]*profilestest\\.h:[0-9]+\n$");

TEST(ProfilesTestCompare, SizeMismatchFailsBeforeAnyElementLine)
{
    // The second points differ too, so an element line would appear if the sizes were not checked
    // first.
    const ChildResult r = runInChild([] {
        ProfilesTest::compareProfiles({{1, 2}, {3, 4}, {NaN, NaN}}, {{1, 2}, {9, 9}}, 0.001);
    });
    EXPECT_EQ(6, r.exitCode);
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(0u, r.out.rfind("Condition failed: expected.size() == actual.size() at ", 0)) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, AT_HEADER_LINE)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("elements at index")) << r.out;
}

TEST(ProfilesTestCompare, MismatchLinesThenFailure)
{
    const ChildResult r = runInChild([] {
        ProfilesTest::compareProfiles({{1, 2.5}, {0, 0}, {NaN, NaN}, {1.5, 0}}, {{1, 2}, {0, 0}, {3, 4}, {1, 0}}, 0.5);
    });
    // The difference 2.5 - 2 is exactly 0.5 in binary, so the tolerance itself already counts as a
    // mismatch. All mismatches are listed before the process ends.
    EXPECT_EQ(6, r.exitCode);
    // Actual point first; each point as a column: right-aligned x, line feed, y.
    const std::string lines = "elements at index 0 don't match:   1\n2.5 != 1\n2\n"
                              "elements at index 2 don't match: nan\nnan != 3\n4\n"
                              "elements at index 3 don't match: 1.5\n  0 != 1\n0\n" // a difference of exactly the tolerance
                              "profiles are not the same at ";
    EXPECT_EQ(0u, r.out.rfind(lines, 0)) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, AT_HEADER_LINE)) << r.out;
}

TEST(ProfilesTestCompare, NaNMatchesNaN)
{
    const ChildResult r = runInChild([] {
        // The coordinates differ by 0.0009, just inside the tolerance, and a match prints nothing.
        ProfilesTest::compareProfiles({{NaN, NaN}, {1, 2}}, {{NaN, NaN}, {1.0009, 1.9991}}, 0.001);
    });
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.out);
}

class ConvertProfile : public ::testing::Test
{
protected:
    void SetUp() override { dir = scratch.path(); }

    ChildResult convertIn(const fs::path& folder)
    {
        return runInChild([&] {
            // The working directory belongs to the whole process; changing it in the child leaves
            // the test's own untouched.
            fs::current_path(folder);
            ProfilesTest::convertProfileCSVToPoints();
        });
    }

    ScratchFolder scratch;
    fs::path dir;
};

TEST_F(ConvertProfile, SkipsAMissingFile)
{
    const ChildResult r = convertIn(dir);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("File Profile.csv not found, skipping.", r.out);
    EXPECT_FALSE(fs::exists(dir / "ProfilePoints.csv"));
}

TEST_F(ConvertProfile, WritesTheSegmentedOutline)
{
    // A square, shuffled and partly reversed, one joint missing by 0.03.
    std::ofstream(dir / "Profile.csv") << "x1,y1,x2,y2\n2,2,0,2\n0,0,2,0\n2,2,2,0.03\n0,0,0,2\n";
    // The gap from (2, 0) to (2, 0.03) is glued back to the corner, so the output has 2,0 and no
    // NaN row.
    const ChildResult r = convertIn(dir);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("Converted Profile.csv to ProfilePoints.csv ", r.out);
    std::ifstream in(dir / "ProfilePoints.csv");
    std::ostringstream text;
    text << in.rdbuf();
    // Chain from the last line (turned to run down the left side), counter-clockwise, closed.
    EXPECT_EQ("0,2\n0,0\n2,0\n2,2\n0,2\n", text.str());
}

} // namespace

} // namespace railmeas

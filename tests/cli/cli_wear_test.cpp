// railmeas wear end to end on a synthetic right-side scan: a vertical face
// tilted by 0.001 over 0.12, with a 0.0004 wear bump at heights 0.24..0.26,
// between a foot edge at 0.15 and a top at 0.33.
#include "fixtures.h"
#include "powerprofilewearcalculator.h"
#include "runrailmeas.h"
#include "scratchfolder.h"
#include "signalfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

constexpr double TILT = 0.001 / 0.12; // dy/dz of the face

std::vector<std::pair<double, double>> rightScan()
{
    std::vector<std::pair<double, double>> rows;
    for (int i = 0; i <= 30; ++i)
        rows.emplace_back(0.030 - 0.001 * i, 0.15);
    for (int i = 1; i <= 180; ++i) {
        const double z = 0.15 + 0.001 * i;
        double y = TILT * (z - 0.15);
        if (z > 0.24 && z < 0.26)
            y += 0.0004 * std::sin((z - 0.24) / 0.02 * M_PI);
        rows.emplace_back(y, z);
    }
    for (int i = 1; i <= 30; ++i)
        rows.emplace_back(TILT * 0.18 + 0.001 * i, 0.33);
    return rows;
}

std::string text(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string rowsCsv(const std::vector<std::pair<double, double>>& rows)
{
    std::ostringstream csv;
    csv.precision(17);
    csv << "y,z\n";
    for (const auto& [y, z] : rows)
        csv << y << ',' << z << '\n';
    return csv.str();
}

} // namespace

TEST(WearCommand, RightSideResultsAreTheLibrarysAndTheGeometrys)
{
    ScratchFolder folder;
    const auto rows = rightScan();
    writeFile(folder.path("scan.csv"), rowsCsv(rows));
    const ChildResult r = runRailmeas({"wear", "--side", "right", "--deviations", "scan.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<double> raw;
    for (const auto& [y, z] : rows) {
        raw.push_back(y);
        raw.push_back(z);
    }
    S_PPWCOpts options = C_PowerProfileWearCalculator::getDefaultOptions();
    options.interleaved = true;
    C_PowerProfileWearCalculator c(options);
    ASSERT_TRUE(c.setPoints(raw.data(), std::uint32_t(rows.size())));
    S_PPWCFaceLine line;
    c.getFaceLine(line);
    const S_PPWCPoint top = c.getFaceTopCoords();
    EXPECT_NE(r.out.find("scan.csv: right side, 241 points\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("face top:             y " + text(top.y) + ", z " + text(top.z) + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("maximum wear:         " + text(c.getMaxWear())), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("centre wear:          " + text(c.getCenterWear())), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("face line:            from y " + text(line.bottomY) + ", z " + text(line.bottomZ) +
                         " to y " + text(line.topY) + ", z " + text(line.topZ)),
              std::string::npos)
        << r.out;

    // The bump stands 0.0004 off the face, measured square to the tilted face line.
    EXPECT_NEAR(c.getMaxWear(), 0.0004 / std::sqrt(1 + TILT * TILT), 1e-9);
    EXPECT_NEAR(c.getFaceTilt(), 0.001, 1e-12);
    EXPECT_NE(r.out.find("face tilt:            0.001 over a height of 0.12"), std::string::npos) << r.out;

    std::vector<double> deviations(rows.size());
    ASSERT_EQ(c.getWearDeviations(deviations.data(), std::int32_t(rows.size())), std::int32_t(rows.size()));
    ASSERT_TRUE(writeValues(folder.path("expected.csv"), deviations));
    EXPECT_EQ(readFile(folder.path("scan_wear_right.csv")), readFile(folder.path("expected.csv")));
    const std::vector<std::string> written = linesOf(readFile(folder.path("scan_wear_right.csv")));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "nan"); // the foot is no face
}

TEST(WearCommand, LeftSideAndRawLayoutsGiveTheSameFace)
{
    ScratchFolder folder;
    const auto rows = rightScan();
    writeFile(folder.path("right.csv"), rowsCsv(rows));
    // The left side as the scanner delivers it: top first, y negated.
    std::vector<std::pair<double, double>> left(rows.rbegin(), rows.rend());
    for (auto& [y, z] : left)
        y = -y;
    writeFile(folder.path("left.csv"), rowsCsv(left));
    std::ostringstream interleaved, ys, zs;
    interleaved.precision(17);
    ys.precision(17);
    zs.precision(17);
    for (const auto& [y, z] : rows) {
        interleaved << y << ", " << z << "\n";
        ys << y << ' ';
        zs << z << ' ';
    }
    writeFile(folder.path("interleaved.txt"), interleaved.str());
    writeFile(folder.path("blocks.txt"), ys.str() + "\n" + zs.str() + "\n");

    const ChildResult right = runRailmeas({"wear", "--side", "right", "right.csv"}, folder.path());
    const ChildResult mirrored = runRailmeas({"wear", "--side", "left", "left.csv"}, folder.path());
    const ChildResult inter =
        runRailmeas({"wear", "--side", "right", "--interleaved", "interleaved.txt"}, folder.path());
    const ChildResult blocks = runRailmeas({"wear", "--side", "right", "--blocks", "blocks.txt"}, folder.path());
    for (const ChildResult* r : {&right, &mirrored, &inter, &blocks})
        ASSERT_EQ(r->exitCode, 0) << r->err;

    // Everything after the first line (the file name); empty when there is none.
    const auto body = [](const std::string& out) {
        const std::size_t end = out.find('\n');
        return end == std::string::npos ? std::string() : out.substr(end);
    };
    ASSERT_NE(body(right.out), "") << right.out;
    EXPECT_EQ(body(inter.out), body(right.out));
    EXPECT_EQ(body(blocks.out), body(right.out));
    // The left side's results are the right side's, mirrored back into its frame.
    const std::string rightBody = body(right.out);
    std::string expectedLeft;
    for (std::size_t i = 0; i < rightBody.size(); ++i) {
        expectedLeft += rightBody[i];
        if (rightBody.compare(i, 2, "y ") == 0) {
            expectedLeft += " -";
            ++i;
        }
    }
    EXPECT_EQ(body(mirrored.out), expectedLeft);
}

TEST(WearCommand, ScanWithoutAFaceSaysWhatToCheck)
{
    ScratchFolder folder;
    writeFile(folder.path("mm.csv"), "0,150\n0,200\n0,330\n"); // millimetres instead of metres
    writeFile(folder.path("odd.txt"), "1,2,3\n");
    ChildResult r = runRailmeas({"wear", "--side", "right", "mm.csv"}, folder.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("face top:             not found"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no face in the heights 0.19 to 0.21 of the face search; are the heights in metres"),
              std::string::npos)
        << r.out;
    r = runRailmeas({"wear", "--side", "right", "--blocks", "odd.txt"}, folder.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("odd.txt: holds 3 values, an odd number"), std::string::npos) << r.err;
    r = runRailmeas({"wear", "--side", "right", "--blocks", "--interleaved", "odd.txt"}, folder.path());
    EXPECT_EQ(r.exitCode, 2);
}

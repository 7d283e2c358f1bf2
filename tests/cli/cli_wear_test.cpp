// railmeas wear end to end on a synthetic right-side scan: a vertical face
// tilted by 0.001 over 0.12, with a 0.0004 wear bump at heights 0.24..0.26,
// between a foot edge at 0.15 and a top at 0.33.
#include "clierrors.h"
#include "fixtures.h"
#include "powerprofilewearcalculator.h"
#include "runrailmeas.h"
#include "scratchfolder.h"
#include "signalfiles.h"
#include "valueoutput.h"
#include "wearcommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace railmeas {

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
    EXPECT_NE(r.out.find("scan.csv: right side, 241 points (header rows skipped: 1)\n"), std::string::npos) << r.out;
    // Printed in mm, the scan read in m.
    const auto mm = [](double metres) { return text(metres * 1000); };
    EXPECT_NE(r.out.find("face top:             y " + mm(top.y) + " mm, z " + mm(top.z) + " mm\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("maximum wear:         " + mm(c.getMaxWear()) + " mm at y "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("centre wear:          " + mm(c.getCenterWear()) + " mm\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("face line:            from y " + mm(line.bottomY) + " mm, z " + mm(line.bottomZ) +
                         " mm to y " + mm(line.topY) + " mm, z " + mm(line.topZ) + " mm\n"),
              std::string::npos)
        << r.out;

    // The bump stands 0.0004 off the face, measured square to the tilted face line.
    EXPECT_NEAR(c.getMaxWear(), 0.0004 / std::sqrt(1 + TILT * TILT), 1e-9);
    EXPECT_NEAR(c.getFaceTilt(), 0.001, 1e-12);
    EXPECT_NE(r.out.find("face tilt:            1 mm over a height of 120 mm"), std::string::npos) << r.out;

    // One row per raw point, in the scan's unit: its y and z as read, and
    // the library's deviation.
    std::vector<double> deviations(rows.size());
    ASSERT_EQ(c.getWearDeviations(deviations.data(), std::int32_t(rows.size())), std::int32_t(rows.size()));
    const std::vector<std::string> lines = linesOf(readFile(folder.path("scan_wear_right.csv")));
    ASSERT_EQ(lines.size(), rows.size() + 1);
    EXPECT_EQ(lines[0], "y,z,deviation");
    int withWear = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& row = lines[i + 1];
        const std::size_t comma = row.find(','), second = row.find(',', comma + 1);
        ASSERT_NE(second, std::string::npos) << row;
        EXPECT_EQ(std::stod(row.substr(0, comma)), rows[i].first) << row;
        EXPECT_EQ(std::stod(row.substr(comma + 1)), rows[i].second) << row;
        EXPECT_EQ(row.substr(second + 1), valueText(deviations[i])) << row;
        withWear += !std::isnan(deviations[i]);
    }
    EXPECT_GT(withWear, 100);
    EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",nan"); // the foot is no face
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

// A side without a face line fails its file: exit code 1, one line naming the
// file, what was found and what to check; the other files go on.
TEST(WearCommand, SideWithoutAFaceLineFailsWithItsLikelyCause)
{
    ScratchFolder folder;
    writeFile(folder.path("right.csv"), rowsCsv(rightScan()));
    writeFile(folder.path("mm.csv"), "0,150\n0,200\n0,330\n"); // millimetres instead of metres
    std::string flat = "y,z\n";                                 // a flat top across the face window
    for (int i = 0; i < 40; ++i)
        flat += text(0.001 * i) + ",0.2\n";
    writeFile(folder.path("flat.csv"), flat);
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--side", "right", "mm.csv"},
         "mm.csv: right side: no face line; 3 points at heights 150000 to 330000 mm, no face between the heights "
         "190 and 210 mm; are the heights in m, counted upwards?"},
        {{"--side", "left", "right.csv"},
         "right.csv: left side: no face line; 241 points at heights 150 to 330 mm, no face between the heights "
         "190 and 210 mm; read as the right side they give one: is --side left wrong?"},
        {{"--side", "right", "flat.csv"},
         "flat.csv: right side: no face line; 40 points at heights 200 to 200 mm, no face between the heights "
         "190 and 210 mm; is this one side of a power-rail scan?"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"wear", "--deviations"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 1) << c.line;
        EXPECT_EQ(r.err, "railmeas: error: " + c.line + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"flat.csv", "mm.csv", "right.csv"}));
    // The good file after a failed one is still processed.
    const ChildResult both = runRailmeas({"wear", "--side", "right", "mm.csv", "right.csv"}, folder.path());
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.out.find("right.csv: right side, 241 points (header rows skipped: 1)\n"), 0u) << both.out;

    writeFile(folder.path("odd.txt"), "1,2,3\n");
    ChildResult r = runRailmeas({"wear", "--side", "right", "--blocks", "odd.txt"}, folder.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("odd.txt: holds 3 values, an odd number"), std::string::npos) << r.err;
    r = runRailmeas({"wear", "--side", "right", "--blocks", "--interleaved", "odd.txt"}, folder.path());
    EXPECT_EQ(r.exitCode, 2);
    // The raw layouts take any separators and no columns: a field choice
    // beside them would be silently ignored, so it is refused.
    for (const char* layout : {"--blocks", "--interleaved"})
        for (const std::vector<std::string>& choice :
             {std::vector<std::string>{"--delimiter", ";"}, std::vector<std::string>{"--columns", "1,2"}}) {
            r = runRailmeas({"wear", "--side", "right", layout, choice[0], choice[1], "odd.txt"}, folder.path());
            EXPECT_EQ(r.exitCode, 2) << layout << ' ' << choice[0];
            EXPECT_NE(r.err.find(std::string(layout) + " excludes " + choice[0]), std::string::npos) << r.err;
        }
}

// --side both: the points at negative y are the left side, each side in the
// order of the file; one block per side, the same as each side on its own.
TEST(WearCommand, BothSidesOfOneScan)
{
    ScratchFolder folder;
    const auto rows = rightScan();
    std::vector<std::pair<double, double>> right, left;
    for (const auto& [y, z] : rows)
        right.emplace_back(y + 0.01, z);
    for (auto it = right.rbegin(); it != right.rend(); ++it)
        left.emplace_back(-it->first, it->second);
    std::vector<std::pair<double, double>> both = left;
    both.insert(both.end(), right.begin(), right.end());
    writeFile(folder.path("both.csv"), rowsCsv(both));
    writeFile(folder.path("left.csv"), rowsCsv(left));
    writeFile(folder.path("right.csv"), rowsCsv(right));

    const ChildResult r = runRailmeas({"wear", "--side", "both", "--deviations", "both.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ChildResult l = runRailmeas({"wear", "--side", "left", "--deviations", "left.csv"}, folder.path());
    const ChildResult rr = runRailmeas({"wear", "--side", "right", "--deviations", "right.csv"}, folder.path());
    ASSERT_EQ(l.exitCode, 0) << l.err;
    ASSERT_EQ(rr.exitCode, 0) << rr.err;
    // A side's block without its file name and its output line.
    const auto block = [](const std::string& out) {
        const std::size_t begin = out.find(" side, ");
        return out.substr(begin, out.find("  deviations") - begin);
    };
    const std::size_t second = r.out.find("both.csv: right side");
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("both.csv: left side, 241 points (header rows skipped: 1)\n"), 0u) << r.out;
    EXPECT_EQ(block(r.out.substr(0, second)), block(l.out));
    EXPECT_EQ(block(r.out.substr(second)), block(rr.out));
    EXPECT_EQ(readFile(folder.path("both_wear_left.csv")), readFile(folder.path("left_wear_left.csv")));
    EXPECT_EQ(readFile(folder.path("both_wear_right.csv")), readFile(folder.path("right_wear_right.csv")));

    // A scan with only one side: that side's block, the missing side's line,
    // and exit code 1.
    const ChildResult one = runRailmeas({"wear", "--side", "both", "right.csv"}, folder.path());
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_NE(one.out.find("right.csv: left side: no point at y < 0; does the scan hold both sides?\n"
                           "right.csv: right side, 241 points (header rows skipped: 1)\n"),
              std::string::npos)
        << one.out;
}

// A zero never prints as "-0", also where undoing a side's mirroring
// negates it.
TEST(WearCommand, NoNegativeZeroInTheResults)
{
    ScratchFolder folder;
    auto rows = rightScan();
    writeFile(folder.path("right.csv"), rowsCsv(rows));
    const ChildResult first = runRailmeas({"wear", "--side", "right", "right.csv"}, folder.path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Shift the scan so that its edge point lies at y 0 exactly, then mirror
    // it into the left side's frame, where that y becomes -0.
    const std::size_t at = first.out.find("edge point:           y ") + 24;
    const double edgeY = std::stod(first.out.substr(at)); // printed in mm
    double exactEdgeY = 0;
    for (const auto& [y, z] : rows)
        if (text(y * 1000) == text(edgeY))
            exactEdgeY = y;
    std::vector<std::pair<double, double>> left;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        left.emplace_back(-(it->first - exactEdgeY), it->second);
    writeFile(folder.path("left.csv"), rowsCsv(left));
    const ChildResult r = runRailmeas({"wear", "--side", "left", "left.csv"}, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(folder.path("left.csv")).find("\n-0,"), std::string::npos);
    EXPECT_NE(r.out.find("edge point:           y 0 mm, z "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-0 "), std::string::npos) << r.out;
}

// Scans in millimetres are taken in as metres and their results given back
// in millimetres; a unit that is no length is refused. Whatever the scan's
// unit, the printed lines are in mm.
TEST(WearCommand, ResultsInTheScansUnit)
{
    ScratchFolder folder;
    const auto rows = rightScan();
    std::vector<std::pair<double, double>> mm;
    for (const auto& [y, z] : rows)
        mm.emplace_back(y * 1000, z * 1000);
    writeFile(folder.path("m.csv"), rowsCsv(rows));
    writeFile(folder.path("mm.csv"), rowsCsv(mm));
    WearRequest request;
    request.deviations = true;
    const std::vector<SideWear> inMetres = computeScanWear(folder.path("m.csv"), request);
    request.unit = "mm";
    const std::vector<SideWear> inMillimetres = computeScanWear(folder.path("mm.csv"), request);
    ASSERT_EQ(inMetres.size(), 1u);
    ASSERT_EQ(inMillimetres.size(), 1u);
    const S_PPWCSideResults& a = inMetres[0].results;
    const S_PPWCSideResults& b = inMillimetres[0].results;
    ASSERT_TRUE(inMetres[0].found);
    ASSERT_TRUE(inMillimetres[0].found);
    EXPECT_NEAR(a.maxWear * 1000, b.maxWear, 1e-9);
    EXPECT_NEAR(a.maxWearPoint.z * 1000, b.maxWearPoint.z, 1e-9);
    EXPECT_NEAR(a.faceTop.y * 1000, b.faceTop.y, 1e-9);
    EXPECT_NEAR(a.faceLine.bottomZ * 1000, b.faceLine.bottomZ, 1e-9);
    EXPECT_NEAR(a.faceTilt * 1000, b.faceTilt, 1e-9);
    EXPECT_NEAR(120, b.faceTiltHeight, 1e-9);
    ASSERT_EQ(inMetres[0].deviations.size(), inMillimetres[0].deviations.size());
    for (std::size_t i = 0; i < inMetres[0].deviations.size(); ++i) {
        const double d = inMetres[0].deviations[i];
        if (std::isnan(d))
            EXPECT_TRUE(std::isnan(inMillimetres[0].deviations[i])) << i;
        else
            EXPECT_NEAR(d * 1000, inMillimetres[0].deviations[i], 1e-9) << i;
    }
    request.unit = "inch";
    EXPECT_THROW(computeScanWear(folder.path("mm.csv"), request), UsageError);

    const ChildResult m = runRailmeas({"wear", "--side", "right", "m.csv"}, folder.path());
    const ChildResult millimetres = runRailmeas({"wear", "--side", "right", "--unit", "mm", "mm.csv"}, folder.path());
    ASSERT_EQ(m.exitCode, 0) << m.err;
    ASSERT_EQ(millimetres.exitCode, 0) << millimetres.err;
    EXPECT_NE(m.out.find("  maximum wear:         0.399986 mm at y 1.23333 mm, z 250 mm\n"), std::string::npos) << m.out;
    EXPECT_EQ(m.out.substr(1), millimetres.out.substr(2)); // "m.csv" and "mm.csv"
}

} // namespace railmeas

namespace railmeas {

// A coordinate that is not finite or lies beyond the readers' limit is a bad
// row named by its line, in every reader; only a row that is nan throughout
// is a missing point. Row 101 of the scan (line 102, after the header) is
// replaced.
TEST(WearCommand, CoordinatesThatCannotBeOneAreBadRows)
{
    const std::string scan = rowsCsv(rightScan());
    const auto withRow = [&](const std::string& row) {
        std::vector<std::string> lines = linesOf(scan);
        lines[101] = row;
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        return text;
    };
    const struct
    {
        std::vector<std::string> args;
        std::string content;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"wear", "--side", "right"}, withRow("inf,0.25"), 1,
         "scan.csv: line 102: \"inf,0.25\" is not two numbers y,z: a coordinate must be a finite number below "
         "1e+150 in magnitude"},
        {{"wear", "--side", "right"}, withRow("1e308,0.25"), 1, "line 102: \"1e308,0.25\" is not two numbers y,z"},
        {{"wear", "--side", "right"}, withRow("nan,0.25"), 1,
         "line 102: \"nan,0.25\" is not two numbers y,z: nan marks a missing point only when every value"},
        {{"wear", "--side", "right"}, "-inf,0.2\n" + scan, 1, "line 1: \"-inf,0.2\""}, // no header
        {{"wear", "--side", "right", "--interleaved"}, "0.01 0.2\n0.02 1e200\n", 1,
         "line 2: \"1e200\" is not a coordinate"},
        {{"wear", "--side", "right", "--interleaved"}, "0.01 0.2\nnan 0.25\n", 1,
         "point 2 has a z but no y value"},
        {{"segment"}, "0,0,2,0\n2,0,inf,2\n", 1, "line 2: \"2,0,inf,2\" is not four numbers"},
        {{"distances", "--reference", "ref.csv"}, "x,y\n0,-2\n-inf,0\n", 1, "line 3: \"-inf,0\" is not two numbers"},
        // A missing point is kept, and said.
        {{"wear", "--side", "right"}, withRow("nan,nan"), 0, "scan.csv: right side, 241 points (1 missing)"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        writeFile(folder.path("scan.csv"), c.content);
        writeFile(folder.path("ref.csv"), "-3,-1,3,-1\n3,-1,0,2\n0,2,-3,-1\n");
        std::vector<std::string> args = c.args;
        args.push_back("scan.csv");
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
    }

    // The summary counts the missing points: of the file, and of each side.
    ScratchFolder folder;
    writeFile(folder.path("scan.csv"), withRow("nan,nan"));
    writeFile(folder.path("whole.csv"), scan);
    const ChildResult r = runRailmeas({"wear", "--side", "right", "--summary", "s.json", "scan.csv", "whole.csv"},
                                      folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("whole.csv: right side, 241 points (header"), std::string::npos) << r.out;
    const std::vector<std::string> rows = linesOf(readFile(folder.path("s.json")));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NE(rows[1].find("\"nan_in\":1,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("\"missing_points\":1.0,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("\"nan_in\":0,"), std::string::npos) << rows[2];
}

} // namespace railmeas

// The tool's readers and the open segmentation, run as a real process: the
// layouts users keep their files in, the rows that must be refused with the
// row named, and scans that only the open form joins.
#include "railheadoutline.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

namespace railmeas {

namespace {

// The default header row makes the summaries say "header rows skipped: 1"; passing an empty header
// leaves that remark out.
std::string profileCsv(const ProfileLines& lines, const std::string& header = "x1,y1,x2,y2\n")
{
    std::ostringstream csv;
    // With 17 digits, ends that are equal as doubles are still equal after the file has been read.
    csv.precision(17);
    csv << header;
    for (const ProfileLine& l : lines)
        csv << l.first.x() << ',' << l.first.y() << ',' << l.second.x() << ',' << l.second.y() << '\n';
    return csv.str();
}

// The summary line of `railmeas ARGS... FILE` on `content` (exit code 0).
std::string summaryOf(const std::vector<std::string>& args, const std::string& content,
                      const std::string& name = "scan.csv")
{
    // A new folder for each call keeps the outputs of one case away from the next.
    ScratchFolder folder;
    writeFile(folder.path(name), content);
    std::vector<std::string> all = args;
    all.push_back(name);
    const ChildResult r = runRailmeas(all, folder.path());
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string. After a failure the caller still gets the output.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(ReaderLayouts, SeparatorsColumnsHeadersAndByteOrderMarks)
{
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        // The byte-order marks stand in a literal of their own, since a hex escape takes in all
        // hex digits that follow it: the 0 of the first number would become part of the last
        // escape.
        std::string content;
        const char* summary; // part of the summary line
    } cases[] = {
        {"commas", {}, "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n", "4 line pieces -> 5 points, closed outline"},
        {"semicolons found", {}, "x1;y1;x2;y2\n0;0;2;0\n2;0;2;2\n2;2;0;2\n0;2;0;0\n",
         "4 line pieces (header rows skipped: 1) -> 5 points, closed outline"},
        {"tabs found", {}, "0\t0\t2\t0\n2\t0\t2\t2\n2\t2\t0\t2\n0\t2\t0\t0\n", "closed outline"},
        {"blanks found", {}, "  0  0 2 0\n2 0\t2 2 \n2 2 0 2\r\n0 2 0 0\n", "closed outline"},
        {"semicolons named", {"--delimiter", "semicolon"}, "0;0;2;0\n2;0;2;2\n2;2;0;2\n0;2;0;0\n", "closed outline"},
        {"an id column", {"--columns", "2,3,4,5"}, "id,x1,y1,x2,y2\n7,0,0,2,0\n8,2,0,2,2\n9,2,2,0,2\n10,0,2,0,0\n",
         "(header rows skipped: 1) -> 5 points, closed outline"},
        {"columns in another order", {"--columns", "3 4 1 2"}, "2,0,0,0\n2,2,2,0\n0,2,2,2\n0,0,0,2\n",
         "closed outline"},
        {"byte-order mark", {}, "\xEF\xBB\xBF" "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n",
         "4 line pieces -> 5 points, closed outline"},
        {"byte-order mark and header", {}, "\xEF\xBB\xBF" "x1,y1,x2,y2\n0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n",
         "(header rows skipped: 1) -> 5 points"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"segment"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string out = summaryOf(args, c.content);
        EXPECT_NE(out.find(c.summary), std::string::npos) << c.name << ": " << out;
    }

    // Points with an id column and semicolons, against a square reference.
    ScratchFolder folder;
    writeFile(folder.path("ref.csv"), "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n");
    // One literal is enough here, because the x after the mark is not a hex digit. The header
    // behind the mark must still be recognised, which leaves two points.
    writeFile(folder.path("m.csv"), "\xEF\xBB\xBFx,y\n1,3\n1,1.5\n");
    const ChildResult r = runRailmeas({"distances", "--reference", "ref.csv", "m.csv"}, folder.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("m.csv: 2 points"), std::string::npos) << r.out;
}

TEST(ReaderLayouts, RefusedRowsAreNamed)
{
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        // A std::string, so that a NUL can be part of the content. The NUL case is put together
        // with explicit lengths (the first part is 11 characters long), because a plain literal
        // would end at the NUL.
        std::string content;
        const char* message;
    } cases[] = {
        {"hex float", {}, "0,0,2,0\n0x1p3,0,2,2\n", "scan.csv: line 2: \"0x1p3,0,2,2\" is not four numbers"},
        {"text after a number", {}, "0,0,2,0\n1abc,0,2,2\n", "line 2: \"1abc,0,2,2\" is not four numbers"},
        {"NUL inside a field", {}, std::string("0,0,2,0\n2,0", 11) + std::string("\0", 1) + "5,2,2\n",
         "line 2: \"2,0\\x005,2,2\" is not four numbers"},
        {"nan in a line piece", {}, "0,0,2,0\n2,nan,2,2\n", "line 2: \"2,nan,2,2\" is not four numbers"},
        {"hex float as first row", {}, "0x1p3,0,2,0\n", "no row of four numbers x1,y1,x2,y2 found"},
        {"extra columns without --columns", {}, "id,x1,y1,x2,y2\n7,0,0,2,0\n", "pick four with --columns"},
        {"a picked column missing", {"--columns", "2,3,4,5"}, "1,0,0,2,0\n2,0,0,2\n", "line 2: \"2,0,0,2\""},
        {"semicolons in a comma file", {"--delimiter", "semicolon"}, "0,0,2,0\n", "no row of four numbers"},
    };
    for (const auto& c : cases) {
        // The folder holds nothing but the input, so the check of its entries at the end finds any
        // output that a refused run leaves behind.
        ScratchFolder folder;
        writeFile(folder.path("scan.csv"), c.content);
        std::vector<std::string> args = {"segment"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("scan.csv");
        const ChildResult r = runRailmeas(args, folder.path());
        // Refused file content gives exit code 1; the command lines refused further down give 2. A
        // bad row is quoted with its line number, but a file whose first row is bad and has no
        // other row is reported as holding no row of numbers.
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"scan.csv"}) << c.name;
    }

    // Here the command line itself is at fault while the file is good. Field numbers start at 1,
    // so a list with a 0 in it is refused, as is a list that does not have four numbers.
    const struct
    {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{"segment", "--columns", "2,3", "scan.csv"}, "--columns needs 4 field numbers"},
        {{"segment", "--columns", "0,1,2,3", "scan.csv"}, "--columns"},
        {{"segment", "--delimiter", "pipe", "scan.csv"}, "pipe is not one of comma, semicolon, tab, whitespace"},
    };
    for (const auto& c : usage) {
        ScratchFolder folder;
        writeFile(folder.path("scan.csv"), "0,0,2,0\n");
        const ChildResult r = runRailmeas(c.args, folder.path());
        EXPECT_EQ(r.exitCode, 2) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// One number rule for the numbers of every file and of every number option:
// the texts the standard conversion refuses (or reads only in part) are
// refused everywhere, with the line or the option named.
TEST(NumberRule, EveryReaderAndNumberOptionRefusesTheSameTexts)
{
    // Among these, 1e400 is too large for a double and 1e-400 is below the smallest one above
    // zero; they must be refused and not turned into infinity or 0. The hex forms would pass a
    // plain strtod, so a reader built on that alone would fail here.
    const char* const refused[] = {"+-1", "-+1", "--1", "1e", "1e+", "1e400", "1e-400", "0x10", "0x1p3",
                                   "1.5.5", "1d3", "inf0"};
    for (const char* text : refused) {
        ScratchFolder folder;
        writeFile(folder.path("v.txt"), std::string("10\n") + text + "\n-5\n");
        writeFile(folder.path("p.csv"), std::string("0,0,2,0\n2,0,2,") + text + "\n");
        // A channel without a bad line, so that a refusal in the option runs can come from the
        // option alone.
        writeFile(folder.path("ok.txt"), "10\n1\n-5\n");
        const ChildResult values = runRailmeas({"stagger", "v.txt"}, folder.path());
        EXPECT_EQ(values.exitCode, 1) << text;
        EXPECT_NE(values.err.find(std::string("v.txt: line 2: \"") + text + "\" is not a number"), std::string::npos)
            << text << ": " << values.err;
        const ChildResult profile = runRailmeas({"segment", "p.csv"}, folder.path());
        EXPECT_EQ(profile.exitCode, 1) << text;
        EXPECT_NE(profile.err.find(std::string("p.csv: line 2: \"2,0,2,") + text + "\" is not four numbers"),
                  std::string::npos)
            << text << ": " << profile.err;
        // Two of these options take a measure and one takes a count. The check stops at "is not
        // a", so the words after it may differ between them.
        for (const char* option : {"--stagger-limit", "--maximum-distance", "--median-window"}) {
            const ChildResult r = runRailmeas({"stagger", option, text, "ok.txt"}, folder.path());
            EXPECT_EQ(r.exitCode, 2) << option << ' ' << text;
            EXPECT_NE(r.err.find(std::string(option) + ": '" + text + "' is not a"), std::string::npos)
                << option << ' ' << text << ": " << r.err;
        }
        // After five refused runs the folder holds its three inputs and nothing else.
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"ok.txt", "p.csv", "v.txt"})) << text;
    }

    // Blanks around an option's number count alike on both sides, as around
    // a field of a file; a count's leading zero is no octal mark.
    ScratchFolder folder;
    // 40 samples between -11 and 11, starting -11, -4, 3, 10, -6, so that a stagger limit of 5 has
    // something to find.
    std::string channel;
    for (int i = 0; i < 40; ++i)
        channel += std::to_string(i * 7 % 23 - 11) + "\n";
    writeFile(folder.path("ok.txt"), channel);
    // Returns the summary and the filtered file as one string, so two runs count as equal when
    // both agree. args must hold at least an option and its value, because the failure message
    // reads the first two entries.
    const auto outputs = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"stagger"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("ok.txt");
        const ChildResult r = runRailmeas(all, folder.path());
        EXPECT_EQ(r.exitCode, 0) << args[0] << " '" << args[1] << "': " << r.err;
        return r.out + readFile(folder.path("ok_stagger_filtered.csv"));
    };
    const std::string plain = outputs({"--stagger-limit", "5"});
    // Makes sure that the limit of 5 has an effect; without findings the comparisons below would
    // say little.
    EXPECT_NE(plain.find("findings: 2 stagger"), std::string::npos) << plain;
    EXPECT_EQ(outputs({"--stagger-limit", " 5"}), plain);
    EXPECT_EQ(outputs({"--stagger-limit", "5 "}), plain);
    EXPECT_EQ(outputs({"--median-window", "011"}), outputs({"--median-window", "11"}));
    // Read as octal, 011 would be 9. That a window of 9 gives another result shows that the
    // comparison above can tell the two readings apart.
    EXPECT_NE(outputs({"--median-window", "011"}), outputs({"--median-window", "9"}));

    // Only regular files are inputs, the positions' file as well.
    const ChildResult device = runRailmeas({"stagger", "--positions", "/dev/null", "ok.txt"}, folder.path());
    EXPECT_EQ(device.exitCode, 2) << device.err;
    EXPECT_NE(device.err.find("--positions: /dev/null: not a regular file"), std::string::npos) << device.err;
}

TEST(ReaderLayouts, TextChannelWithAHeaderRow)
{
    ScratchFolder folder;
    writeFile(folder.path("h.txt"), "\xEF\xBB\xBFheight (mm)\n5500\n5501\n5502\n");
    writeFile(folder.path("junk.txt"), "height\nlow\n");
    const ChildResult r = runRailmeas({"height", "h.txt", "junk.txt"}, folder.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("h.txt: 3 samples"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("junk.txt: line 2: \"low\" is not a number"), std::string::npos) << r.err;
}

TEST(OpenSegmentation, RailHeadFromOneSideIsOnePolyline)
{
    const ProfilePoints outline = railHeadOutlinePoints();
    const ProfileLines scanned = piecesOf(outline);
    ProfileLines shuffled = scanned;
    // A fixed seed repeats the same order on every run with the same standard library. Another
    // library may shuffle differently, which is fine, as the expected summaries do not depend on
    // the order.
    std::mt19937 random(16);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (ProfileLine& l : shuffled)
        if (random() % 2)
            std::swap(l.first, l.second);
    ProfileLines holed = scanned;
    // Takes out pieces 243 to 248. That leaves 243 pieces on either side, each side a chain of 244
    // points, hence 486 pieces, 488 points and 1 gap in the summary expected below.
    holed.erase(holed.begin() + 243, holed.begin() + 249);

    const struct
    {
        const char* name;
        ProfileLines lines;
        std::vector<std::string> args;
        // Part of the summary line. For the closed form it begins after the number of gaps, which
        // is left open.
        const char* summary;
    } cases[] = {
        {"open, scanner order", scanned, {"segment", "--open", "--glue-distance", "0.00005"}, "492 line pieces (header rows skipped: 1) -> 493 points, one open polyline -> "},
        {"open, reversed", ProfileLines(scanned.rbegin(), scanned.rend()), {"segment", "--open", "--glue-distance", "0.00005"}, "-> 493 points, one open polyline"},
        {"open, shuffled and turned", shuffled, {"segment", "--open", "--glue-distance", "0.00005"}, "-> 493 points, one open polyline"},
        {"open, six crown pieces missing", holed, {"segment", "--open", "--glue-distance", "0.00005"}, "486 line pieces (header rows skipped: 1) -> 488 points, 1 gap -> "},
        {"closed, scanner order", scanned, {"segment", "--glue-distance", "0.00005"}, " gaps in 492 pieces look like an open scan: try --open"},
    };
    for (const auto& c : cases) {
        const std::string out = summaryOf(c.args, profileCsv(c.lines));
        EXPECT_NE(out.find(c.summary), std::string::npos) << c.name << ": " << out;
    }
    // The head is in metres: joints are glued within 0.05 mm above. A closed
    // outline with one real gap is not taken for an open scan.
    ProfileLines square = {{{0, 0}, {2, 0}}, {{2, 0}, {2, 2}}, {{2, 2}, {0, 2}}, {{0, 2.5}, {0, 0}}};
    // The last piece starts at (0, 2.5) and misses (0, 2) by 0.5, far more than the default glue
    // distance of 0.05 bridges. The gap stays, yet --open must not be suggested.
    EXPECT_EQ(summaryOf({"segment"}, profileCsv(square)).find("--open"), std::string::npos);

    // The reference of distances, with and without the open form (the head
    // is in metres: joints are glued within 0.05 mm).
    ScratchFolder folder;
    writeFile(folder.path("head.csv"), profileCsv(shuffled));
    writeFile(folder.path("m.csv"), "0,0.001\n0.03,-0.01\n");
    ChildResult r = runRailmeas({"distances", "--glue-distance", "0.00005", "--open-reference", "--reference", "head.csv", "m.csv"}, folder.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("head.csv: reference, 492 line pieces (header rows skipped: 1) -> 493 points, one open polyline"),
              std::string::npos) << r.out;
    writeFile(folder.path("head.csv"), profileCsv(scanned));
    // Removes the result of the first run; otherwise the check at the end would find the old file
    // and not show whether the refused run wrote one.
    std::filesystem::remove(folder.path("m_distances.csv"));
    r = runRailmeas({"distances", "--glue-distance", "0.00005", "--reference", "head.csv", "m.csv"}, folder.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("head.csv: the closed segmentation does not run once around the centre of its pieces"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("an open chain of pieces wants --open-reference"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("m_distances.csv")));
}

// The closed form on an open scan whose few gaps do not give it away: 40
// shuffled pieces of a rail head's crown seen from above (an arc of 24
// degrees). The chain it makes does not run once around the pieces' centre:
// the line and the summary say so and name --open, and distances against it
// are refused; a closed outline, shuffled the same way, is not suspected.
TEST(OpenSegmentation, AnOpenScanGarbledByTheClosedFormIsNamed)
{
    // Angles are measured from the y axis, so a range around 0 lies at the top, near (0, 0.15).
    // The pieces are built in order, then shuffled, and about half of them are turned around.
    const auto arc = [](double from, double to, int pieces, std::uint32_t seed) {
        ProfileLines lines;
        for (int k = 0; k < pieces; ++k) {
            // The end of piece k is worked out by the same expression as the start of piece k + 1,
            // so neighbours share exactly equal coordinates. from and to are doubles, so dividing
            // by pieces does not cut off fractions.
            const double a = from + (to - from) * k / pieces, b = from + (to - from) * (k + 1) / pieces;
            lines.push_back({Eigen::Vector2d(0.15 * std::sin(a), 0.15 * std::cos(a)),
                             Eigen::Vector2d(0.15 * std::sin(b), 0.15 * std::cos(b))});
        }
        std::mt19937 random(seed);
        std::shuffle(lines.begin(), lines.end(), random);
        for (ProfileLine& l : lines)
            if (random() % 2)
                std::swap(l.first, l.second);
        return lines;
    };
    const double crown = 24 * M_PI / 180;
    ScratchFolder folder;
    writeFile(folder.path("m.csv"), "x,y\n0,0.151\n0.01,0.1505\n");
    // Three seeds give three scrambled orders, so the verdict does not hang on one lucky
    // arrangement.
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        writeFile(folder.path("head.csv"), profileCsv(arc(-crown / 2, crown / 2, 40, seed), ""));
        const ChildResult segmented =
            runRailmeas({"segment", "--summary", "s.json", "-o", "out", "head.csv"}, folder.path());
        // segment still writes its file and ends with 0, leaving the remark in the summary line
        // and in the JSON note. distances refuses the same outline with exit code 1 below.
        EXPECT_EQ(segmented.exitCode, 0) << segmented.err;
        EXPECT_NE(segmented.out.find("; the closed segmentation does not run once around the centre of its pieces "
                                     "(it crosses itself, turns back or leaves pieces out): an open chain of pieces "
                                     "wants --open -> out/head_points.csv"),
                  std::string::npos)
            << segmented.out;
        EXPECT_NE(readFile(folder.path("s.json")).find("\"note\":\"the closed segmentation does not run once around"),
                  std::string::npos)
            << readFile(folder.path("s.json"));
        const ChildResult open = runRailmeas({"segment", "--open", "--summary", "s.json", "-o", "out", "head.csv"},
                                             folder.path());
        EXPECT_NE(open.out.find("-> 41 points, one open polyline -> "), std::string::npos) << open.out;
        // The open run writes s.json again, so a note found now would belong to the open run.
        EXPECT_EQ(readFile(folder.path("s.json")).find("\"note\""), std::string::npos);
        const ChildResult measured = runRailmeas({"distances", "--reference", "head.csv", "m.csv"}, folder.path());
        EXPECT_EQ(measured.exitCode, 1);
        EXPECT_NE(measured.err.find("head.csv: the closed segmentation does not run once around"), std::string::npos)
            << measured.err;
        EXPECT_NE(measured.err.find("wants --open-reference"), std::string::npos) << measured.err;

        // The same seed gives the full circle the same order of pieces as the arc. Its 40 pieces
        // give 41 points because the first is repeated, and "closed outline" must be followed
        // directly by the arrow, with no remark between.
        writeFile(folder.path("round.csv"), profileCsv(arc(0, 2 * M_PI, 40, seed), ""));
        const ChildResult round = runRailmeas({"segment", "-o", "out", "round.csv"}, folder.path());
        EXPECT_NE(round.out.find("round.csv: 40 line pieces -> 41 points, closed outline -> "), std::string::npos)
            << round.out;
    }
}

} // namespace

} // namespace railmeas

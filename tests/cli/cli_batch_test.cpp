// The tool as users run it on a night's work: pipes and safe outputs, honest
// exit codes, results of the two channel commands side by side, folders and
// batches, units on every value printed, and a plan that touches nothing.
// Each row runs the real tool in a scratch folder.
#include "fixtures.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sys/stat.h>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// Inside the 4000..8000 range that the height command accepts, and evenly spaced, so filtering
// gives back the same three values.
const std::string HEIGHTS = "5000\n5002\n5004\n";
// All four values lie outside 4000..8000, which makes the height command reject the whole channel.
const std::string STAGGERS = "-300\n-100\n100\n300\n";

// One row of the table: what to put in the folder, what to run, and what must be seen afterwards.
struct BatchCase
{
    // Shown when a row fails, but also read by the test: a text containing "symlink" or "--no-raw"
    // switches on extra setup. Rewording such a row can therefore change what it tests.
    const char* what;
    // Name and content of each file to create. The name "pipe" is special: it becomes a FIFO and
    // its content is not used.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::vector<std::string>> calls; // run in order; the checks are on the last
    std::string input;                           // standard input of the calls
    int exitCode;
    // An empty string is found in any text, so "" here checks nothing, unlike in err.
    std::string out; // found in standard output
    std::string err; // found in standard error ("" : standard error is empty)
    // Compared as an ordered list with folders included, so a stray file, a leftover folder or a
    // different order fails the row.
    std::vector<std::string> tree; // the folder's whole tree afterwards
};

} // namespace

// Each row gets a fresh folder, its files, its calls in order, and then the same set of checks, so
// a new case normally needs only a new row.
TEST(Batch, UsersCasesOneRowEach)
{
    const std::vector<std::pair<std::string, std::string>> heights = {{"v.txt", HEIGHTS}};
    // Both files are called x.txt on purpose: mirrored by folder they stay apart, but given one by
    // one into a single output folder they would collide.
    const std::vector<std::pair<std::string, std::string>> nights = {{"night1/a/x.txt", HEIGHTS},
                                                                      {"night2/x.txt", HEIGHTS}};
    // The height command leaves the two YCat names aside and the stagger command the one ZCat
    // name; odd.txt matches neither and is taken by both. The recordings sit at two depths, so the
    // count has to cover subfolders.
    const std::vector<std::pair<std::string, std::string>> mixedNight = {
        {"night/S_YCat.txt", STAGGERS}, {"night/a/T_YCat.txt", STAGGERS}, {"night/a/S_ZCat.txt", HEIGHTS},
        {"night/odd.txt", HEIGHTS}};
    const BatchCase cases[] = {
        {"/dev/stdin is refused with a hint at -, and nothing is written beside it",
         heights, {{"height", "/dev/stdin"}}, HEIGHTS, 1, "",
         "/dev/stdin: is a system stream, not a regular file; to read a stream, give - and pipe it to standard input",
         {"v.txt"}},
        {"- reads a text channel from standard input; its outputs go to the output folder",
         {}, {{"height", "-", "-o", "out"}}, HEIGHTS, 0, "-: 3 samples filtered -> out/stdin_height_filtered.csv", "",
         {"out", "out/stdin_height_filtered.csv"}},
        {"- without an output folder or --stdout is refused before reading",
         {}, {{"height", "-"}}, HEIGHTS, 2, "", "- reads standard input; its outputs need --output-dir DIR", {}},
        {"standard input beyond the limit fails, saying how to raise it",
         {}, {{"height", "-", "-o", "out", "--stdin-limit", "4"}}, HEIGHTS, 1, "",
         "-: standard input holds more than 4 bytes; raise the limit with --stdin-limit BYTES", {}},
        // A straight line passes the median and the averages unchanged.
        {"--stdout writes the one result alone; the summary goes to standard error",
         heights, {{"height", "--stdout", "v.txt"}}, "", 0, "5000\n5002\n5004\n",
         "v.txt: 3 samples filtered -> standard output", {"v.txt"}},
        {"--stdout with two inputs is refused",
         {{"v.txt", HEIGHTS}, {"w.txt", HEIGHTS}}, {{"height", "--stdout", "v.txt", "w.txt"}}, "", 2, "",
         "--stdout writes the result of one input; 2 inputs are given", {"v.txt", "w.txt"}},
        {"height on a stagger recording fails that file with the likely cause; the others are processed",
         {{"st.txt", STAGGERS}, {"v.txt", HEIGHTS}}, {{"height", "st.txt", "v.txt"}}, "", 1, "v.txt: 3 samples",
         "st.txt: all 4 samples lie outside 4000..8000; is this a stagger recording?",
         {"st.txt", "v.txt", "v_height_filtered.csv"}},
        {"an empty channel is a failed file",
         {{"e.txt", ""}}, {{"stagger", "e.txt"}}, "", 1, "", "e.txt: holds no samples", {"e.txt"}},
        {"a channel of missing samples is a failed file",
         {{"n.txt", "nan\nnan\n"}}, {{"stagger", "n.txt"}}, "", 1, "",
         "n.txt: all 2 samples are missing (nan); is the recording complete?", {"n.txt"}},
        {"stagger and height results of one recording lie side by side",
         {{"r.txt", "5000\n"}},
         {{"height", "r.txt"}, {"stagger", "--maximum-distance", "6000", "r.txt"}}, "", 0,
         "r.txt: 1 sample filtered -> r_stagger_filtered.csv", "",
         {"r.txt", "r_height_filtered.csv", "r_stagger_filtered.csv", "r_turningpoints.csv"}},
        {"a folder without --recursive is refused",
         nights, {{"height", "night1"}}, "", 2, "", "night1: is a folder; give --recursive",
         {"night1", "night1/a", "night1/a/x.txt", "night2", "night2/x.txt"}},
        {"two nights' folders are mirrored under an output folder that is made",
         nights, {{"height", "--recursive", "night1", "night2", "-o", "out"}}, "", 0,
         "night2/x.txt: 3 samples filtered -> out/night2/x_height_filtered.csv", "",
         {"night1", "night1/a", "night1/a/x.txt", "night2", "night2/x.txt", "out", "out/night1", "out/night1/a",
          "out/night1/a/x_height_filtered.csv", "out/night2", "out/night2/x_height_filtered.csv"}},
        // A night's folder holds both kinds: each channel command takes its
        // own by name (and recordings named as neither), saying how many it
        // left aside; a file named one by one is taken whatever its name.
        {"height on a night's folder leaves its stagger recordings aside",
         mixedNight, {{"height", "--recursive", "night", "-o", "out"}}, "", 0,
         "night/a/S_ZCat.txt: 3 samples filtered -> out/night/a/S_ZCat_height_filtered.csv",
         "night: 2 stagger recordings left aside by name",
         {"night", "night/S_YCat.txt", "night/a", "night/a/S_ZCat.txt", "night/a/T_YCat.txt", "night/odd.txt",
          "out", "out/night", "out/night/a", "out/night/a/S_ZCat_height_filtered.csv",
          "out/night/odd_height_filtered.csv"}},
        {"stagger on a night's folder leaves its height recording aside",
         mixedNight, {{"stagger", "--recursive", "night", "-o", "out", "--maximum-distance", "6000"}}, "", 0,
         "night/a/T_YCat.txt: 4 samples filtered", "night: 1 height recording left aside by name",
         {"night", "night/S_YCat.txt", "night/a", "night/a/S_ZCat.txt", "night/a/T_YCat.txt", "night/odd.txt",
          "out", "out/night", "out/night/S_YCat_stagger_filtered.csv", "out/night/S_YCat_turningpoints.csv",
          "out/night/a", "out/night/a/T_YCat_stagger_filtered.csv", "out/night/a/T_YCat_turningpoints.csv",
          "out/night/odd_stagger_filtered.csv", "out/night/odd_turningpoints.csv"}},
        {"a recording named as the other kind but given by name is taken",
         mixedNight, {{"height", "night/S_YCat.txt", "-o", "out"}}, "", 1, "",
         "night/S_YCat.txt: all 4 samples lie outside 4000..8000; is this a stagger recording?",
         {"night", "night/S_YCat.txt", "night/a", "night/a/S_ZCat.txt", "night/a/T_YCat.txt", "night/odd.txt"}},
        {"two files of one name into one output folder are refused before anything is made",
         nights, {{"height", "night1/a/x.txt", "night2/x.txt", "-o", "out"}}, "", 2, "",
         "two inputs would write this same output",
         {"night1", "night1/a", "night1/a/x.txt", "night2", "night2/x.txt"}},
        {"the same file given twice is processed once",
         heights, {{"height", "v.txt", "./v.txt"}}, "", 0, "v.txt: 3 samples",
         "./v.txt: the same file as v.txt; processed once", {"v.txt", "v_height_filtered.csv"}},
        {"a FIFO is refused with a hint at -; the next file is processed",
         {{"v.txt", HEIGHTS}, {"pipe", ""}}, {{"height", "pipe", "v.txt"}}, "", 1,
         "v.txt: 3 samples", "pipe: is a FIFO, not a regular file; to read a stream, give -",
         {"pipe", "v.txt", "v_height_filtered.csv"}},
        {"a FIFO as the reference profile is refused, not waited on",
         {{"p.csv", "0,0,1,0\n1,0,1,1\n"}, {"pipe", ""}}, {{"distances", "--reference", "pipe", "p.csv"}}, "", 1,
         "", "pipe: is a FIFO, not a regular file", {"p.csv", "pipe"}},
        {"a device is refused; the next file is processed",
         heights, {{"height", "/dev/zero", "v.txt"}}, "", 1, "v.txt: 3 samples", "/dev/zero: is a device",
         {"v.txt", "v_height_filtered.csv"}},
        {"--dry-run prints the plan and touches nothing",
         {{"v.txt", HEIGHTS}, {"pipe", ""}}, {{"height", "--dry-run", "-o", "out", "v.txt", "pipe"}}, "", 0,
         "v.txt: would be read\npipe: would be refused: pipe: is a FIFO", "", {"pipe", "v.txt"}},
        {"an output that is a symlink is replaced, never followed",
         {{"v.txt", HEIGHTS}, {"victim.txt", "precious\n"}}, {{"height", "v.txt"}}, "", 0, "v.txt: 3 samples", "",
         {"v.txt", "v_height_filtered.csv", "victim.txt"}},
        {"--no-raw writes no raw copy of a recording",
         {}, {{"stagger", "--no-raw", "r.dat"}}, "", 0, "r.dat: 40 samples filtered -> r_stagger_filtered.csv", "",
         {"r.dat", "r_stagger_filtered.csv", "r_turningpoints.csv"}},
        {"values carry the input's unit, named with --unit",
         heights, {{"height", "--unit", "cm", "v.txt"}}, "", 0, "filtered 5000 cm to 5004 cm, mean 5002 cm", "",
         {"v.txt", "v_height_filtered.csv"}},
        {"counts read in the singular for one",
         {{"p.csv", "0,0,1,0\n1,0,1,1\n1,1,0,1\n"}}, {{"segment", "p.csv"}}, "", 0,
         "p.csv: 3 line pieces -> 5 points, 1 gap -> p_points.csv", "", {"p.csv", "p_points.csv"}},
    };
    for (const BatchCase& c : cases) {
        // Adds the row's description to each failure message below, since the checks share the
        // same source lines for all rows.
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        for (const auto& [name, content] : c.files) {
            // A failed ASSERT leaves the whole test function, so the remaining rows are not run
            // when the FIFO cannot be made.
            if (name == "pipe")
                ASSERT_EQ(::mkfifo(folder.path(name).c_str(), 0600), 0);
            else
                writeFile(folder.path(name), content);
        }
        // Puts a link where the output belongs. Its relative target is resolved from the link's
        // own folder, so it points at victim.txt in the scratch folder; the content check further
        // down shows whether the tool wrote through it.
        if (std::string(c.what).find("symlink") != std::string::npos)
            fs::create_symlink("victim.txt", folder.path("v_height_filtered.csv"));
        // r.dat is a binary recording made by the fixture, so it cannot be listed in the row's
        // files as text. It appears only in the expected tree.
        if (std::string(c.what).find("--no-raw") != std::string::npos)
            writeSignalFixture(folder.path("r.dat"), staggerFixtureSamples(40));
        RunOptions options;
        // The same text is offered to each call of the row, also to calls that do not read
        // standard input.
        options.input = c.input;
        ChildResult r;
        // The result is overwritten by each call, so exit code and output are those of the last
        // one. Earlier calls are judged only by the files they leave in the tree.
        for (const std::vector<std::string>& call : c.calls)
            r = runRailmeas(call, folder.path(), options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // Standard error is held to more than standard output: a row that expects nothing there
        // fails on a single unexpected warning.
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Taken after the last call, so it also shows that refused calls created no output folder.
        EXPECT_EQ(folder.tree(), c.tree);
        // The inputs must come out unchanged. The FIFO is left out because opening it for reading
        // would wait for a writer that never comes.
        for (const auto& [name, content] : c.files)
            if (name != "pipe") {
                EXPECT_EQ(readFile(folder.path(name)), content) << name << " changed";
            }
        // Applies to each row that yields this file. In the symlink row it proves that the link
        // itself was replaced by a regular file.
        if (fs::exists(folder.path("v_height_filtered.csv"))) {
            EXPECT_FALSE(fs::is_symlink(folder.path("v_height_filtered.csv")));
        }
    }
}

// Files side by side give the same outputs as one at a time, and the lines
// come in input order, a failed file's line among them.
TEST(Batch, JobsGiveTheOutputsOfOneAtATimeInInputOrder)
{
    ScratchFolder folder;
    std::vector<std::string> args = {"stagger"};
    // Sample counts fall from 40000 for r0 to 12000 for r7 in steps of 4000.
    for (int k = 0; k < 8; ++k) {
        const std::string name = "r" + std::to_string(k) + ".dat";
        // Long first, short last: with several jobs the later files finish first.
        writeSignalFixture(folder.path(name), staggerFixtureSamples(40000 - 4000 * k));
        args.push_back(name);
    }
    writeFile(folder.path("bad.txt"), "no number\n");
    // Position 4 comes after "stagger", r0, r1 and r2, so the failing file is the fourth of nine
    // inputs and good files follow it.
    args.insert(args.begin() + 4, "bad.txt");

    // Both runs start from the same list and differ only in the number of jobs and the output
    // folder, so a difference in the results must come from running side by side.
    std::vector<std::string> one = args, many = args;
    one.insert(one.end(), {"--jobs", "1", "-o", "one"});
    many.insert(many.end(), {"--jobs", "4", "-o", "many"});
    const ChildResult a = runRailmeas(one, folder.path());
    const ChildResult b = runRailmeas(many, folder.path());
    // The one bad file sets exit code 1 in both runs, although the eight recordings succeed.
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(b.exitCode, 1);
    std::string expected = a.out;
    // Rewrites the output paths of the first run to those of the second; 5 is the length of "
    // one/". The loop ends because the replacement " many/" does not contain the text searched
    // for.
    for (std::size_t at; (at = expected.find(" one/")) != std::string::npos;)
        expected.replace(at, 5, " many/");
    // Compares the full text, so the order of the lines counts as well as their content.
    EXPECT_EQ(b.out, expected);
    // One line for each recording; the failed file reports on standard error instead.
    EXPECT_EQ(linesOf(b.out).size(), 8u);
    // Compared without rewriting the folder name, so the error text must not depend on the output
    // folder.
    EXPECT_EQ(b.err, a.err);
    EXPECT_NE(a.err.find("bad.txt"), std::string::npos) << a.err;
    std::vector<std::string> names;
    // Directory iteration has no fixed order, so files are paired by name rather than by position.
    for (const auto& entry : fs::directory_iterator(folder.path("one"))) {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(readFile(folder.path("many/" + names.back())), readFile(entry.path().string())) << names.back();
    }
    // 8 recordings with 3 outputs each make 24; bad.txt must leave none.
    EXPECT_EQ(names.size(), 24u); // raw, filtered and turning points of each recording
    // The loop shows that each file of the first folder has its equal in the second; the matching
    // count rules out extra files there. A default-constructed directory_iterator is the end
    // iterator.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("many")), fs::directory_iterator()), 24);
}

} // namespace railmeas

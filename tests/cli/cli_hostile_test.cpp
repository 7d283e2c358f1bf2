// Input a careless or hostile user can give: file names that would add
// commands to a gnuplot script, raw bytes that would reach the terminal,
// pictures cut off by a full disk, signals the caller ignores, outputs that
// cannot be moved into place, symlinks planted where outputs go. Each case
// runs the real program in a scratch folder; it must end with a clear
// message, touch no planted file and leave no temporary file.
#include "fixtures.h"
#include "gnuplot.h"
#include "printabletext.h"
#include "runrailmeas.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

std::string signalFileBytes(const std::vector<float>& samples)
{
    // The samples start after 8192 bytes, which are zero here, and follow as raw floats in the
    // machine's byte order.
    std::string bytes(8192, '\0');
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
    return bytes;
}

// Four sides, each starting where the one before ended, so they join into a closed outline.
const std::string SQUARE = "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n";
// One file name with two line ends in it. Copied unchanged into a script, its middle line would
// become a gnuplot command that creates the file X.
const std::string HOSTILE_NAME = "keep.dat\nsystem(\"touch X\")\nx.dat";

// A stand-in for gnuplot: takes the picture's path from the script's output
// line, then runs the case's shell lines.
void writeFakeGnuplot(const std::string& folder, const std::string& lines)
{
    // sed is called by its full path because the case's PATH holds nothing but this script's
    // folder. The shell lines can use printf and kill, which the shell brings along itself, and
    // find the picture's path in $out.
    const std::string path = folder + "/gnuplot";
    writeFile(path, "#!/bin/sh\nout=$(/bin/sed -n \"s/^set output '\\(.*\\)'$/\\1/p\" \"$1\")\n" + lines + "\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(path, fs::perms::owner_all);
}

// The cases are filled in by position, so a field added or moved here shifts every entry of the
// table.
struct HostileCase
{
    const char* what;
    std::map<std::string, std::string> files;         // planted: name -> content
    std::map<std::string, std::string> links;         // planted symlinks: name -> target
    std::string fakeGnuplot;                          // shell lines; empty: the real PATH
    std::vector<int> ignoredSignals;
    bool selftest;                                    // the self-test program instead of the tool
    std::vector<std::string> args;
    int exitCode;                                     // -1: ended by `signal`
    int signal;
    const char* message;                              // part of standard error
    std::vector<std::string> entriesAfter;            // the folder afterwards, sorted
};

} // namespace

TEST(HostileInput, ClearMessageNothingTouchedNoTemporaryLeft)
{
    const std::string recording = signalFileBytes(staggerFixtureSamples(300));
    // The smallest picture accepted as complete: it has the closing tag that the cut-off case
    // lacks.
    const std::string completeSvg = "printf '<svg>\\n</svg>\\n' > \"$out\"";
    // The text with a NUL is built with its length, 9, because a plain literal would end at the
    // zero byte. The entry ok_height_filtered.csv/older turns the output's name into a folder that
    // is not empty, so moving a file onto it fails.
    const HostileCase cases[] = {
        {"a file name with line ends runs no gnuplot command",
         {{"keep.dat", "kept\n"}, {HOSTILE_NAME, recording}}, {}, "", {}, false,
         {"plot", "stagger", HOSTILE_NAME}, 1, 0,
         "keep.dat\\x0asystem(\"touch X\")\\x0ax.dat: the picture's path keep.dat\\x0asystem(\"touch X\")\\x0ax_stagger.svg "
         "holds a control character",
         {"keep.dat", HOSTILE_NAME}},
        {"a NUL in a line and an escape sequence in a name are shown escaped",
         {{"a\x1b[31mb.txt", std::string("5000\n5\0x\n", 9)}}, {}, "", {}, false,
         {"height", "a\x1b[31mb.txt"}, 1, 0,
         "a\\x1b[31mb.txt: line 2: \"5\\x00x\" is not a number",
         {"a\x1b[31mb.txt"}},
        {"a reference named with an escape sequence is shown escaped in the summary",
         {{"r\x1b[2J.csv", SQUARE}, {"m.csv", "1,-0.5\n2.5,1\n"}}, {}, "", {}, false,
         {"distances", "--reference", "r\x1b[2J.csv", "m.csv"}, 0, 0, "",
         {"m.csv", "m_distances.csv", "r\x1b[2J.csv"}},
        {"an SVG without its closing tag is not drawn",
         {{"square.csv", SQUARE}}, {}, "printf '<svg>\\n<g>' > \"$out\"", {}, false,
         {"plot", "segment", "square.csv"}, 1, 0,
         "square_profile.svg: gnuplot stopped before the picture was complete",
         {"square.csv"}},
        {"a PNG without its end chunk is not drawn",
         {{"square.csv", SQUARE}}, {}, "printf '\\211PNG\\r\\n\\032\\n' > \"$out\"", {}, false,
         {"plot", "segment", "--format", "png", "square.csv"}, 1, 0,
         "square_profile.png: gnuplot stopped before the picture was complete",
         {"square.csv"}},
        {"a hang-up and an interrupt the caller ignores stay ignored",
         {{"square.csv", SQUARE}}, {}, "kill -HUP $PPID; kill -INT $PPID; " + completeSvg,
         {SIGHUP, SIGINT}, false,
         {"plot", "segment", "square.csv"}, 0, 0, "",
         {"square.csv", "square_profile.svg"}},
        {"a hang-up that is not ignored ends the run and removes its temporary files",
         {{"square.csv", SQUARE}}, {}, "kill -HUP $PPID", {SIGINT}, false,
         {"plot", "segment", "square.csv"}, -1, SIGHUP, "",
         {"square.csv"}},
        {"a finished output that cannot be moved into place is a failure",
         {{"ok.txt", "5000\n5001\n"}, {"ok_height_filtered.csv/older", "kept\n"}}, {}, "", {}, false,
         {"height", "ok.txt"}, 1, 0,
         "ok_height_filtered.csv: cannot move the finished output into place",
         {"ok.txt", "ok_height_filtered.csv"}},
        {"the self-test program replaces a planted symlink instead of writing through it",
         {{"Signal_YCat.dat", recording}, {"victim.txt", "precious\n"}},
         {{"Signal_YCat_filtered.csv", "victim.txt"}, {"Signal_YCat.csv", "victim.txt"}}, "", {}, true,
         {}, 0, 0, "",
         {"Signal_YCat.csv", "Signal_YCat.dat", "Signal_YCat_filtered.csv", "victim.txt"}},
        {"the self-test program's profile and distance outputs replace planted symlinks too",
         {{"Profile.csv", SQUARE}, {"victim.txt", "precious\n"}},
         {{"ProfilePoints.csv", "victim.txt"}, {"Distances.csv", "victim.txt"}}, "", {}, true,
         {}, 0, 0, "",
         {"Distances.csv", "Profile.csv", "ProfilePoints.csv", "victim.txt"}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ScratchFolder bin;
        for (const auto& [name, content] : c.files) {
            // For a name with a slash this makes the folder it needs; for the others the parent is
            // the scratch folder itself.
            fs::create_directories(fs::path(folder.path(name)).parent_path());
            writeFile(folder.path(name), content);
        }
        // The targets are relative and lead to victim.txt in the same folder, so writing through a
        // link would change a file whose content is checked below.
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target, folder.path(name));
        RunOptions options;
        if (!c.fakeGnuplot.empty()) {
            writeFakeGnuplot(bin.path(), c.fakeGnuplot);
            options.path = bin.path();
        }
        options.ignoredSignals = c.ignoredSignals;
        if (c.selftest)
            options.program = RAILMEAS_SELFTEST_EXE;

        const ChildResult r = runRailmeas(c.args, folder.path(), options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.signal, c.signal) << r.err;
        // For the cases that succeed the message is empty and matches any text.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // would wrongly count as control characters.
        for (char ch : r.err + r.out)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << "raw byte " << int(ch) << " shown";
        // The list is complete, so a temporary file left behind shows up here under whatever name
        // it has.
        EXPECT_EQ(folder.entries(), c.entriesAfter);
        EXPECT_FALSE(fs::exists(folder.path("X"))) << "a command of the file name ran";
        for (const auto& [name, content] : c.files)
            EXPECT_EQ(readFile(folder.path(name)), content) << name << " changed";
        for (const auto& [name, target] : c.links)
            EXPECT_FALSE(fs::is_symlink(folder.path(name))) << name << " still a link";
    }
}

namespace {

// A tmpfs of a few kilobytes mounted on a folder for the test's lifetime.
class SmallDisk
{
public:
    // The user is checked first, so without root no mount is tried. A failed mount is kept as a
    // flag, not an error, and the test can then skip.
    explicit SmallDisk(const std::string& folder)
        : m_folder(folder)
    {
        fs::create_directories(folder);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") == 0;
    }
    // Unmounts just what this object mounted; the folder itself is left to its owner.
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount(m_folder.c_str());
    }
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace

TEST(HostileInput, OutputsCutOffByAFullDiskAreRemoved)
{
    ScratchFolder folder;
    // Declared after the scratch folder and so destroyed before it: the disk is unmounted by the
    // time the folder goes.
    SmallDisk disk(folder.path("full"));
    // GTEST_SKIP returns from the function it stands in, so it has to be in the test body and not
    // in a helper.
    if (!disk.mounted())
        GTEST_SKIP() << "skipped: mounting a small tmpfs needs root";
    writeFile(folder.path("square.csv"), SQUARE);
    // Large enough to overflow the disk: two text files of 3000 lines, at two bytes a line or
    // more, need at least 12000 bytes, and the disk has 8192.
    writeSignalFixture(folder.path("z.dat"), heightFixtureSamples(3000));
    // The second message stops at full/z because either of the two text files may be the one that
    // no longer fits.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls{
        {{"height", "--format", "hdf5", "-o", "full", "z.dat"}, "full/z_height.h5: "},
        {{"height", "-o", "full", "z.dat"}, "full/z"},
    };
    if (!findGnuplot().empty()) { // the real gnuplot must run into the full disk
        calls.push_back({{"plot", "segment", "--format", "svg", "-o", "full", "square.csv"}, "full/square_profile.svg: "});
        calls.push_back({{"plot", "segment", "--format", "png", "-o", "full", "square.csv"}, "full/square_profile.png: "});
    }
    for (const auto& [args, message] : calls) {
        const ChildResult r = runRailmeas(args, folder.path());
        EXPECT_EQ(r.exitCode, 1) << message << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // No summary may claim a result when the output was cut off.
        EXPECT_EQ(r.out, "");
        // This also prepares the next call, which needs the disk empty to start from the same
        // conditions.
        EXPECT_TRUE(fs::is_empty(folder.path("full"))) << message;
    }
}

// A raw copy cut off by the file size limit (ulimit -f) fails its file
// and leaves neither the copy nor a temporary, whether the caller ignores
// the limit's signal (the write then fails) or not (the tool must not die
// of it). The filtered channel is written with few digits so that only the
// raw copy, with every sample exact, outgrows the limit.
TEST(HostileInput, ARawCopyCutOffByTheFileSizeLimitFailsItsFile)
{
    ScratchFolder folder;
    writeSignalFixture(folder.path("z.dat"), heightFixtureSamples(3000));
    const std::vector<std::string> args = {"height", "--digits", "2", "-o", "out", "z.dat"};
    const ChildResult whole = runRailmeas(args, folder.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::uintmax_t raw = fs::file_size(folder.path("out/z.csv"));
    const std::uintmax_t filtered = fs::file_size(folder.path("out/z_height_filtered.csv"));
    ASSERT_GT(raw, filtered + 1000);
    fs::remove_all(folder.path("out"));
    for (const bool ignored : {true, false}) {
        RunOptions options;
        options.fileSizeLimit = std::size_t(filtered + (raw - filtered) / 2);
        if (ignored)
            options.ignoredSignals = {SIGXFSZ};
        const ChildResult r = runRailmeas(args, folder.path(), options);
        EXPECT_EQ(r.exitCode, 1) << ignored << ": " << r.err;
        EXPECT_NE(r.err.find("out/z.csv: "), std::string::npos) << ignored << ": " << r.err;
        EXPECT_FALSE(fs::exists(folder.path("out/z.csv"))) << ignored;
        if (fs::exists(folder.path("out"))) {
            for (const auto& entry : fs::directory_iterator(folder.path("out")))
                EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
                    << ignored << ": temporary " << entry.path();
        }
        fs::remove_all(folder.path("out"));
    }
}

TEST(PrintableText, EscapesControlsAndBrokenUtf8KeepsLetters)
{
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain, text ~ 1.5 mm", "plain, text ~ 1.5 mm"},
        {std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7f"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x9a\x86", "Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x9a\x86"}, // ü, €, a train
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},        // the C1 control CSI
        {"\xff\xc3", "\\xff\\xc3"},                 // not UTF-8, and a sequence cut short
        {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"}, // overlong slash, surrogate
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},                        // overlong, three bytes
        // Separators and invisible marks: U+2028, U+2029, NBSP, U+202E
        // (right-to-left override), U+200B (zero width), U+FEFF; the
        // letters around them kept.
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xc2\xa0" "d", "a\\xe2\\x80\\xa8" "b\\xe2\\x80\\xa9" "c\\xc2\\xa0" "d"},
        {"\xe2\x80\xae" "fdp.exe \xe2\x80\x8b\xef\xbb\xbf\xc3\xa9", "\\xe2\\x80\\xae" "fdp.exe \\xe2\\x80\\x8b\\xef\\xbb\\xbf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
    EXPECT_EQ(printableLines("a\x1b\nb\n\n"), "a\\x1b\nb\n\n"); // summaries of several lines keep them
}

// Names are spelt alike wherever they are shown: on the terminal, a line
// separator in a name does not break the line; in the report page, two names
// that differ in a byte that is not UTF-8 stay two names (not both U+FFFD).
TEST(PrintableText, NamesAreSpeltAlikeOnTheTerminalAndInTheReport)
{
    ScratchFolder folder;
    const std::vector<std::string> names = {"bad\xff.txt", "bad\xfe.txt", "line\xe2\x80\xa8" "break.txt"};
    for (const std::string& name : names)
        writeFile(folder.path(name), "5500\n5501\n5502\n5503\n");
    std::vector<std::string> args = {"height", "-o", "out"};
    args.insert(args.end(), names.begin(), names.end());
    const ChildResult r = runRailmeas(args, folder.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* shown : {"bad\\xff.txt: 4 samples", "bad\\xfe.txt: 4 samples", "line\\xe2\\x80\\xa8" "break.txt: 4 samples"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in " << r.out;
    EXPECT_EQ(r.out.find("\xe2\x80\xa8"), std::string::npos) << r.out;

    std::vector<std::string> report = {"report", "--output", "night.html", "--height"};
    report.insert(report.end(), names.begin(), names.end());
    const ChildResult page = runRailmeas(report, folder.path());
    ASSERT_EQ(page.exitCode, 0) << page.err;
    const std::string html = readFile(folder.path("night.html"));
    for (const char* shown : {"bad\\xff.txt", "bad\\xfe.txt", "line\\xe2\\x80\\xa8" "break.txt"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    for (const char* raw : {"bad\xff", "bad\xfe", "\xe2\x80\xa8"})
        EXPECT_EQ(html.find(raw), std::string::npos) << "raw bytes of " << raw;
}

} // namespace railmeas

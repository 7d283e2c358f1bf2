/*
 * Exercises the path helpers first as pure string functions and then against real files. The
 * string tests mostly name the path style explicitly, so Windows rules are checked on a Posix
 * host, while calls without a style expect Posix results. The disk tests work inside the fixture's
 * scratch folder. Calls expected to end the process run through runInChild, and the test then
 * judges the child's signal, exit code and error text.
 */
#include "fileutils.h"

#include "childprocess.h"
#include "diagnostics.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace railmeas {

namespace {

namespace fs = std::filesystem;
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

TEST(FileUtils, Separators)
{
    EXPECT_EQ('\\', pathSeparator(W));
    EXPECT_EQ('/', pathSeparator(P));
    EXPECT_EQ('/', pathSeparator());
    // The check takes no style: both slashes count as separators everywhere, which is what lets
    // mixed paths match in the tests below.
    EXPECT_TRUE(isSeparator('\\'));
    EXPECT_TRUE(isSeparator('/'));
    EXPECT_FALSE(isSeparator(':'));
}

TEST(FileUtils, RelativePath)
{
    // The first path is always a folder, and paths are matched by whole components. From C:\a\b\d
    // to C:\a\c the common part is C:\a, the two folders b and d remain, and the result is
    // ..\..\c. C:\ab and C:\a\f share the characters C:\a but not that folder, hence ..\a\f.
    // Without a common drive the target comes back unchanged.
    const struct { PathStyle style; const char* from; const char* to; const char* expected; } cases[] = {
        {W, "C:\\a\\b", "C:\\a\\c\\f.txt", "..\\c\\f.txt"},
        {W, "C:\\a", "C:\\a\\f.txt", "f.txt"},
        {W, "C:\\a\\", "C:\\a\\f.txt", "f.txt"},
        {W, "C:\\a\\b\\d", "C:\\a\\c", "..\\..\\c"},
        {W, "C:\\ab", "C:\\a\\f", "..\\a\\f"},
        {W, "D:\\x\\y", "C:\\a\\f", "C:\\a\\f"},      // another drive
        {W, "C:/a/b", "C:\\a/c\\f.txt", "..\\c\\f.txt"}, // mixed separators match
        {P, "/a/b", "/a/c/f.txt", "../c/f.txt"},
        {P, "/a/b/", "/a/c/f.txt", "../c/f.txt"},       // from ends in a separator, paths part below it
        {W, "C:\\a\\b\\", "C:\\a\\c\\f.txt", "..\\c\\f.txt"},
        {P, "/a/b/d/", "/a/c", "../../c"},
        {P, "/a", "/a/f.txt", "f.txt"},
        {P, "/a/b/d", "/a/c", "../../c"},
        {P, "/ab", "/a/f", "../a/f"},
        {P, "/home/u/data", "/home/u/data/run1/x.dat", "run1/x.dat"},
    };
    for (const auto& c : cases) {
        const char* r = relativePath(c.from, c.to, c.style);
        // Null is how relativePath reports failure, so the test stops here before the text is
        // compared.
        ASSERT_NE(nullptr, r) << c.from << " -> " << c.to;
        EXPECT_STREQ(c.expected, r) << c.from << " -> " << c.to;
    }
}

TEST(FileUtils, RelativePathLengthLimits)
{
    EXPECT_EQ(nullptr, relativePath("C:\\", "C:\\a\\f", W)); // below 4 characters
    EXPECT_EQ(nullptr, relativePath("/", "/a", P));
    // 3 + 510 characters make 513, one too many; the 509 used two lines on make exactly 512, which
    // is still accepted.
    const std::string longPath = "C:\\" + std::string(510, 'x');
    EXPECT_EQ(nullptr, relativePath("C:\\a", longPath, W)); // above 512
    EXPECT_NE(nullptr, relativePath("C:\\a", "C:\\" + std::string(509, 'x'), W));
    // Result that would exceed the buffer: many levels up plus a long target.
    const std::string deep = "C:\\" + std::string(100, 'a') + std::string(200, '\\');
    // This path has 3 + 150 * 2 = 303 characters and the target 503, so both inputs pass the
    // length limit. The result would need 150 times "..\" plus 500 characters, 950 in all, so null
    // can only come from the check on the result.
    std::string deepFrom = "C:\\";
    for (int i = 0; i < 150; ++i)
        deepFrom += "q\\";
    EXPECT_EQ(nullptr, relativePath(deepFrom, "C:\\" + std::string(500, 'z'), W));
}

TEST(FileUtils, PathPieces)
{
    // A path without an extension gives an empty string from removeExtension, not the path itself,
    // so callers cannot use the result blindly. The parent keeps its trailing separator, so parent
    // followed by name gives the whole path again.
    const struct { const char* path; const char* ext; const char* noExt; const char* parent; const char* name; } cases[] = {
        {"dir.d\\file", "", "", "dir.d\\", "file"},        // dot only in a directory name
        {"a\\b.tar.gz", "gz", "a\\b.tar", "a\\", "b.tar.gz"},
        {"name", "", "", "", "name"},
        {"a\\b\\c.txt", "txt", "a\\b\\c", "a\\b\\", "c.txt"},
        {"a/b/c.txt", "txt", "a/b/c", "a/b/", "c.txt"},
        {"x.", "", "x", "", "x."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ext, extension(c.path)) << c.path;
        EXPECT_EQ(c.noExt, removeExtension(c.path)) << c.path;
        EXPECT_EQ(c.parent, parentDirectory(c.path)) << c.path;
        EXPECT_EQ(c.name, fileName(c.path)) << c.path;
    }
}

TEST(FileUtils, AbsoluteAndJoin)
{
    EXPECT_TRUE(isAbsolutePath("C:\\x", W));
    EXPECT_TRUE(isAbsolutePath("C:/x", W));
    // Under the Windows style only a drive letter, a colon and a separator make a path absolute; a
    // network share and a bare drive do not count.
    EXPECT_FALSE(isAbsolutePath("\\\\server\\share", W));
    EXPECT_FALSE(isAbsolutePath("C:", W));
    EXPECT_FALSE(isAbsolutePath("rel\\x", W));
    EXPECT_TRUE(isAbsolutePath("/x", P));
    EXPECT_FALSE(isAbsolutePath("x/y", P));
    EXPECT_FALSE(isAbsolutePath("", P));

    // However many of the two parts bring a separator, one ends up between them, and an empty
    // second part adds none.
    EXPECT_EQ("a\\b", joinPath("a", "b", W));
    EXPECT_EQ("a\\b", joinPath("a\\", "b", W));
    EXPECT_EQ("a\\b", joinPath("a\\", "\\b", W));
    EXPECT_EQ("a", joinPath("a", "", W));
    EXPECT_EQ("a/b", joinPath("a", "b", P));
    EXPECT_EQ("a/b", joinPath("a/", "/b", P));

    EXPECT_EQ("C:\\x", makeAbsolute("C:\\x", "D:\\base\\", W));
    EXPECT_EQ("D:\\base\\x", makeAbsolute("x", "D:\\base\\", W));
    EXPECT_EQ("/base/x", makeAbsolute("x", "/base/", P));

    EXPECT_EQ("a", removeTrailingSeparator("a\\"));
    EXPECT_EQ("a", removeTrailingSeparator("a"));
    EXPECT_EQ("a/b/c", toForwardSlashes("a\\b/c"));
}

TEST(FileUtils, WithTrailingSeparatorOfEmptyDirAsserts)
{
    // The failed check ends the process with a signal, so it needs a child to keep the test
    // program alive. The expected text stops before the line number, which may then change freely.
    const ChildResult r = runInChild([] { withTrailingSeparator(""); });
    EXPECT_NE(0, r.signal);
    EXPECT_NE(std::string::npos, r.err.find("expression \"dir.size()\" failed on line ")) << r.err;
}

class FileUtilsOnDisk : public ::testing::Test
{
protected:
    void SetUp() override { root = scratch.path(); }
    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    ScratchFolder scratch;
    fs::path root;
};

TEST_F(FileUtilsOnDisk, ExistsDirectoriesAndCopy)
{
    const std::string file = (root / "f.txt").string();
    EXPECT_FALSE(fileExists(file));
    std::ofstream(file) << "data";
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(isDirectory(file));
    EXPECT_TRUE(isDirectory(root.string()));
    EXPECT_FALSE(isDirectory((root / "missing").string()));

    // Three levels are missing at once, and the trailing slash must not disturb their creation.
    const std::string nested = (root / "x" / "y" / "z").string() + "/";
    EXPECT_TRUE(createDirectories(nested));
    EXPECT_TRUE(isDirectory(nested));
    EXPECT_TRUE(createDirectories(nested)); // already there

    // Neither parent folder of the target exists yet: copyFile has to create them.
    const std::string target = (root / "copies" / "deeper" / "g.txt").string();
    EXPECT_TRUE(copyFile(file, target, false));
    EXPECT_TRUE(fileExists(target));
    EXPECT_FALSE(copyFile(file, target, false)); // existing target, no overwrite
    EXPECT_TRUE(copyFile(file, target, true));
    // Overwriting is allowed here, so the absent source is the only reason left for failure.
    EXPECT_FALSE(copyFile((root / "missing.txt").string(), (root / "h.txt").string(), true));
}

TEST_F(FileUtilsOnDisk, CreateDirectoryFailureEndsWithExitCode1)
{
    // A regular file in the parent's place makes creation fail even for a user whom permissions
    // would not stop.
    const std::string blocked = (root / "file-not-dir").string();
    std::ofstream(blocked) << "x";
    const ChildResult r = runInChild([&] { createDirectory(blocked + "/sub"); });
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ(std::string(ERROR_BANNER) + "  Failed to create directory " + blocked + "/sub\n" + CLOSING_BANNER, r.err);
}

TEST_F(FileUtilsOnDisk, CurrentDirectoryFindFileAndRelativePathBetween)
{
    const fs::path old = fs::current_path();
    fs::create_directories(root / "search");
    std::ofstream((root / "search" / "s.txt").string()) << "s";
    std::ofstream((root / "here.txt").string()) << "h";
    // The current folder belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECT, not ASSERT, because a failing ASSERT would return before that.
    fs::current_path(root);
    const std::string cwd = getCurrentDirectory();
    // The system reports the current folder with symlinks resolved, so the scratch path must be
    // resolved too before comparing.
    EXPECT_EQ(fs::canonical(root).string(), cwd);
    EXPECT_EQ(cwd + "/", currentDirectoryWithSeparator());

    std::string name = "here.txt";
    // On success findFile overwrites the name with the full path, and on failure it leaves it
    // alone. The current folder is searched even with an empty list, and a folder that does not
    // exist is passed over.
    EXPECT_TRUE(findFile(name, {}));
    EXPECT_EQ(cwd + "/here.txt", name);
    name = "s.txt";
    EXPECT_TRUE(findFile(name, {"nowhere", "search"}));
    EXPECT_EQ(cwd + "/search/s.txt", name);
    name = "absent.txt";
    EXPECT_FALSE(findFile(name, {"search"}));
    EXPECT_EQ("absent.txt", name);

    EXPECT_EQ("../here.txt", relativePathBetween("search", "here.txt"));
    fs::current_path(old);
}

TEST_F(FileUtilsOnDisk, WriteFileReplacingSwapsInWholeFilesOnly)
{
    const std::string target = (root / "out.csv").string();
    const std::string victim = (root / "victim.txt").string();
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, target);
    // The text is captured by copy, so the returned writer does not depend on the caller's string.
    // It writes to whatever path it is handed, which is not the target itself.
    const auto writeText = [](const std::string& text) {
        return [text](const std::string& path) { return static_cast<bool>(std::ofstream(path) << text); };
    };
    const auto content = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Temporary files carry .part- in their name; the one check at the end covers every write made
    // in this folder.
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().find(".part-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    };

    // A planted symlink is replaced by the new file, its target left alone.
    ASSERT_TRUE(writeFileReplacing(target, writeText("new\n")));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(content(target), "new\n");
    EXPECT_EQ(content(victim), "precious");

    // A failed write keeps the old file and leaves no temporary behind.
    EXPECT_FALSE(writeFileReplacing(target, [](const std::string& path) {
        std::ofstream(path) << "half";
        return false;
    }));
    EXPECT_EQ(content(target), "new\n");

    // A rename that cannot be done (a folder holds the name) is a failure too.
    const std::string folder = (root / "taken").string();
    // The inner folder lets the test see that the failed rename did not clear the folder away
    // either.
    fs::create_directories(fs::path(folder) / "inside");
    EXPECT_FALSE(writeFileReplacing(folder, writeText("x")));
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "inside"));

    // No folder to create the temporary file in.
    EXPECT_FALSE(writeFileReplacing((root / "missing" / "f.csv").string(), writeText("x")));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST(FileUtils, ExecutablePathIsTheRunningProgram)
{
    const std::string self = getExecutablePath();
    EXPECT_EQ(fs::read_symlink("/proc/self/exe").string(), self);
    EXPECT_EQ(fs::path(self).parent_path().string() + "/", getExecutableDirectory());
}

TEST(FileUtils, ExecutablePathWorksBeyond256Characters)
{
    // Run a copy of this test binary from a directory whose path is far
    // longer than 256 characters, with only the test above selected.
    const fs::path base = fs::temp_directory_path() / ("railmeas-long-" + std::to_string(::getpid()));
    fs::path longDir = base;
    // Six components of 60 characters exceed 256 in total, while each stays within the usual
    // 255-byte limit for a single name.
    for (int i = 0; i < 6; ++i)
        longDir /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(longDir);
    const fs::path copy = longDir / "unit-tests-copy";
    fs::copy_file(getExecutablePath(), copy);
    ASSERT_GT(copy.string().size(), 300u);
    const ChildResult r = runInChild([&] {
        ::execl(copy.c_str(), copy.c_str(), "--gtest_filter=FileUtils.ExecutablePathIsTheRunningProgram",
                static_cast<char*>(nullptr));
        // Reached only if execl fails, since on success the copy replaces this process; 99 then
        // marks that the copy never started.
        std::_Exit(99);
    });
    fs::remove_all(base);
    EXPECT_EQ(0, r.exitCode) << r.out;
    // A filter matching no test can also end with exit code 0, so the count shows that the test
    // really ran.
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
}

} // namespace

} // namespace railmeas

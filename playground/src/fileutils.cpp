/*
 * Takes path strings apart, joins them and relates them to each other, and looks up, creates,
 * copies and replaces files through POSIX calls. Directory strings from parentDirectory and
 * currentDirectoryWithSeparator keep their final separator, so callers can append a name directly.
 * Failures come back as false, an empty string or null, except in createDirectory, which goes
 * through logError. Two pieces of state outlive a call: the buffer behind relativePath and the
 * counter that numbers temporary files.
 */
#include "fileutils.h"

#include "diagnostics.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace railmeas {

namespace {

// Length of the root prefix that begins an absolute path: "C:\" or "/".
std::size_t rootLength(PathStyle style)
{
    return style == PathStyle::Windows ? 3 : 1;
}

std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("\\/");
}

// One byte longer than the longest result, for the terminating zero.
char relativePathBuffer[RELATIVE_PATH_MAX + 1];

} // namespace

char pathSeparator(PathStyle style)
{
    return style == PathStyle::Windows ? '\\' : '/';
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool fileExists(const std::string& path)
{
    // Tests by opening for reading, so a file the process may not read counts as missing.
    std::ifstream file(path);
    return file.good();
}

bool isDirectory(const std::string& path)
{
    struct stat status {};
    // stat follows symlinks, so a link to a directory counts as one; a path that cannot be
    // examined gives false.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string getCurrentDirectory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // getcwd writes a zero-terminated text into a larger buffer; without this cut the
            // string would keep the unused zeros as part of its length.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        // ERANGE means only that the buffer is too small, so it is doubled and tried again; any
        // other error gives an empty string.
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string getExecutablePath()
{
    // readlink does not say whether it truncated: a result that fills the
    // whole buffer may be cut, so grow the buffer until one does not.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string getExecutableDirectory()
{
    return parentDirectory(getExecutablePath());
}

bool isAbsolutePath(const std::string& path, PathStyle style)
{
    // Three characters are needed, so "C:" and "C:file" are relative; the drive letter itself is
    // not checked.
    if (style == PathStyle::Windows)
        return path.size() > 2 && path[1] == ':' && isSeparator(path[2]);
    return !path.empty() && path[0] == '/';
}

// Removes one separator at most: "a//" becomes "a/", and the root "/" becomes empty, which
// createDirectories relies on to end its recursion.
std::string removeTrailingSeparator(const std::string& path)
{
    if (!path.empty() && isSeparator(path.back()))
        return path.substr(0, path.size() - 1);
    return path;
}

std::string withTrailingSeparator(const std::string& dir, PathStyle style)
{
    // dir must not be empty, since back() of an empty string is undefined.
    RAILMEAS_ASSERT(dir.size());
    if (isSeparator(dir.back()))
        return dir;
    return dir + pathSeparator(style);
}

std::string currentDirectoryWithSeparator()
{
    return withTrailingSeparator(getCurrentDirectory());
}

// base is put in front as it stands, so it must already end in a separator: "/a/" and "b" give
// "/a/b".
std::string makeAbsolute(const std::string& path, const std::string& base, PathStyle style)
{
    return isAbsolutePath(path, style) ? path : base + path;
}

std::string joinPath(const std::string& dir, const std::string& rest, PathStyle style)
{
    // Tested first because front() needs a character. A separator at the start of rest is taken as
    // the joint, not as a root: "/a/" and "/b" give "/a/b".
    if (rest.empty())
        return dir;
    if (isSeparator(rest.front()))
        return removeTrailingSeparator(dir) + rest;
    return withTrailingSeparator(dir, style) + rest;
}

std::string toForwardSlashes(const std::string& path)
{
    std::string result = path;
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

// Keeps the separator: "/a/b" gives "/a/" and a bare "b" gives an empty string. A path that ends
// in a separator is returned whole, so strip it first to get the level above.
std::string parentDirectory(const std::string& path)
{
    const auto pos = lastSeparator(path);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string fileName(const std::string& path)
{
    return fileNameOf(path);
}

std::string extension(const std::string& path)
{
    const auto sep = lastSeparator(path);
    const auto start = sep == std::string::npos ? 0 : sep + 1;
    const auto dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: in "/a.b/c" the dot is at 2 and the
    // name starts at 5, so there is no extension.
    if (dot == std::string::npos || dot < start)
        return std::string();
    return path.substr(dot + 1);
}

std::string removeExtension(const std::string& path)
{
    const auto sep = lastSeparator(path);
    const auto start = sep == std::string::npos ? 0 : sep + 1;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < start)
        return std::string();
    return path.substr(0, dot);
}

bool createDirectory(const std::string& path)
{
    // mkdir also fails when the path already exists, which is why createDirectories asks
    // isDirectory first.
    if (::mkdir(path.c_str(), 0777) != 0)
        logError("Failed to create directory " + path, true);
    return true;
}

bool createDirectories(const std::string& path)
{
    // Works upwards until a directory exists, then creates on the way back. For "/a/b/c" with only
    // "/a" present, the calls reach "/a", then make "/a/b" and "/a/b/c". Without the strip,
    // parentDirectory would return the same path and the recursion would not end.
    const std::string p = removeTrailingSeparator(path);
    if (p.empty() || isDirectory(p))
        return true;
    const std::string q = parentDirectory(p);
    if (q.empty() || createDirectories(q))
        return createDirectory(p);
    return false;
}

bool copyFile(const std::string& from, const std::string& to, bool overwrite)
{
    // A bare file name has an empty parent, which createDirectories accepts as done.
    if (!createDirectories(parentDirectory(to)))
        return false;
    std::error_code error;
    const auto options = overwrite ? std::filesystem::copy_options::overwrite_existing
                                   : std::filesystem::copy_options::none;
    // With the error_code overload a failure returns false instead of throwing; without overwrite,
    // an existing target is such a failure.
    return std::filesystem::copy_file(from, to, options, error) && !error;
}

// Tries the current directory, then searchDirs in order, and the first hit wins. name is rewritten
// to the path found and keeps its value when nothing is found; an absolute name is only tested.
bool findFile(std::string& name, const std::vector<std::string>& searchDirs)
{
    if (isAbsolutePath(name))
        return fileExists(name);
    const std::string here = currentDirectoryWithSeparator();
    if (fileExists(here + name)) {
        name = here + name;
        return true;
    }
    for (const std::string& dir : searchDirs) {
        // A relative search directory counts from the current directory. Entries must not be
        // empty, as withTrailingSeparator requires.
        const std::string candidate = makeAbsolute(withTrailingSeparator(dir), here) + name;
        if (fileExists(candidate)) {
            name = candidate;
            return true;
        }
    }
    return false;
}

bool writeFileReplacing(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write)
{
    // The process id separates processes and the shared counter separates calls and threads within
    // one, so candidates rarely collide.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
        const std::string candidate =
            path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Created exclusively: a file or symlink already there is never reused.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // The descriptor is closed at once because write receives a path; the empty file keeps the
        // name taken. Only EEXIST moves on to the next candidate, other errors end the call.
        if (fd >= 0) {
            ::close(fd);
            temporary = candidate;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (temporary.empty())
        return false;
    // The rename runs only after write succeeded. Both names are in one folder, so the rename can
    // replace the target in one step.
    if (!write(temporary) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

const char* relativePath(const std::string& from, const std::string& to, PathStyle style)
{
    const std::size_t root = rootLength(style);
    const std::size_t minLength = root + 1;
    // Each path needs at least one character after the root, and none may exceed the limit, so
    // even a copy of to fits the buffer.
    if (from.size() < minLength || to.size() < minLength || from.size() > RELATIVE_PATH_MAX
        || to.size() > RELATIVE_PATH_MAX)
        return nullptr;

    std::string result;
    if (from[0] != to[0]) {
        result = to; // another drive: no relative path exists
    } else {
        std::size_t i = root;
        while (i < from.size() && i < to.size()
               && (from[i] == to[i] || (isSeparator(from[i]) && isSeparator(to[i]))))
            ++i;
        // operator[] at size() yields the terminating zero, never a separator.
        if (i == from.size() && (isSeparator(to[i]) || isSeparator(to[i - 1]))) {
            result = to.substr(i);
            if (!result.empty() && isSeparator(result.front()))
                result.erase(0, 1);
        } else {
            std::size_t levels = 1;
            for (std::size_t k = i; k < from.size();) {
                if (isSeparator(from[k + 1])) {
                    if (k + 1 != from.size() - 1)
                        ++levels;
                    k += 2;
                } else {
                    ++k;
                }
            }
            // Backs up to the start of a name that matched only in part: "/abc/d" and "/ax/y"
            // share "/a", so i goes from 2 to 1 and "ax" is kept whole.
            while (i > 0 && !isSeparator(to[i - 1]))
                --i;
            // Each step up takes three characters, so this is the exact length of the result,
            // checked before anything is built.
            if (to.size() + 3 * levels - i > RELATIVE_PATH_MAX)
                return nullptr;
            const std::string up = style == PathStyle::Windows ? "..\\" : "../";
            for (std::size_t n = 0; n < levels; ++n)
                result += up;
            result += to.substr(i);
        }
    }
    // string::copy writes no terminator, so it is added by hand.
    result.copy(relativePathBuffer, result.size());
    relativePathBuffer[result.size()] = '\0';
    return relativePathBuffer;
}

std::string relativePathBetween(const std::string& from, const std::string& to)
{
    const std::string here = currentDirectoryWithSeparator();
    const std::string absFrom = makeAbsolute(from, here);
    const std::string absTo = makeAbsolute(to, here);
    const char* relative = relativePath(absFrom, absTo);
    // Copies the text out of the module buffer before another call can overwrite it, and falls
    // back to the absolute target when there is no relative path.
    return relative != nullptr ? std::string(relative) : absTo;
}

} // namespace railmeas

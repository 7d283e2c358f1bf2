#pragma once
// Paths, directories and files.
//
// Path strings follow one of two conventions, chosen per call (the default
// is the convention of the platform the library was built for):
//  - Windows: "C:\" begins an absolute path, the backslash is the separator
//    the functions insert, and the forward slash is accepted as well;
//  - Posix (Linux): "/" begins an absolute path and is the separator the
//    functions insert; the backslash is still recognised as a separator when
//    taking paths apart, so paths written on Windows split the same way.
// The string rules are pure functions and can be tested for both
// conventions on any machine; the platform calls (current directory,
// executable path, directory status and creation, copying) use the running
// system.
//
// Thread safety: relativePath returns a pointer into one module-owned buffer
// that every call overwrites, so it and relativePathBetween must not be used
// from several threads at once; all other functions may be.

#include <functional>
#include <string>
#include <vector>

namespace railmeas {

enum class PathStyle
{
    Windows,
    Posix,
#ifdef _WIN32
    Native = Windows,
#else
    Native = Posix,
#endif
};

char pathSeparator(PathStyle style = PathStyle::Native);
bool isSeparator(char c);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
std::string getCurrentDirectory();
std::string getExecutablePath();
std::string getExecutableDirectory();

bool isAbsolutePath(const std::string& path, PathStyle style = PathStyle::Native);
std::string removeTrailingSeparator(const std::string& path);
std::string withTrailingSeparator(const std::string& dir, PathStyle style = PathStyle::Native);
std::string currentDirectoryWithSeparator();
std::string makeAbsolute(const std::string& path, const std::string& base, PathStyle style = PathStyle::Native);
std::string joinPath(const std::string& dir, const std::string& rest, PathStyle style = PathStyle::Native);
std::string toForwardSlashes(const std::string& path);
std::string parentDirectory(const std::string& path);
std::string fileName(const std::string& path);
std::string extension(const std::string& path);
std::string removeExtension(const std::string& path);

// Creates one directory; on failure reports through logError and ends the
// process with exit code 1.
bool createDirectory(const std::string& path);
bool createDirectories(const std::string& path);
bool copyFile(const std::string& from, const std::string& to, bool overwrite);
bool findFile(std::string& name, const std::vector<std::string>& searchDirs);

// Writes the file at path whole or not at all: write fills a new file under
// a temporary name in the same folder (path + ".part-..."), which is then
// renamed over path. A reader never sees half a file, a failed write keeps
// the old one, and a symlink at path is replaced by the file, never
// followed. Returns false (and removes the temporary file) when the
// temporary file cannot be created, write returns false, or the rename fails.
bool writeFileReplacing(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write);

// Maximum length of the paths relativePath works on and of its result.
constexpr std::size_t RELATIVE_PATH_MAX = 512;

// Relative path from directory `from` to path `to`, both absolute; null when
// there is none. The text lives in a module buffer overwritten by each call.
const char* relativePath(const std::string& from, const std::string& to, PathStyle style = PathStyle::Native);
std::string relativePathBetween(const std::string& from, const std::string& to);

} // namespace railmeas

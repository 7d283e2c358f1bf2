#include "outputfile.h"

#include "clierrors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace railmeas {

namespace {

// Temporary files in the making, removed when the user interrupts the run
// (Ctrl-C, kill), so that an interrupted call leaves no stray files. The
// slots are plain character arrays because the signal handler may only
// touch memory that is never half-updated: a slot is filled before it is
// marked used, and unmarked before it is reused.
constexpr int TEMPORARY_SLOTS = 64;
constexpr std::size_t TEMPORARY_PATH_MAX = 4096;
char temporaryPaths[TEMPORARY_SLOTS][TEMPORARY_PATH_MAX];
volatile std::sig_atomic_t temporaryUsed[TEMPORARY_SLOTS];

extern "C" void removeTemporariesAndDie(int signalNumber)
{
    for (int i = 0; i < TEMPORARY_SLOTS; ++i)
        if (temporaryUsed[i])
            ::unlink(temporaryPaths[i]);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Outputs are made by several files' workers at once; the handler only reads.
std::mutex slotMutex;

int registerTemporary(const std::string& path)
{
    static const bool installed = [] {
        // A file outgrowing the size limit (ulimit -f) would end the run with
        // SIGXFSZ and leave its temporaries; ignored, the write fails (EFBIG)
        // and that file is reported failed like any other write error.
        std::signal(SIGXFSZ, SIG_IGN);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            // A signal the caller ignores (SIGHUP under nohup, SIGINT in a
            // background job) stays ignored: it would not end the run.
            struct sigaction current{};
            if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
                continue;
            struct sigaction action{};
            action.sa_handler = removeTemporariesAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(signalNumber, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
    if (path.size() >= TEMPORARY_PATH_MAX)
        return -1;
    const std::lock_guard<std::mutex> lock(slotMutex);
    for (int i = 0; i < TEMPORARY_SLOTS; ++i)
        if (!temporaryUsed[i]) {
            std::memcpy(temporaryPaths[i], path.c_str(), path.size() + 1);
            temporaryUsed[i] = 1;
            return i;
        }
    return -1; // more outputs in the making than slots: this one is not cleaned up on a signal
}

void unregisterTemporary(int slot)
{
    const std::lock_guard<std::mutex> lock(slotMutex);
    if (slot >= 0)
        temporaryUsed[slot] = 0;
}

bool toStandardOutput(const std::string& finalPath)
{
    return finalPath == "-";
}

// The temporary's content on standard output, after what was printed before.
bool copyToStandardOutput(const std::string& path)
{
    std::cout.flush();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = std::fwrite(buffer, 1, n, stdout) == n;
    ok = !std::ferror(in) && ok && std::fflush(stdout) == 0;
    std::fclose(in);
    return ok;
}

// The innermost open group of this thread, or nullptr.
thread_local OutputGroup* openGroup = nullptr;

std::string folderOf(const std::string& path)
{
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

} // namespace

OutputFile::OutputFile(std::string finalPath, std::string folderOption)
    : m_finalPath(std::move(finalPath)), m_folderOption(std::move(folderOption))
{
    static std::atomic<unsigned> counter{0};
    // Standard output is written from a private temporary when complete.
    const std::string base = toStandardOutput(m_finalPath)
                                 ? (std::filesystem::temp_directory_path() / "railmeas-stdout").string()
                                 : m_finalPath;
    // The output folder (and a mirrored tree below it) is made when missing.
    std::error_code missing;
    const std::string folder = folderOf(base);
    if (!std::filesystem::exists(folder, missing)) {
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made)
            throw DataError(fileMessage(folder, "cannot make this folder (" + made.message() +
                                                    "); choose another one with " + m_folderOption));
    }
    // A name the file system cannot hold is the input's problem, not the
    // folder's: say which input and how long the name may be.
    const std::string name = std::filesystem::path(m_finalPath).filename().string();
    const long nameMax = toStandardOutput(m_finalPath) ? -1 : ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && name.size() > static_cast<std::size_t>(nameMax)) {
        const std::string input = openGroup ? openGroup->input() : std::string();
        throw DataError(fileMessage(input.empty() ? m_finalPath : input,
                                    "its output " + (input.empty() ? std::string("name") : m_finalPath) + " has " +
                                        std::to_string(name.size()) + " bytes, more than the " +
                                        std::to_string(nameMax) +
                                        " this file system allows in a name; give the input a shorter name"));
    }
    // The temporary name is longer than the final one: where that is too
    // long, a short hidden name in the same folder is used instead.
    const std::string shortBase = (std::filesystem::path(folder) / ".railmeas").string();
    bool shortName = nameMax > 0 && name.size() + 24 > static_cast<std::size_t>(nameMax);
    // A few attempts in case a stale temporary of an earlier run has the name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = (shortName ? shortBase : base) + ".part-" + std::to_string(::getpid()) +
                                      "-" + std::to_string(counter++);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_temporaryPath = candidate;
            m_signalSlot = registerTemporary(candidate);
            return;
        }
        if (errno == ENAMETOOLONG && !shortName) {
            shortName = true;
            continue;
        }
        if (errno != EEXIST) {
            const int error = errno;
            throw DataError(fileMessage(folderOf(m_finalPath),
                                        std::string("cannot write into this folder (") + std::strerror(error) +
                                            "); choose another one with " + m_folderOption));
        }
    }
    throw DataError(fileMessage(folderOf(m_finalPath), "cannot create a temporary output file"));
}

OutputFile::~OutputFile()
{
    if (!m_committed && !m_temporaryPath.empty())
        std::remove(m_temporaryPath.c_str());
    unregisterTemporary(m_signalSlot);
}

namespace {

// Moves a complete temporary to its final name (or copies it to standard
// output); DataError when that fails.
void moveIntoPlace(const std::string& temporaryPath, const std::string& finalPath)
{
    if (toStandardOutput(finalPath)) {
        const bool copied = copyToStandardOutput(temporaryPath);
        std::remove(temporaryPath.c_str());
        if (!copied)
            throw DataError("the result could not be written to standard output completely");
        return;
    }
    if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
        const int error = errno;
        std::remove(temporaryPath.c_str());
        throw DataError(fileMessage(finalPath, std::string("cannot move the finished output into place (") +
                                                   std::strerror(error) + ")"));
    }
}

} // namespace

void OutputFile::commit()
{
    m_committed = true;
    if (openGroup) {
        openGroup->hold({m_temporaryPath, m_finalPath, m_signalSlot});
        m_signalSlot = -1;
        return;
    }
    unregisterTemporary(m_signalSlot);
    m_signalSlot = -1;
    moveIntoPlace(m_temporaryPath, m_finalPath);
}

OutputGroup::OutputGroup(std::string input)
    : m_input(std::move(input)), m_outer(openGroup)
{
    openGroup = this;
}

OutputGroup::~OutputGroup()
{
    openGroup = m_outer;
    for (const Held& held : m_held) {
        std::remove(held.temporaryPath.c_str());
        unregisterTemporary(held.signalSlot);
    }
}

void OutputGroup::hold(Held held)
{
    m_held.push_back(std::move(held));
}

void OutputGroup::commit()
{
    openGroup = m_outer;
    if (m_outer) {
        for (Held& held : m_held)
            m_outer->hold(std::move(held));
        m_held.clear();
        return;
    }
    std::vector<Held> held = std::move(m_held);
    m_held.clear();
    // What would stop a rename part way is looked for first, so that then
    // none of the files is replaced.
    for (const Held& h : held) {
        std::error_code error;
        if (!toStandardOutput(h.finalPath) && std::filesystem::is_directory(h.finalPath, error)) {
            for (const Held& other : held) {
                std::remove(other.temporaryPath.c_str());
                unregisterTemporary(other.signalSlot);
            }
            throw DataError(fileMessage(h.finalPath, "cannot move the finished output into place (a folder has its "
                                                     "name); no output of this input was replaced"));
        }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        try {
            moveIntoPlace(held[i].temporaryPath, held[i].finalPath);
            unregisterTemporary(held[i].signalSlot);
        } catch (const DataError& e) {
            unregisterTemporary(held[i].signalSlot);
            // What is left is said exactly: the files moved before, and those
            // still in their older version (or missing).
            std::string kept;
            for (std::size_t k = i + 1; k < held.size(); ++k) {
                std::remove(held[k].temporaryPath.c_str());
                unregisterTemporary(held[k].signalSlot);
                kept += ", " + held[k].finalPath;
            }
            std::string replaced;
            for (const std::string& path : m_committed)
                replaced += (replaced.empty() ? "" : ", ") + path;
            throw DataError(std::string(e.what()) + "; " +
                            (replaced.empty() ? std::string("no output was replaced")
                                              : "replaced before it: " + replaced) +
                            "; not written: " + held[i].finalPath + kept);
        }
        m_committed.push_back(held[i].finalPath);
    }
}

} // namespace railmeas

/*
 * Keeps half-written output from showing under its final name. The constructor creates an empty
 * temporary next to the final path, the content goes there, and commit() renames it into place.
 * Without a successful commit the destructor removes the temporary.
 */
#include "outputfile.h"

#include "clierrors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path)
{
    // A bare name such as "out.csv" has no parent path; "." keeps the error messages from naming
    // an empty folder.
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

} // namespace

OutputFile::OutputFile(std::string finalPath)
    : m_finalPath(std::move(finalPath))
{
    // Shared by all objects of the process, so two outputs get different names even for the same
    // final path; the process id separates parallel runs. In process 4711 the first candidate for
    // "out.csv" is "out.csv.part-4711-0".
    static std::atomic<unsigned> counter{0};
    // A few attempts in case a stale temporary of an earlier run has the name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = m_finalPath + ".part-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(counter++);
        // O_EXCL makes an existing name fail with EEXIST, so a file of another run is not opened
        // or cut short.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_temporaryPath = candidate;
            return;
        }
        if (errno != EEXIST) {
            // Saved first, because building the message may change errno.
            const int error = errno;
            throw DataError(fileMessage(folderOf(m_finalPath),
                                        std::string("cannot write into this folder (") + std::strerror(error) +
                                            "); choose another one with --output-dir"));
        }
    }
    throw DataError(fileMessage(folderOf(m_finalPath), "cannot create a temporary output file"));
}

OutputFile::~OutputFile()
{
    if (!m_committed && !m_temporaryPath.empty())
        std::remove(m_temporaryPath.c_str());
}

void OutputFile::commit()
{
    // Both names lie in the same folder, so the rename replaces an older output in one step. If it
    // fails, m_committed stays false and the destructor still clears the temporary away.
    if (std::rename(m_temporaryPath.c_str(), m_finalPath.c_str()) != 0) {
        const int error = errno;
        throw DataError(fileMessage(m_finalPath, std::string("cannot move the finished output into place (") +
                                                     std::strerror(error) + ")"));
    }
    m_committed = true;
}

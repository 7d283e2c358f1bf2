/*
 * Keeps one status line on standard error: startFile sets the file, redraw writes the line with or
 * without a stage, and finishFile or the destructor wipes it. Drawing depends on m_enabled, and
 * m_shown records whether there is a line to wipe.
 */
#include "progress.h"

#include "printabletext.h"

#include <cstdio>
#include <unistd.h>

namespace railmeas {

Progress::Progress(std::size_t fileCount)
    : Progress(fileCount, ::isatty(STDERR_FILENO) == 1)
{
}

Progress::Progress(std::size_t fileCount, bool enabled)
    : m_fileCount(fileCount)
    , m_enabled(enabled)
{
}

Progress::~Progress()
{
    finishFile();
}

void Progress::startFile(std::size_t index, const std::string& name)
{
    m_index = index;
    m_name = printableText(name);
    if (m_enabled)
        redraw({});
}

void Progress::redraw(const std::string& what)
{
    // The line is erased before each write, so a shorter text leaves no tail of a longer one.
    // Index 0 of 3 reads "file 1 of 3".
    if (what.empty())
        std::fprintf(stderr, "\r\033[Kfile %zu of %zu: %s", m_index + 1, m_fileCount, m_name.c_str());
    else
        std::fprintf(stderr, "\r\033[Kfile %zu of %zu: %s, %s", m_index + 1, m_fileCount, m_name.c_str(),
                     what.c_str());
    std::fflush(stderr);
    m_shown = true;
}

void Progress::finishFile()
{
    if (m_enabled && m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_shown = false;
}

} // namespace railmeas

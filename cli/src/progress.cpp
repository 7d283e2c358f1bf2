/*
 * Draws and wipes the progress line: startFile shows the name, the header's update passes on
 * occasional counts to redraw, and finishFile clears what was drawn.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(std::size_t fileCount, std::string unit)
    : Progress(fileCount, std::move(unit), ::isatty(STDERR_FILENO) == 1)
{
}

Progress::Progress(std::size_t fileCount, std::string unit, bool enabled)
    : m_fileCount(fileCount)
    , m_unit(std::move(unit))
    , m_enabled(enabled)
{
}

Progress::~Progress()
{
    // Wipes a line still on show when the call ends early, for instance through an exception.
    finishFile();
}

void Progress::startFile(std::size_t index, const std::string& name)
{
    m_index = index;
    m_name = name;
    if (m_enabled)
        redraw(0);
}

void Progress::redraw(std::size_t done)
{
    const auto now = std::chrono::steady_clock::now();
    // A count of 0 skips the 200 ms limit, so a new file's name shows at once.
    if (done != 0 && now - m_lastDraw < std::chrono::milliseconds(200))
        return;
    m_lastDraw = now;
    if (done == 0)
        std::fprintf(stderr, "\r\033[Kfile %zu of %zu: %s", m_index + 1, m_fileCount, m_name.c_str());
    else
        std::fprintf(stderr, "\r\033[Kfile %zu of %zu: %s, %zu %s done", m_index + 1, m_fileCount, m_name.c_str(),
                     done, m_unit.c_str());
    std::fflush(stderr);
    m_shown = true;
}

void Progress::finishFile()
{
    // After a first call m_shown is false, so the destructor's call writes nothing more.
    if (m_enabled && m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_shown = false;
}

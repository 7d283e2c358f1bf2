#pragma once
// The progress line of a call over many files: "file k of n: NAME, S samples"
// on standard error, rewritten in place, and only when standard error is a
// terminal, so that logs and pipes get the per-file summaries alone.
//
// Not thread safe: one progress line per call, on the main thread.

#include <chrono>
#include <cstddef>
#include <string>

class Progress
{
public:
    Progress(std::size_t fileCount, std::string unit);
    // Forces the line on or off (tests, benchmarks).
    Progress(std::size_t fileCount, std::string unit, bool enabled);
    ~Progress();

    void startFile(std::size_t index, const std::string& name);
    // Cheap enough to call for every sample: redraws at most a few times a second.
    void update(std::size_t done)
    {
        if (m_enabled && (done & 0xFFFF) == 0)
            redraw(done);
    }
    // Clears the line so that the next summary line starts clean.
    void finishFile();

    bool enabled() const { return m_enabled; }

private:
    void redraw(std::size_t done);

    std::size_t m_fileCount;
    std::string m_unit;
    bool m_enabled;
    std::size_t m_index = 0;
    std::string m_name;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

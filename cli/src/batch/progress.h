#pragma once
// The progress line of a call over many files: "file k of n: NAME, STAGE"
// (reading, filtering 10000000 samples, writing NAME_filtered.csv) on
// standard error, rewritten in place, and only when standard error is a
// terminal, so that logs and pipes get the per-file summaries alone.
//
// Not thread safe: one progress line per call, on the main thread.

#include <cstddef>
#include <string>

namespace railmeas {

class Progress
{
public:
    explicit Progress(std::size_t fileCount);
    // Forces the line on or off (tests, benchmarks).
    Progress(std::size_t fileCount, bool enabled);
    ~Progress();

    void startFile(std::size_t index, const std::string& name);
    // What the current file is going through now ("filtering 10000000
    // samples"); drawn at once, as a stage may take seconds.
    void stage(const std::string& what)
    {
        if (m_enabled)
            redraw(what);
    }
    // Clears the line so that the next summary line starts clean.
    void finishFile();

    bool enabled() const { return m_enabled; }

private:
    void redraw(const std::string& what);

    std::size_t m_fileCount;
    bool m_enabled;
    std::size_t m_index = 0;
    std::string m_name;
    bool m_shown = false;
};

} // namespace railmeas

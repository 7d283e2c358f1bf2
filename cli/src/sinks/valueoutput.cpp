/*
 * Writes value lists, turning points, km rows and plain text so that a target name appears only
 * with complete contents. Each writer fills an OutputFile's temporary path, checks for errors and
 * then commits; a failure throws DataError before the commit. ValuesWrittenAside splits this in
 * two: construction begins the writing, usually on another thread, and finish joins it, reports
 * its failure and commits.
 */
#include "valueoutput.h"

#include "clierrors.h"
#include "outputfile.h"
#include "signalfiles.h"
#include "valuetext.h"

#include <cstdio>
#include <system_error>
#include <fstream>

namespace railmeas {

namespace {

DataError incompleteValues(const std::string& path)
{
    return DataError(fileMessage(path, "the values could not be written completely; is the disk full?"));
}

template <typename T>
void writeAtomically(const std::string& path, const std::vector<T>& values, ValueDigits digits)
{
    OutputFile output(path);
    if (!writeValues(output.temporaryPath(), values, digits))
        throw incompleteValues(path);
    output.commit();
}

} // namespace

void writeValuesAtomically(const std::string& path, const std::vector<double>& values, ValueDigits digits)
{
    writeAtomically(path, values, digits);
}

void writeValuesAtomically(const std::string& path, const std::vector<float>& values, ValueDigits digits)
{
    writeAtomically(path, values, digits);
}

ValuesWrittenAside::ValuesWrittenAside(const std::string& path, const std::vector<double>& values,
                                       ValueDigits digits)
    : m_path(path)
{
    // The list is captured by reference, not copied, so it has to outlive the thread.
    begin([&values, digits](const std::string& temporaryPath) { return writeValues(temporaryPath, values, digits); });
}

ValuesWrittenAside::ValuesWrittenAside(const std::string& path, const std::vector<float>& values, ValueDigits digits)
    : m_path(path)
{
    begin([&values, digits](const std::string& temporaryPath) { return writeValues(temporaryPath, values, digits); });
}

// The OutputFile is made before the thread starts: the thread needs it, and an exception from
// making it reaches the constructor's caller directly.
void ValuesWrittenAside::begin(std::function<bool(const std::string& temporaryPath)> write)
{
    m_output = std::make_unique<OutputFile>(m_path);
    // An exception leaving a thread's function would end the program, so it is kept for finish to
    // rethrow.
    const auto run = [this, write = std::move(write)] {
        try {
            m_written = write(m_output->temporaryPath());
        } catch (...) {
            m_error = std::current_exception();
        }
    };
    try {
        // std::thread receives a copy of run, which leaves the original usable for the fallback
        // below.
        m_thread = std::thread(run);
    } catch (const std::system_error&) {
        run();
    }
}

// Destroying a joinable std::thread ends the program, and the thread still uses this object's
// members, so it is awaited first.
ValuesWrittenAside::~ValuesWrittenAside()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ValuesWrittenAside::finish()
{
    // m_written and m_error belong to the thread until this join; reading them earlier would be a
    // data race.
    if (m_thread.joinable())
        m_thread.join();
    if (m_error)
        std::rethrow_exception(m_error);
    if (!m_written)
        throw incompleteValues(m_path);
    m_output->commit();
}

void writeTextFileAtomically(const std::string& path, const std::string& text, const std::string& what,
                             const std::string& folderOption)
{
    OutputFile output(path, folderOption);
    std::ofstream file(output.temporaryPath(), std::ios::out | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test, because the last buffered text may fail only when it is written out.
    file.close();
    if (!file)
        throw DataError(fileMessage(path, what + " could not be written completely; is the disk full?"));
    output.commit();
}

void writeTurningPointsAtomically(const std::string& path, const std::vector<TurningPoint>& points,
                                  const TrackPositions* positions, ValueDigits digits)
{
    std::string text = positions ? "index,value,km\n" : "index,value\n";
    char km[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    char value[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    for (const TurningPoint& point : points) {
        text += std::to_string(point.index) + "," + std::string(value, formatValue(value, point.value, digits));
        // The km is looked up by the point's sample index, not by its place in the list.
        if (positions)
            text += "," + std::string(km, formatShortestValue(km, positions->km(point.index)));
        text += "\n";
    }
    writeTextFileAtomically(path, text, "the turning points");
}

void writeKmValuesAtomically(const std::string& path, const TrackPositions& positions,
                             const std::vector<double>& values, ValueDigits digits)
{
    OutputFile output(path);
    std::FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    bool written = file != nullptr;
    if (file) {
        std::vector<char> block(1 << 16);
        // Two numbers at their longest, a comma and a newline. The block is emptied whenever less
        // than this is left, so the formatting below needs no bounds check.
        constexpr std::size_t ROW = 2 * MAX_SHORTEST_VALUE_TEXT_LENGTH + 2;
        std::size_t used = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (used + ROW > block.size()) {
                written = written && std::fwrite(block.data(), 1, used, file) == used;
                used = 0;
            }
            char* at = formatShortestValue(block.data() + used, kmRounded(positions.km(i)));
            *at++ = ',';
            at = formatValue(at, values[i], digits);
            *at++ = '\n';
            used = static_cast<std::size_t>(at - block.data());
        }
        written = written && std::fwrite(block.data(), 1, used, file) == used;
        // fclose stands first so that the file is closed even after a failed write; its own result
        // counts too, as it writes out buffered data.
        written = std::fclose(file) == 0 && written;
    }
    if (!written)
        throw DataError(fileMessage(path, "the values could not be written completely; is the disk full?"));
    output.commit();
}

} // namespace railmeas

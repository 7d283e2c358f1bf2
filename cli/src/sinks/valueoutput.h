#pragma once
// A list of values written in the library's value format (one per line, in
// the digits asked for: six significant ones unless told otherwise) through
// a temporary file that is renamed into place when complete.

#include "catenaryfilter.h"
#include "filerecord.h"
#include "findings.h"
#include "valuetext.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace railmeas {

class OutputFile;

// Throws DataError naming the file when it cannot be written completely.
void writeValuesAtomically(const std::string& path, const std::vector<double>& values, ValueDigits digits = {});
void writeValuesAtomically(const std::string& path, const std::vector<float>& values, ValueDigits digits = {});

// The stagger filter's turning points: a header "index,value", then one row
// per point, the value in the value format; with positions "index,value,km",
// the km in the shortest text that reads back to the same double. Throws
// DataError as above.
void writeTurningPointsAtomically(const std::string& path, const std::vector<TurningPoint>& points,
                                  const TrackPositions* positions = nullptr, ValueDigits digits = {});

// Values as km,value rows (no header): the km of each sample to the
// millimetre (kmRounded, its shortest text), the value in the value format. Throws DataError as above.
void writeKmValuesAtomically(const std::string& path, const TrackPositions& positions,
                             const std::vector<double>& values, ValueDigits digits = {});

// A value file written on a thread of its own while the caller goes on:
// the same bytes as writeValuesAtomically, begun at construction (the
// values must stay in place and unchanged until finish or destruction),
// moved into place by finish (DataError as above). Destroyed unfinished, it
// waits for its thread and leaves nothing behind. Where no thread can be
// started, the file is written at construction.
class ValuesWrittenAside
{
public:
    ValuesWrittenAside(const std::string& path, const std::vector<double>& values, ValueDigits digits = {});
    ValuesWrittenAside(const std::string& path, const std::vector<float>& values, ValueDigits digits = {});
    ~ValuesWrittenAside();
    ValuesWrittenAside(const ValuesWrittenAside&) = delete;
    ValuesWrittenAside& operator=(const ValuesWrittenAside&) = delete;

    void finish();

private:
    void begin(std::function<bool(const std::string& temporaryPath)> write);

    std::string m_path;
    std::unique_ptr<OutputFile> m_output;
    std::thread m_thread;
    bool m_written = false;
    std::exception_ptr m_error;
};

// Text written through a temporary file; what names the contents in the
// message of a DataError.
// folderOption: the option that names another folder, for the message when
// this one cannot be written.
void writeTextFileAtomically(const std::string& path, const std::string& text, const std::string& what,
                             const std::string& folderOption = "--output-dir");

} // namespace railmeas

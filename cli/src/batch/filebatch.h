#pragma once
// Many inputs in one call: each file is processed on its own, one after the
// other or several side by side (--jobs), with the progress line on a
// terminal; a file that fails is reported on one line and the batch goes on
// with the next file. The lines are printed in input order whatever the
// order the files finish in, and the outputs are the same as one at a time.
//
// Only regular files are read as inputs; "-" reads standard input (up to a
// size limit) once. A FIFO, device or socket is refused with a message, and
// the next file is processed.

#include "filerecord.h"
#include "progress.h"
#include "shard.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace railmeas {

// The input name that reads standard input.
inline const std::string STANDARD_INPUT = "-";

// The options every command has for its batch of inputs.
struct BatchOptions
{
    unsigned jobs = 1;       // files processed side by side
    bool dryRun = false;     // print the plan, touch nothing
    std::string unit;        // the unit of the input's values, named in every value printed
    std::size_t standardInputLimit = std::size_t(1) << 30; // bytes read from "-" at most
};

// Where a call reports: one line per file on out, and every file's record,
// in input order, for a machine-readable summary.
struct BatchReport
{
    explicit BatchReport(std::ostream& stream, std::vector<FileRecord> kept = {}, BatchOptions batchOptions = {})
        : out(stream), records(std::move(kept)), options(std::move(batchOptions))
    {
    }

    std::ostream& out;
    std::vector<FileRecord> records;
    BatchOptions options;
    // The share of the input list this call processes (--shard; all of it
    // by default), the list's length and each record's position in it.
    Shard shard{};
    std::size_t listSize = 0;
    std::vector<std::size_t> positions;
    // The run the records belong to, for the summary: the command as typed
    // ("stagger", "plot segment") and an identity of the whole input list
    // (inputListIdentity), the same in every share of one call.
    std::string command;
    std::string listIdentity;
};

// 16 hex digits identifying a list of inputs by their names in order (a
// 64-bit FNV-1a hash over the names, each ended by a NUL byte).
std::string inputListIdentity(const std::vector<std::string>& files);

// Processes one file and returns its record. It reports a failure by
// throwing (DataError with its own message; any other exception is reported
// as "FILE: could not be processed: ..."). UsageError is not caught: it ends
// the call. The path is the file to read: for "-" a private copy of
// standard input, whose outputs are named after "stdin".
using FileProcess = std::function<FileRecord(const std::string& path, Progress& progress)>;
// The line printed for a person from a done file's record.
using FileDescription = std::function<std::string(const FileRecord& record)>;

// Prints describe(record) on report.out for every done file of the report's
// share of files, one error line for every failed one, and keeps all records. With options.dryRun it
// prints the plan instead (which inputs would be read or refused, which
// outputs would be written) and calls nothing. Returns 0 when every file
// succeeded, else 1.
int processFiles(const std::vector<std::string>& files, BatchReport& report, const FileProcess& process,
                 const FileDescription& describe);

// The memory one input is taken to need at its peak: MEMORY_PER_INPUT_BYTE
// times its size (a stagger channel of 20 M samples, 80 MB, peaks at about
// 250 MB: its values as doubles, filtered and raw), and MEMORY_PER_JOB on top.
constexpr std::uint64_t MEMORY_PER_INPUT_BYTE = 4;
constexpr std::uint64_t MEMORY_PER_JOB = std::uint64_t(32) << 20;

// Files processed side by side by default: one per processor, but no more
// than the available memory holds when each takes what the largest input
// needs (all the processors when the memory is not known, 0).
unsigned jobsWithinMemory(unsigned processors, std::uint64_t availableMemory, std::uint64_t largestInput);

// The memory available to new work (MemAvailable of /proc/meminfo), 0 when
// not known.
std::uint64_t availableMemory();

// The default --jobs for files: jobsWithinMemory over their sizes. When it
// is fewer than the processors (and than the files), note says why.
unsigned defaultJobs(const std::vector<std::string>& files, std::string& note);

// Throws DataError unless path names a regular file (or a link to one)
// outside the device and process folders.
void checkRegularInput(const std::string& path);

} // namespace railmeas

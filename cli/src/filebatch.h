#pragma once
// Many inputs in one call: each file is processed on its own, one after the
// other, with the progress line on a terminal; a file that fails is reported
// on one line and the batch goes on with the next file.

#include "filerecord.h"
#include "progress.h"
#include "shard.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Where a call reports: one line per file on out, and every file's record,
// in input order, for a machine-readable summary.
struct BatchReport
{
    explicit BatchReport(std::ostream& stream, std::vector<FileRecord> kept = {})
        : out(stream), records(std::move(kept))
    {
    }

    std::ostream& out;
    std::vector<FileRecord> records;
    // The share of the input list this call processes (--shard; all of it
    // by default), the list's length and each record's position in it.
    Shard shard{};
    std::size_t listSize = 0;
    std::vector<std::size_t> positions;
};

// Processes one file and returns its record. It reports a failure by
// throwing (DataError with its own message; any other exception is reported
// as "FILE: could not be processed: ..."). UsageError is not caught: it ends
// the call.
using FileProcess = std::function<FileRecord(const std::string& file, Progress& progress)>;
// The line printed for a person from a done file's record.
using FileDescription = std::function<std::string(const FileRecord& record)>;

// Prints describe(record) on report.out for every done file of the report's
// share of files, one error line for every failed one, and keeps all records. Returns 0 when every file
// succeeded, else 1.
int processFiles(const std::vector<std::string>& files, BatchReport& report, const FileProcess& process,
                 const FileDescription& describe);

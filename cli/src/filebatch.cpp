/*
 * Runs one function over this call's share of the files, records each outcome and goes on after a
 * failure. A UsageError alone ends the batch, leaving the current file without a record.
 */
#include "filebatch.h"

#include "clierrors.h"
#include "printabletext.h"

#include <exception>

int processFiles(const std::vector<std::string>& files, BatchReport& report, const FileProcess& process,
                 const FileDescription& describe)
{
    // Holds positions in the whole list. With a share of {1, 4}, s = 1 stands for files[4]:
    // progress counts by s, while the report keeps i.
    const std::vector<std::size_t> share = shardPositions(report.shard, files.size());
    report.listSize = files.size();
    Progress progress(share.size());
    int failed = 0;
    for (std::size_t s = 0; s < share.size(); ++s) {
        const std::size_t i = share[s];
        progress.startFile(s, files[i]);
        FileRecord record;
        try {
            record = process(files[i], progress);
            // Set after process returns, so its own input and status are overwritten, and before
            // describe, which may read them.
            record.input = files[i];
            record.status = FileStatus::done;
            progress.finishFile();
            report.out << printableLines(describe(record)) << std::endl;
        } catch (const UsageError&) {
            throw;
        } catch (const std::exception& e) {
            progress.finishFile();
            // Starts afresh, so no outputs or values of the half-done file stay in the record.
            record = FileRecord();
            record.input = files[i];
            record.status = FileStatus::failed;
            record.message = dynamic_cast<const DataError*>(&e)
                                 ? std::string(e.what())
                                 : fileMessage(files[i], std::string("could not be processed: ") + e.what());
            reportError(record.message);
            ++failed;
        }
        report.records.push_back(std::move(record));
        report.positions.push_back(i);
    }
    return failed ? exitcode::data : exitcode::ok;
}

#pragma once
// How a command runs over its inputs: the chosen sinks plan their outputs
// (nothing is touched when one clashes), then for every input the command
// computes its result, makes the file's record of it, and hands both to
// each sink in turn; the batch machinery prints the lines and keeps the
// records for the summary. A command whose result is computed in two steps
// (the input read, then the rest) lets the sinks start on the input while
// the rest is computed.

#include "filebatch.h"
#include "outputplan.h"
#include "sink.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace railmeas {

template <typename Result>
struct ResultSteps
{
    // The result of one input (DataError on bad input).
    std::function<Result(const std::string& path, Progress& progress)> compute;
    // The file's record made from the result; DataError fails the file
    // before anything is written.
    std::function<FileRecord(const Result& result)> record;
    // The line printed for a done file.
    FileDescription describe;
    // When given, compute only reads the input into the result, and this
    // computes the rest in place, while the sinks that can start on the
    // input (Sink::start) write on threads of their own.
    std::function<void(Result& result, Progress& progress)> complete = {};
};

// Plans what every sink writes for files: UsageError when an output would
// replace one of readOnly or files, or another output of the call.
template <typename Result>
void planSinks(const std::vector<std::string>& files, std::vector<std::string> readOnly,
               const std::vector<const Sink<Result>*>& sinks)
{
    readOnly.insert(readOnly.end(), files.begin(), files.end());
    OutputPlan plan(readOnly);
    for (const Sink<Result>* sink : sinks)
        sink->plan(files, plan);
}

// Processes every file through steps and sinks; returns the exit code of
// processFiles. The sinks must have been planned.
template <typename Result>
int runSinks(const std::vector<std::string>& files, BatchReport& report, const ResultSteps<Result>& steps,
             const std::vector<const Sink<Result>*>& sinks)
{
    const int status = processFiles(
        files, report,
        [&](const std::string& path, Progress& progress) {
            for (const Sink<Result>* sink : sinks)
                sink->check(path);
            Result result = steps.compute(path, progress);
            // Destroyed before result, so a failure below waits for them.
            std::vector<std::unique_ptr<StartedWrite>> started(sinks.size());
            if (steps.complete) {
                for (std::size_t i = 0; i < sinks.size(); ++i)
                    started[i] = sinks[i]->start(result);
                steps.complete(result, progress);
            }
            FileRecord record = steps.record(result);
            for (std::size_t i = 0; i < sinks.size(); ++i) {
                if (started[i])
                    sinks[i]->writeStarted(result, record, progress, *started[i]);
                else
                    sinks[i]->write(result, record, progress);
            }
            return record;
        },
        steps.describe);
    if (!report.options.dryRun)
        for (const Sink<Result>* sink : sinks)
            sink->finish(report);
    return status;
}

} // namespace railmeas

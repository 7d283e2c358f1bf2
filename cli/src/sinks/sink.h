#pragma once
// The one shape of every output of the tool: a sink takes the result of one
// input and writes it. It knows no command: a command computes a result and
// hands it to the sinks the call chose (commands/runsinks.h); a new output
// is a new sink, offered by the commands whose result it takes.
//
// One sink serves a whole call: plan() once before any file is touched,
// then check() and write() for every input, possibly from several threads
// at once (--jobs), so write() keeps no state of its own beyond what it
// guards itself; finish() once after the last input. A sink may begin
// early (start()) on what the input alone gives, while the command computes
// the rest of the result; writeStarted() then finishes it.

#include "filerecord.h"
#include "outputplan.h"
#include "progress.h"

#include <memory>
#include <string>
#include <vector>

namespace railmeas {

struct BatchReport;

// What a sink began on a result before it was complete. Destroyed
// unfinished (the result failed), it waits for its work and leaves nothing
// behind.
class StartedWrite
{
public:
    virtual ~StartedWrite() = default;
};

template <typename Result>
class Sink
{
public:
    virtual ~Sink() = default;

    // Plans every file the sink would write for the inputs, in writing
    // order (what --dry-run shows): UsageError when one would replace an
    // input or another output of the call.
    virtual void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const = 0;
    // Refuses one input before its result is computed (DataError fails that
    // file alone).
    virtual void check(const std::string& /*input*/) const {}
    // Writes the result; appends the files written to record.outputs, in
    // writing order. DataError fails the file.
    virtual void write(const Result& result, FileRecord& record, Progress& progress) const = 0;
    // Begins writing what the result's input alone gives, beside the
    // computation of the rest (commands/runsinks.h): result then holds its
    // input and stays in place, the input unchanged, until the write. Null
    // (the default) when the sink has nothing to begin with.
    virtual std::unique_ptr<StartedWrite> start(const Result& /*result*/) const { return nullptr; }
    // write() for a result whose writing start() began.
    virtual void writeStarted(const Result& result, FileRecord& record, Progress& progress,
                              StartedWrite& /*started*/) const
    {
        write(result, record, progress);
    }
    // After the last input: outputs over the whole call.
    virtual void finish(const BatchReport& /*report*/) const {}
};

} // namespace railmeas
